/*
 * Draws anti-aliased shapes into an in-memory grid of double-precision RGBA pixels and writes it
 * out as a picture. Disc, Line and Triangle each walk only the pixel box around the shape, clipped
 * to the canvas. For each pixel centre they compute a coverage from its distance to the shape's
 * edge and pass it to Blend, which mixes the colour over the pixel. Argb packs the floats into
 * 8-bit channels, and Save hands that buffer to the platform image writer.
 */
#include "tools/contentgen/canvas.h"

#include "platform/gfx/image.h"
#include "tools/contentgen/noise.h"

#include <algorithm>
#include <cmath>

namespace contentgen {

TColor Rgb(double r, double g, double b, double a) {
    return TColor{r, g, b, a};
}

TColor Mix(const TColor& a, const TColor& b, double t) {
    return TColor{Lerp(a.R, b.R, t), Lerp(a.G, b.G, t), Lerp(a.B, b.B, t), Lerp(a.A, b.A, t)};
}

TColor Scale(const TColor& c, double s) {
    return TColor{c.R * s, c.G * s, c.B * s, c.A};
}

// Pixels are stored row by row. The count is computed in size_t so width × height cannot overflow
// int.
TCanvas::TCanvas(int width, int height, TColor fill)
    : W(width), H(height), Pixels(static_cast<size_t>(width) * height, fill) {}

// Pixels off the canvas are ignored, so a shape may extend past the edges. Colour channels move
// toward c by a. Alpha becomes a + p.A·(1 − a), so an opaque pixel stays at 1 and a transparent
// one takes a.
void TCanvas::Blend(int x, int y, const TColor& c, double coverage) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const double a = Clamp01(coverage * c.A);
    if (a <= 0) return;
    TColor& p = At(x, y);
    p.R = Lerp(p.R, c.R, a);
    p.G = Lerp(p.G, c.G, a);
    p.B = Lerp(p.B, c.B, a);
    p.A = p.A + (1 - p.A) * a;
}

// The sums may exceed 1, since the channels are only clamped when Argb packs them. Alpha is left
// untouched.
void TCanvas::Add(int x, int y, const TColor& c, double amount) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    TColor& p = At(x, y);
    p.R += c.R * amount;
    p.G += c.G * amount;
    p.B += c.B * amount;
}

// Coverage ramps linearly across a band of width feather centred on the radius. With r 4 and
// feather 1, a pixel centre at distance 3.5 is full, at 4 gets 0.5, and at 4.5 gets none. The 1e-6
// floor turns a zero feather into a hard edge instead of a division by zero.
void TCanvas::Disc(double cx, double cy, double r, const TColor& c, double feather) {
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - r - feather)));
    const int x1 = std::min(W - 1, static_cast<int>(std::ceil(cx + r + feather)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - r - feather)));
    const int y1 = std::min(H - 1, static_cast<int>(std::ceil(cy + r + feather)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            Blend(x, y, c, Clamp01((r - d) / std::max(feather, 1e-6) + 0.5));
        }
}

// Each pixel centre is measured to the nearest point of the segment, with t clamped to [0, 1],
// which rounds the ends. A zero-length segment becomes a disc. The extra pixel on the box holds
// the half-pixel coverage ramp.
void TCanvas::Line(double x0, double y0, double x1, double y1, double width, const TColor& c) {
    const double half = width / 2;
    const int bx0 = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - half - 1)));
    const int bx1 = std::min(W - 1, static_cast<int>(std::ceil(std::max(x0, x1) + half + 1)));
    const int by0 = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - half - 1)));
    const int by1 = std::min(H - 1, static_cast<int>(std::ceil(std::max(y0, y1) + half + 1)));
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            const double t = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
            const double d = std::hypot(px - t * dx, py - t * dy);
            Blend(x, y, c, Clamp01(half - d + 0.5));
        }
}

void TCanvas::Triangle(double x0, double y0, double x1, double y1, double x2, double y2, const TColor& c) {
    const int bx0 = std::max(0, static_cast<int>(std::floor(std::min({x0, x1, x2}))));
    const int bx1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({x0, x1, x2}))));
    const int by0 = std::max(0, static_cast<int>(std::floor(std::min({y0, y1, y2}))));
    const int by1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({y0, y1, y2}))));
    // This is twice the signed area. Its sign makes the edge distances positive inside for either
    // winding, and a flat triangle draws nothing.
    const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0) return;
    const double sign = area > 0 ? 1 : -1;
    // Signed distance to each edge, positive inside; coverage from the nearest.
    const auto edge = [sign](double ax, double ay, double bx, double by, double px, double py) {
        const double ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
        return sign * (ex * (py - ay) - ey * (px - ax)) / len;
    };
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The smallest of the three edge distances decides coverage. Adding 0.5 gives a
            // one-pixel ramp centred on the edge.
            const double d = std::min(
                {edge(x0, y0, x1, y1, px, py), edge(x1, y1, x2, y2, px, py), edge(x2, y2, x0, y0, px, py)});
            Blend(x, y, c, Clamp01(d + 0.5));
        }
}

std::vector<uint32_t> TCanvas::Argb() const {
    std::vector<uint32_t> out;
    out.reserve(Pixels.size());
    // Each channel is clamped to 0..1, scaled to 255 and rounded, so 0.5 becomes 128.
    const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(Clamp01(v) * 255.0)); };
    for (const TColor& p : Pixels)
        out.push_back(byte(p.A) << 24 | byte(p.R) << 16 | byte(p.G) << 8 | byte(p.B));
    return out;
}

bool TCanvas::Save(const std::string& path) const {
    gfx::Image image;
    image.Width = static_cast<uint32_t>(W);
    image.Height = static_cast<uint32_t>(H);
    image.Pixels = Argb();
    // The packed data always carries alpha.
    image.HasAlpha = true;
    return gfx::WriteImageFile(path, image);
}

} // namespace contentgen
