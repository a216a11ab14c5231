/*
 * Builds a small hand-drawn stroke font and lays strings out as line segments. Glyph gives each
 * letter as polylines in x-height units with y up, plus an advance. LayoutText moves a pen along
 * the string, slants and scales each glyph, flips y to picture pixels and breaks every polyline
 * into separate segments. DistanceToSegments then tells a renderer how far a pixel lies from the
 * nearest centre line, so strokes can be drawn by comparing that distance with a pen radius.
 */
#include "tools/contentgen/strokefont.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace contentgen {
namespace {

struct TPoint {
    double X, Y;
};
using TPolyline = std::vector<TPoint>;

struct TGlyph {
    double Advance = 0;
    std::vector<TPolyline> Strokes;
};

// An elliptic arc from a0 to a1 degrees (counter-clockwise when a1 > a0).
TPolyline Arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    TPolyline line;
    // One step per 8 degrees, with at least 4: a 260-degree arc such as 'C' gets 32 steps, so 33
    // points.
    const int steps = std::max(4, static_cast<int>(std::fabs(a1 - a0) / 8));
    for (int i = 0; i <= steps; ++i) {
        const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180;
        line.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return line;
}

TPolyline Stroke(std::initializer_list<TPoint> points) {
    return TPolyline(points);
}

// The last point of a and the first of b become joined by a segment. In 'n' the arc ends at (0.7,
// 0.62), and the appended point then draws the stem down to (0.7, 0).
TPolyline Join(TPolyline a, const TPolyline& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TGlyph Glyph(char c) {
    switch (c) {
    case 'C':
        return {1.15, {Arc(0.62, 0.72, 0.6, 0.72, 50, 310)}};
    case 'c':
        return {0.8, {Arc(0.42, 0.5, 0.42, 0.5, 45, 315)}};
    case 'i':
        // The second stroke is a 0.02-long dash that serves as the dot.
        return {0.25, {Stroke({{0.1, 0}, {0.1, 1}}), Stroke({{0.1, 1.38}, {0.1, 1.4}})}};
    case 'n':
        return {0.75,
                {Stroke({{0, 0}, {0, 1}}), Join(Arc(0.35, 0.62, 0.35, 0.38, 180, 0), Stroke({{0.7, 0}}))}};
    case 'd':
        return {0.85, {Arc(0.4, 0.5, 0.4, 0.5, 0, 360), Stroke({{0.8, 0}, {0.8, 1.5}})}};
    case 'e':
        return {0.85, {Join(Stroke({{0, 0.5}, {0.8, 0.5}}), Arc(0.4, 0.5, 0.4, 0.5, 0, 315))}};
    case 'r':
        return {0.6, {Stroke({{0, 0}, {0, 1}}), Arc(0.42, 0.55, 0.42, 0.42, 180, 60)}};
    case 'p':
        return {0.85, {Stroke({{0, 1}, {0, -0.5}}), Arc(0.4, 0.5, 0.4, 0.5, 0, 360)}};
    case 'k':
        return {
            0.7,
            {Stroke({{0, 0}, {0, 1.5}}), Stroke({{0.65, 1}, {0, 0.35}}), Stroke({{0.22, 0.55}, {0.7, 0}})}};
    default:
        // Any letter not listed draws nothing but still advances 0.6.
        return {0.6, {}};
    }
}

double DistanceToSegment(const TSegment& s, double x, double y) {
    const double dx = s.X1 - s.X0, dy = s.Y1 - s.Y0, len2 = dx * dx + dy * dy;
    // A zero-length segment gives t = 0, so the distance is measured to its single point.
    double t = len2 > 0 ? ((x - s.X0) * dx + (y - s.Y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - s.X0 - t * dx, y - s.Y0 - t * dy);
}

} // namespace

TTextLayout LayoutText(const std::string& text, double xHeight, double slant) {
    const double spacing = 0.32;
    TTextLayout layout;
    double pen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const TGlyph glyph = Glyph(text[i]);
        for (const TPolyline& line : glyph.Strokes)
            for (size_t k = 0; k + 1 < line.size(); ++k) {
                const auto place = [&](const TPoint& p) {
                    return TPoint{(pen + p.X + slant * p.Y) * xHeight, -p.Y * xHeight};
                };
                const TPoint a = place(line[k]), b = place(line[k + 1]);
                layout.Segments.push_back({a.X, a.Y, b.X, b.Y});
            }
        // Spacing goes only between glyphs, so "ic" is (0.25 + 0.32 + 0.8) * xHeight = 1.37 *
        // xHeight wide.
        pen += glyph.Advance + (i + 1 < text.size() ? spacing : 0);
    }
    layout.Width = pen * xHeight;
    return layout;
}

double DistanceToSegments(const std::vector<TSegment>& segments, double x, double y) {
    double best = 1e30;
    for (const TSegment& s : segments) best = std::min(best, DistanceToSegment(s, x, y));
    return best;
}

} // namespace contentgen
