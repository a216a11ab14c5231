#include "tools/contentgen/icons.h"

#include "tools/contentgen/noise.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace contentgen {
namespace {

// Coverage 0..1 of the pixel centred at (px, py) by the icon's rounded square:
// a margin of a sixteenth of the size and corners of radius 0.18 of it.
double RoundedSquareCoverage(double size, double px, double py) {
    const double margin = size / 16, radius = size * 0.18, half = size / 2 - margin;
    const double qx = std::abs(px - size / 2) - (half - radius),
                 qy = std::abs(py - size / 2) - (half - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;
    return Clamp01(0.5 - distance);
}

// Fills the canvas with a vertical gradient from top to bottom (reached at
// three quarters of the height).
void Gradient(TCanvas& c, const TColor& top, const TColor& bottom) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.At(x, y) = Mix(top, bottom, Clamp01((y + 0.5) / (c.Height() * 0.75)));
}

// Cuts the picture to the rounded square: alpha outside it falls to 0.
void CutToRoundedSquare(TCanvas& c) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) c.At(x, y).A = RoundedSquareCoverage(c.Width(), x + 0.5, y + 0.5);
}

// A filled polygon (even-odd rule), its edge pixels covered by the share of
// 4 by 4 samples inside it.
void Polygon(TCanvas& c, const std::vector<std::pair<double, double>>& points, const TColor& colour) {
    const auto inside = [&points](double px, double py) {
        bool in = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > py) != (yj > py) && px < xi + (py - yi) * (xj - xi) / (yj - yi)) in = !in;
        }
        return in;
    };
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            int samples = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) samples += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            c.Blend(x, y, colour, samples / 16.0);
        }
}

// An axis-aligned square of half side half centred on (cx, cy).
void Square(TCanvas& c, double cx, double cy, double half, const TColor& colour) {
    for (int y = static_cast<int>(cy - half - 1); y <= static_cast<int>(cy + half + 1); ++y)
        for (int x = static_cast<int>(cx - half - 1); x <= static_cast<int>(cx + half + 1); ++x)
            c.Blend(x, y, colour,
                    Clamp01(half + 0.5 - std::abs(x + 0.5 - cx)) *
                        Clamp01(half + 0.5 - std::abs(y + 0.5 - cy)));
}

} // namespace

TCanvas MakeGameIcon(int size) {
    const double s = size;
    TCanvas c(size, size);
    Gradient(c, Rgb(0.03, 0.04, 0.14), Rgb(0.20, 0.20, 0.42));
    if (size >= 32) {
        TRandom rng(31);
        for (int i = 0; i < 14; ++i)
            c.Disc(rng.Range(0.12, 0.88) * s, rng.Range(0.10, 0.55) * s, std::max(0.5, s / 110),
                   Rgb(0.9, 0.92, 1.0, rng.Range(0.4, 0.9)), 0.8);
    }
    // The ember's glow over the sky around the summit.
    const double apexX = 0.5 * s, apexY = 0.26 * s;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - apexX, y + 0.5 - apexY);
            c.Add(x, y, Rgb(1.0, 0.42, 0.10), 0.85 * std::exp(-d / (0.10 * s)));
        }
    // The peak: a lit left flank, a shaded right one, and a jagged snow cap.
    const double footY = 0.86 * s;
    c.Triangle(0.04 * s, footY, apexX, footY, apexX, apexY, Rgb(0.30, 0.33, 0.50));
    c.Triangle(apexX, apexY, apexX, footY, 0.96 * s, footY, Rgb(0.19, 0.21, 0.35));
    Polygon(
        c,
        {{apexX, apexY}, {0.33 * s, 0.50 * s}, {0.39 * s, 0.45 * s}, {0.44 * s, 0.51 * s}, {apexX, 0.45 * s}},
        Rgb(0.93, 0.95, 1.0));
    Polygon(
        c,
        {{apexX, apexY}, {apexX, 0.45 * s}, {0.56 * s, 0.50 * s}, {0.61 * s, 0.45 * s}, {0.67 * s, 0.50 * s}},
        Rgb(0.74, 0.79, 0.94));
    // Snow in front of the mountain, a gentle swell.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / s;
            const double ground = (0.80 + 0.05 * std::cos((u - 0.3) * 5.0)) * s;
            c.Blend(x, y,
                    Mix(Rgb(0.86, 0.89, 0.98), Rgb(0.62, 0.67, 0.86), Clamp01((y - ground) / (0.2 * s))),
                    Clamp01(y + 0.5 - ground));
        }
    // The ember itself, and sparks rising from it on the larger sizes.
    c.Disc(apexX, apexY, std::max(1.0, 0.055 * s), Rgb(1.0, 0.62, 0.22), 0.8);
    if (size >= 24) c.Disc(apexX, apexY, 0.026 * s, Rgb(1.0, 0.95, 0.72), 0.8);
    if (size >= 48) {
        const double spark = 0.014 * s;
        c.Disc(0.57 * s, 0.16 * s, spark, Rgb(1.0, 0.70, 0.30), 0.8);
        c.Disc(0.44 * s, 0.12 * s, spark, Rgb(1.0, 0.60, 0.25), 0.8);
        c.Disc(0.60 * s, 0.08 * s, spark * 0.8, Rgb(1.0, 0.55, 0.20), 0.8);
    }
    CutToRoundedSquare(c);
    return c;
}

TCanvas MakeEditorIcon(int size) {
    const double s = size;
    TCanvas c(size, size);
    Gradient(c, Rgb(0.92, 0.94, 0.97), Rgb(0.76, 0.80, 0.89));
    // The top-down view's grid.
    const int cells = size >= 48 ? 8 : 4;
    const double line = std::max(1.0, s / 96);
    for (int i = 1; i < cells; ++i) {
        const double at = s * i / cells;
        c.Line(at, 0, at, s, line, Rgb(0.52, 0.59, 0.74, 0.45));
        c.Line(0, at, s, at, line, Rgb(0.52, 0.59, 0.74, 0.45));
    }
    // A closed track: a dark road edge under an ember-coloured road.
    const std::vector<std::pair<double, double>> track = {{0.24, 0.72}, {0.22, 0.40}, {0.40, 0.22},
                                                          {0.72, 0.24}, {0.80, 0.48}, {0.58, 0.58},
                                                          {0.54, 0.78}, {0.24, 0.72}};
    const double road = std::max(2.0, 0.10 * s);
    for (size_t i = 0; i + 1 < track.size(); ++i)
        c.Line(track[i].first * s, track[i].second * s, track[i + 1].first * s, track[i + 1].second * s,
               road + std::max(1.0, 0.04 * s), Rgb(0.14, 0.16, 0.26));
    for (size_t i = 0; i + 1 < track.size(); ++i)
        c.Line(track[i].first * s, track[i].second * s, track[i + 1].first * s, track[i + 1].second * s, road,
               Rgb(1.0, 0.50, 0.16));
    // The control vertices, as the editor marks them, on the larger sizes.
    if (size >= 24) {
        const double half = std::max(1.5, 0.045 * s);
        for (size_t i = 0; i + 1 < track.size(); ++i) {
            const double x = track[i].first * s, y = track[i].second * s;
            Square(c, x, y, half, Rgb(0.14, 0.16, 0.26));
            Square(c, x, y, half * 0.5, Rgb(1, 1, 1));
        }
    }
    CutToRoundedSquare(c);
    return c;
}

} // namespace contentgen
