// contentgen stroke font: the few letters the generator writes (the splash
// title), as centre lines to be drawn with a round pen.
//
// Glyphs are designed in units of the x-height with y up from the baseline;
// Layout turns a string into segments in picture pixels (y down). Letters the
// font lacks are left out and advance by a space.
#pragma once

#include <string>
#include <vector>

namespace contentgen {

struct TSegment {
    double X0, Y0, X1, Y1;
};

struct TTextLayout {
    std::vector<TSegment> Segments;
    double Width = 0; // pixels from the first glyph's left to the last one's right
};

// Lays text out with its baseline at y = 0 and its left edge at x = 0; slant
// leans the letters (x += slant * height above the baseline).
TTextLayout LayoutText(const std::string& text, double xHeight, double slant);

// Distance from (x, y) to the nearest segment (a large value for none).
double DistanceToSegments(const std::vector<TSegment>& segments, double x, double y);

} // namespace contentgen
