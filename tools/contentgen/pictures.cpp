/*
 * Draws each picture of the default content into a TCanvas. Most pictures first fill every pixel
 * through Shade, from a lambda of the pixel's normalised centre, then layer lines, triangles and
 * discs on top. Tileable textures call FractalNoise with a period equal to their frequency, so the
 * noise wraps across the picture's edges. Scattered detail comes from a TRandom with a fixed seed,
 * so each picture comes out the same on every run. Glow pictures start transparent black, use Glow
 * so colour and alpha rise together, and end with BlackBorder; light patches keep opaque black
 * instead.
 */
#include "tools/contentgen/pictures.h"

#include "tools/contentgen/noise.h"
#include "tools/contentgen/strokefont.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace contentgen {
namespace {

constexpr double Pi = std::numbers::pi;

// Sets every pixel from a function of its centre in 0..1 picture coordinates.
template <typename F> void Shade(TCanvas& canvas, F&& f) {
    // Pixel centres are passed as (x + 0.5) / size, so on a 64-wide canvas u runs from 0.0078 to
    // 0.9922 and never reaches 0 or 1. The integer x and y let a later pass read the pixel it is
    // about to replace.
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            canvas.At(x, y) = f((x + 0.5) / canvas.Width(), (y + 0.5) / canvas.Height(), x, y);
}

// A glow picture: white light of the given intensity with alpha equal to it,
// forced to black at the border.
TColor Glow(double intensity, const TColor& tint = {1, 1, 1, 1}) {
    // Premultiplies the tint by the clamped intensity and uses the same value as alpha: intensity
    // 0.5 with a white tint gives grey 0.5 at alpha 0.5. Sums above 1 from callers saturate.
    const double i = Clamp01(intensity);
    return TColor{tint.R * i, tint.G * i, tint.B * i, i};
}

void BlackBorder(TCanvas& canvas, int width) {
    // A width of 2 on a 64 by 64 canvas clears rows and columns 0, 1, 62 and 63.
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (x < width || y < width || x >= canvas.Width() - width || y >= canvas.Height() - width)
                canvas.At(x, y) = TColor{0, 0, 0, 0};
}

void DrawPine(TCanvas& canvas, double x, double baseY, double height, const TColor& dark,
              const TColor& snow) {
    // Picture y grows downward, so every height is subtracted from baseY. Each of the four tiers
    // starts 0.2 of the height higher and is 20% narrower than the one before, so the top tier is
    // 40% of the base width; a snow stroke runs up each tier's left side.
    const double width = height * 0.45;
    canvas.Line(x, baseY, x, baseY - height * 0.2, height * 0.06, Rgb(0.08, 0.05, 0.04));
    for (int tier = 0; tier < 4; ++tier) {
        const double bottom = baseY - height * (0.12 + tier * 0.2);
        const double top = bottom - height * 0.42;
        const double half = width * (1 - tier * 0.2) / 2;
        canvas.Triangle(x - half, bottom, x + half, bottom, x, top, dark);
        canvas.Line(x - half * 0.9, bottom - 1, x - half * 0.2, bottom - height * 0.12, height * 0.025, snow);
    }
}

} // namespace

TCanvas MakeSplash() {
    const int w = 1024, h = 256;
    TCanvas c(w, h);
    // Night sky over a horizon glow, with a faint aurora.
    Shade(c, [](double u, double v, int, int) {
        // Raising v to 1.6 keeps the top dark longer and brightens toward the bottom.
        TColor sky = Mix(Rgb(0.02, 0.03, 0.10), Rgb(0.22, 0.22, 0.40), std::pow(v, 1.6));
        // A Gaussian band around v = 0.22, waved by a sine of u, holds the aurora. The curtain
        // term streaks it with noise-bent stripes, and the result only adds to green and blue.
        const double band = std::exp(-std::pow((v - 0.22 - 0.08 * std::sin(u * 7.0)) / 0.07, 2));
        const double curtain = 0.5 + 0.5 * std::sin(u * 60 + 3 * FractalNoise(u * 8, 0.5, 7, 3));
        const double aurora = band * (0.35 + 0.65 * curtain) * 0.22;
        sky.G += aurora;
        sky.B += aurora * 0.6;
        return sky;
    });
    // One generator serves the stars, pines and falling snow in that order, so any extra draw
    // earlier moves everything drawn after it.
    TRandom rng(11);
    for (int i = 0; i < 220; ++i) {
        // Stars fall in rows 0 to 153.6. The mountains, drawn later, cover any that land below the
        // ridge line.
        const double x = rng.Range(0, w), y = rng.Range(0, h * 0.6), b = rng.Range(0.3, 1.0);
        c.Disc(x, y, rng.Range(0.4, 1.1), Rgb(0.9, 0.92, 1.0, b), 0.8);
    }
    // The moon and its halo.
    for (int y = 0; y < 140; ++y)
        for (int x = 760; x < 960; ++x) {
            // The halo is additive light that decays with distance from the moon's centre at (870,
            // 58), within a 200 by 140 window.
            const double d = std::hypot(x - 870.0, y - 58.0);
            c.Add(x, y, Rgb(0.5, 0.55, 0.7), 0.35 * std::exp(-d / 30));
        }
    c.Disc(870, 58, 24, Rgb(0.95, 0.95, 0.88), 1.5);
    c.Disc(862, 52, 5, Rgb(0.85, 0.85, 0.8), 2);
    c.Disc(878, 66, 4, Rgb(0.86, 0.86, 0.8), 2);
    // Far mountains with snowy tops, then nearer snowy hills.
    for (int x = 0; x < w; ++x) {
        const double u = x / static_cast<double>(w);
        // The ridge is a row number: 150, less up to 95 of shaped noise and up to 25 of folded
        // sine, so peaks reach as high as row 30. Hills lie between rows 183 and 205.
        const double ridge = 150 - 95 * std::pow(FractalNoise(u * 5, 0.3, 21, 5, 0.55), 1.5) -
                             25 * std::abs(std::sin(u * 9.5));
        const double hills = 205 - 22 * FractalNoise(u * 3, 2.7, 22, 4);
        for (int y = 0; y < h; ++y) {
            if (y >= ridge) {
                // depth counts rows below the ridge in units of 40. cap goes from snowy near the
                // ridge to dark further down, and the noise makes the snow line ragged.
                const double depth = (y - ridge) / 40;
                const double cap =
                    SmoothStep(0.9, 0.2, depth + 0.6 * (FractalNoise(u * 40, y / 12.0, 23, 3) - 0.5));
                // The alpha Clamp01(y - ridge + 0.5) blends the row at the ridge by how far below
                // it the row lies, which antialiases the silhouette; lower rows are opaque.
                c.Blend(x, y, Mix(Rgb(0.10, 0.12, 0.22), Rgb(0.62, 0.66, 0.80), cap),
                        Clamp01(y - ridge + 0.5));
            }
            if (y >= hills) {
                const double shade = FractalNoise(u * 14, y / 20.0, 24, 4);
                const TColor snow = Mix(Rgb(0.48, 0.52, 0.68), Rgb(0.80, 0.84, 0.95), shade);
                c.Blend(x, y, Mix(snow, Rgb(0.88, 0.90, 0.98), SmoothStep(hills, h, y)),
                        Clamp01(y - hills + 0.5));
            }
        }
    }
    // Pines along the hills, nearer ones larger.
    for (int i = 0; i < 16; ++i) {
        // Eight pines stand on the left, from x 20 to 202, and eight on the right, from 780 to
        // 990. Each is jittered by up to 8 pixels, and the middle is left open where the title is
        // centred.
        const double x = (i < 8 ? 20 + i * 26 : 780 + (i - 8) * 30) + rng.Range(-8, 8);
        const double height = rng.Range(40, 75);
        DrawPine(c, x, 235 + rng.Range(-8, 8), height, Rgb(0.04, 0.08, 0.10), Rgb(0.75, 0.8, 0.9));
    }
    // The title in glowing ember colours.
    const double xHeight = 70, slant = 0.18;
    const TTextLayout title = LayoutText("Cinderpike", xHeight, slant);
    // left centres the laid-out text, allowing for the extra reach of the slant to the right; the
    // segments are then shifted from baseline-0 text space into picture space.
    const double left = (w - title.Width - slant * xHeight * 0.5) / 2, baseline = 160;
    std::vector<TSegment> segments = title.Segments;
    for (TSegment& s : segments) {
        s.X0 += left;
        s.X1 += left;
        s.Y0 += baseline;
        s.Y1 += baseline;
    }
    // pen is the stroke width: 14 pixels for an x-height of 70.
    const double pen = xHeight * 0.2;
    for (int y = 30; y < 230; ++y)
        for (int x = static_cast<int>(left) - 40; x < static_cast<int>(left + title.Width) + 60; ++x) {
            const double d = DistanceToSegments(segments, x + 0.5, y + 0.5);
            if (d > 60) continue;
            // Three layers per pixel: an additive orange glow that falls by a factor of e every 12
            // pixels beyond the stroke edge, a dark outline reaching 3.5 pixels past the stroke,
            // and the fill on top.
            c.Add(x, y, Rgb(1.0, 0.45, 0.12), 0.55 * std::exp(-std::max(0.0, d - pen / 2) / 12));
            c.Blend(x, y, Rgb(0.12, 0.03, 0.02), Clamp01(pen / 2 + 3.5 - d));
            // t is 0 at row 55, one and a half x-heights above the baseline, and reaches 1 two
            // x-heights lower, at row 195.
            const double t = Clamp01((y - (baseline - xHeight * 1.5)) / (xHeight * 2));
            const TColor fill = Mix(Rgb(1.0, 0.95, 0.70), Rgb(1.0, 0.42, 0.10), t);
            c.Blend(x, y, fill, Clamp01(pen / 2 - d + 0.5));
        }
    // Falling snow over everything.
    for (int i = 0; i < 260; ++i) {
        const double x = rng.Range(0, w), y = rng.Range(0, h), r = rng.Range(0.6, 2.2);
        c.Disc(x, y, r, Rgb(0.95, 0.97, 1.0, rng.Range(0.5, 0.9)), 1.0);
    }
    return c;
}

TCanvas MakeSnowFlake() {
    TCanvas c(64, 64, TColor{0, 0, 0, 0});
    Shade(c, [](double u, double v, int, int) {
        const double d = std::hypot(u - 0.5, v - 0.5);
        // A bright Gaussian core plus a wider exponential halo; at the centre the sum is 1.15, and
        // Glow clamps it to 1.
        return Glow(0.9 * std::exp(-d * d / 0.012) + 0.25 * std::exp(-d / 0.12));
    });
    // Six arms with side branches, drawn as light.
    for (int arm = 0; arm < 6; ++arm) {
        // Arms are 60 degrees apart and 24 pixels long from (32, 32). Each has 7-pixel branches at
        // 45% and 70% of its length, angled 45 degrees to either side.
        const double a = arm * Pi / 3;
        const double ex = 32 + 24 * std::cos(a), ey = 32 + 24 * std::sin(a);
        c.Line(32, 32, ex, ey, 2.2, Rgb(1, 1, 1, 0.9));
        for (double t : {0.45, 0.7}) {
            const double bx = 32 + 24 * t * std::cos(a), by = 32 + 24 * t * std::sin(a);
            for (double side : {-1.0, 1.0}) {
                const double b = a + side * Pi / 4;
                c.Line(bx, by, bx + 7 * std::cos(b), by + 7 * std::sin(b), 1.6, Rgb(1, 1, 1, 0.8));
            }
        }
    }
    BlackBorder(c, 2);
    return c;
}

TCanvas MakeHeadlightFlare() {
    TCanvas c(128, 128, TColor{0, 0, 0, 0});
    Shade(c, [](double u, double v, int, int) {
        const double dx = u - 0.5, dy = v - 0.5, d = std::hypot(dx, dy);
        const double core = std::exp(-d * d / 0.0015);
        const double halo = 0.45 * std::exp(-d / 0.09);
        // A long horizontal streak and a shorter vertical one. Below, ring adds a faint circle at
        // radius 0.36, and fade removes everything beyond d = 0.5, so the corners stay dark.
        const double streaks = 0.5 * std::exp(-std::abs(dy) / 0.008) * std::exp(-std::abs(dx) / 0.2) +
                               0.3 * std::exp(-std::abs(dx) / 0.008) * std::exp(-std::abs(dy) / 0.15);
        const double ring = 0.12 * std::exp(-std::pow((d - 0.36) / 0.02, 2));
        const double fade = SmoothStep(0.5, 0.42, d);
        return Glow((core + halo + streaks + ring) * fade, Rgb(0.95, 0.97, 1.0));
    });
    BlackBorder(c, 1);
    return c;
}

TCanvas MakeSmokePuff() {
    TCanvas c(64, 64, TColor{0, 0, 0, 0});
    Shade(c, [](double u, double v, int, int) {
        // d is 1 at 0.45 of the picture from the centre. Density falls as 1 - d², the noise varies
        // it, and subtracting 0.1 before the clamp leaves the faint fringe transparent.
        const double d = std::hypot(u - 0.5, v - 0.5) / 0.45;
        const double n = FractalNoise(u * 6, v * 6, 31, 4);
        const double density = Clamp01((1 - d * d) * (0.55 + 0.9 * n) - 0.1);
        return Glow(density, Rgb(0.9, 0.9, 0.9));
    });
    BlackBorder(c, 2);
    return c;
}

TCanvas MakeHeadlightPatch() {
    TCanvas c(128, 64, TColor{0, 0, 0, 1});
    // The beam's half-angle is 24 degrees; its tangent, about 0.445, is compared below with side /
    // ahead.
    const double spread = std::tan(24 * Pi / 180);
    Shade(c, [spread](double u, double v, int, int) {
        const double ahead = u - 0.5, side = (v - 0.5) * 0.5; // the patch is twice as long as wide
        // Only pixels with u above 0.5 are lit, which also keeps the division by ahead away from
        // zero.
        if (ahead <= 0) return Rgb(0, 0, 0);
        // cone is 1 where the slope is within 0.55 of the spread and falls to 0 at the spread.
        // reach fades in over the first 0.06 past the middle and out between 0.2 and 0.5.
        const double cone = SmoothStep(spread, spread * 0.55, std::abs(side) / ahead);
        const double reach = SmoothStep(0.5, 0.2, ahead) * SmoothStep(0.0, 0.06, ahead);
        const double i = cone * reach;
        return Rgb(i, i * 0.96, i * 0.85);
    });
    BlackBorder(c, 1);
    return c;
}

TCanvas MakeLampPatch() {
    TCanvas c(128, 128, TColor{0, 0, 0, 1});
    Shade(c, [](double u, double v, int, int) {
        // d2 reaches 1 at a radius of sqrt(0.2), about 0.447, so the pool ends inside the border.
        const double d2 = (std::pow(u - 0.5, 2) + std::pow(v - 0.5, 2)) / 0.2;
        const double i = d2 < 1 ? std::pow(1 - d2, 1.6) : 0;
        return Rgb(i, i, i);
    });
    BlackBorder(c, 1);
    return c;
}

TCanvas MakeLampFlare() {
    TCanvas c(64, 64, TColor{0, 0, 0, 0});
    Shade(c, [](double u, double v, int, int) {
        const double dx = u - 0.5, dy = v - 0.5, d = std::hypot(dx, dy);
        const double glow = std::exp(-d * d / 0.012) + 0.6 * std::exp(-d / 0.14);
        const double cross = 0.5 * std::exp(-std::abs(dy) / 0.02) * std::exp(-std::abs(dx) / 0.2) +
                             0.5 * std::exp(-std::abs(dx) / 0.02) * std::exp(-std::abs(dy) / 0.2);
        return Glow((glow + cross) * SmoothStep(0.5, 0.4, d));
    });
    BlackBorder(c, 1);
    return c;
}

TCanvas MakeSnowTexture() {
    TCanvas c(256, 256);
    TRandom rng(41);
    Shade(c, [](double u, double v, int, int) {
        // Frequencies 8 and 2, with periods 8 and 2, make both noise layers wrap at the picture's
        // edges.
        const double n = FractalNoise(u * 8, v * 8, 42, 5, 0.55, 8);
        const double drift = FractalNoise(u * 2, v * 2, 43, 3, 0.5, 2);
        return Mix(Rgb(0.78, 0.83, 0.93), Rgb(0.98, 0.99, 1.0),
                   Clamp01(0.25 + 0.9 * n * (0.6 + 0.6 * drift)));
    });
    for (int i = 0; i < 400; ++i)
        c.Blend(static_cast<int>(rng.Range(0, 256)), static_cast<int>(rng.Range(0, 256)), Rgb(1, 1, 1), 0.9);
    return c;
}

TCanvas MakeFrozenGrassTexture() {
    TCanvas c(256, 256);
    TRandom rng(51);
    Shade(c, [](double u, double v, int, int) {
        const double n = FractalNoise(u * 8, v * 8, 52, 4, 0.5, 8);
        return Mix(Rgb(0.36, 0.42, 0.34), Rgb(0.55, 0.60, 0.50), n);
    });
    // Blades, each a short stroke wrapped around the edges.
    for (int i = 0; i < 1400; ++i) {
        // Subtracting π/2 points the blades up the picture, within about 29 degrees of vertical.
        const double x = rng.Range(0, 256), y = rng.Range(0, 256), a = rng.Range(-0.5, 0.5) - Pi / 2;
        const double len = rng.Range(3, 8), shade = rng.Range(0.3, 0.75);
        const TColor blade = Rgb(shade * 0.8, shade, shade * 0.75);
        // Each blade is also drawn shifted by ±256 in x and y wherever that copy can reach the
        // canvas, so a blade crossing an edge continues on the opposite side.
        for (double ox : {-256.0, 0.0, 256.0})
            for (double oy : {-256.0, 0.0, 256.0})
                if (x + ox > -10 && x + ox < 266 && y + oy > -10 && y + oy < 266)
                    c.Line(x + ox, y + oy, x + ox + len * std::cos(a), y + oy + len * std::sin(a), 1.1,
                           blade);
    }
    // Frost and snow lying in the hollows.
    Shade(c, [&c](double u, double v, int x, int y) {
        // This pass reads each pixel's current colour through x and y, frosts it by 35%, and then
        // covers the noise's high spots with snow.
        const double snow = SmoothStep(0.45, 0.7, FractalNoise(u * 4, v * 4, 53, 4, 0.5, 4));
        const TColor frosted = Mix(c.At(x, y), Rgb(0.85, 0.9, 0.95), 0.35);
        return Mix(frosted, Rgb(0.93, 0.95, 1.0), snow);
    });
    return c;
}

TCanvas MakeRockTexture() {
    TCanvas c(256, 256);
    Shade(c, [](double u, double v, int, int) {
        const double n = FractalNoise(u * 8, v * 8, 61, 5, 0.55, 8);
        // Folding the noise about 0.5 gives values near 1 along its mid-level contours; the top of
        // that range becomes thin dark cracks.
        const double ridged = 1 - std::abs(2 * FractalNoise(u * 4, v * 4, 62, 4, 0.5, 4) - 1);
        const double crack = SmoothStep(0.93, 0.99, ridged);
        TColor rock = Mix(Rgb(0.34, 0.34, 0.37), Rgb(0.62, 0.61, 0.63), n);
        rock = Mix(rock, Rgb(0.15, 0.15, 0.17), crack);
        const double snow = SmoothStep(0.6, 0.75, FractalNoise(u * 4, v * 4, 63, 3, 0.5, 4));
        return Mix(rock, Rgb(0.9, 0.92, 0.97), snow);
    });
    return c;
}

TCanvas MakeBarkTexture() {
    TCanvas c(64, 128);
    Shade(c, [](double u, double v, int, int) {
        // The noise is stretched eight times more across u than v, so the furrows run vertically
        // along the 64 by 128 strip.
        const double n = FractalNoise(u * 16, v * 2, 71, 4, 0.5, 16);
        const double furrow = SmoothStep(0.35, 0.2, n);
        return Mix(Rgb(0.36, 0.24, 0.16), Rgb(0.14, 0.09, 0.06), furrow);
    });
    return c;
}

TCanvas MakeNeedlesTexture() {
    TCanvas c(128, 128);
    TRandom rng(81);
    Shade(c, [](double u, double v, int, int) {
        const double n = FractalNoise(u * 8, v * 8, 82, 4, 0.55, 8);
        return Mix(Rgb(0.05, 0.18, 0.10), Rgb(0.14, 0.34, 0.18), n);
    });
    for (int i = 0; i < 160; ++i)
        c.Disc(rng.Range(4, 124), rng.Range(4, 124), rng.Range(1.5, 4), Rgb(0.9, 0.93, 0.98, 0.85), 1.2);
    return c;
}

TCanvas MakeStoneTexture() {
    TCanvas c(128, 128);
    Shade(c, [](double u, double v, int, int) {
        const double n = FractalNoise(u * 6, v * 6, 91, 5, 0.6, 6);
        const double lichen = SmoothStep(0.62, 0.7, FractalNoise(u * 8, v * 8, 92, 3, 0.5, 8));
        return Mix(Mix(Rgb(0.30, 0.31, 0.34), Rgb(0.60, 0.60, 0.62), n), Rgb(0.45, 0.48, 0.36), lichen * 0.5);
    });
    return c;
}

TCanvas MakeLogTexture() {
    TCanvas c(128, 128);
    Shade(c, [](double u, double v, int, int) {
        // There are eight bands across v, each shaded by a half sine, so each reads as a round log
        // with a dark gap between it and the next.
        const double band = std::fmod(v * 8, 1.0);
        const double round = std::sin(band * Pi);
        const double grain = FractalNoise(u * 16, v * 32, 101, 3, 0.5, 16);
        const TColor wood = Mix(Rgb(0.30, 0.18, 0.10), Rgb(0.55, 0.36, 0.20), grain);
        return Mix(Rgb(0.08, 0.05, 0.03), wood, SmoothStep(0.05, 0.45, round));
    });
    return c;
}

TCanvas MakeRoofTexture() {
    TCanvas c(128, 128);
    Shade(c, [](double u, double v, int, int) {
        const double n = FractalNoise(u * 8, v * 8, 111, 4, 0.5, 8);
        return Mix(Rgb(0.80, 0.84, 0.93), Rgb(0.98, 0.99, 1.0), n);
    });
    return c;
}

TCanvas MakePlankTexture() {
    TCanvas c(128, 128);
    Shade(c, [](double u, double v, int, int) {
        // Four planks lie across u, with dark seams in the first and last 6% of each.
        const double plank = std::fmod(u * 4, 1.0);
        const double grain = FractalNoise(u * 8, v * 2, 121, 4, 0.5, 8);
        const TColor wood = Mix(Rgb(0.42, 0.28, 0.16), Rgb(0.62, 0.44, 0.26), grain);
        return Mix(Rgb(0.12, 0.08, 0.05), wood, SmoothStep(0.0, 0.06, plank) * SmoothStep(1.0, 0.94, plank));
    });
    return c;
}

TCanvas MakeTyreTexture() {
    TCanvas c(64, 64);
    Shade(c, [](double u, double v, int, int) {
        // 16 tread ridges run across u, shifted half a ridge in the lower half; a whole number of
        // sine cycles keeps the tile's edges matching.
        const double tread = 0.5 + 0.5 * std::sin((u * 16 + (v > 0.5 ? 0.5 : 0)) * 2 * Pi);
        const double n = FractalNoise(u * 8, v * 8, 131, 3, 0.5, 8);
        return Mix(Rgb(0.05, 0.05, 0.06), Rgb(0.20, 0.20, 0.22), 0.4 * tread + 0.3 * n);
    });
    return c;
}

TCanvas MakeEnvironmentMap() {
    TCanvas c(256, 256);
    // A sphere map: the middle reflects what is behind the viewer, the rim the
    // sky above and the snow below.
    Shade(c, [](double u, double v, int, int) {
        const double dx = u - 0.5, dy = v - 0.5;
        // Negative dy is the upper half: sky that darkens toward the top. The lower half is snow
        // that darkens toward the bottom, and a Gaussian band lightens the horizon between them.
        const TColor sky = Mix(Rgb(0.36, 0.40, 0.55), Rgb(0.12, 0.14, 0.24), Clamp01(-dy * 2.2));
        const TColor snow = Mix(Rgb(0.45, 0.47, 0.55), Rgb(0.22, 0.23, 0.28), Clamp01(dy * 2.2));
        TColor base = dy < 0 ? sky : snow;
        const double horizon = std::exp(-std::pow(dy / 0.05, 2));
        base = Mix(base, Rgb(0.6, 0.62, 0.72), horizon * 0.7);
        // rim darkens the outer ring, from radius 0.35 to 0.5, by up to 40%.
        const double rim = SmoothStep(0.35, 0.5, std::hypot(dx, dy));
        return Scale(base, 1 - 0.4 * rim);
    });
    // A few warm lamps on the horizon.
    for (int i = 0; i < 6; ++i) c.Disc(30 + i * 40, 126 + (i % 2) * 3, 5, Rgb(1.0, 0.8, 0.5), 4);
    return c;
}

TCanvas MakeShadow() {
    TCanvas c(128, 128, Rgb(1, 1, 1));
    Shade(c, [](double u, double v, int, int) {
        // A rounded rectangle, twice as long as wide, with a wide soft edge.
        const double qx = std::max(std::abs(u - 0.5) - 0.22, 0.0),
                     qy = std::max(std::abs(v - 0.5) - 0.1, 0.0);
        // qx and qy measure how far the pixel lies outside an inner box 0.44 by 0.2, so d is the
        // distance to that box; shading is darkest inside it and fades to white 0.2 beyond.
        const double d = std::hypot(qx, qy);
        const double dark = SmoothStep(0.2, 0.0, d);
        return Mix(Rgb(1, 1, 1), Rgb(0.3, 0.3, 0.32), dark);
    });
    return c;
}

} // namespace contentgen
