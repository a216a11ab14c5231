// e_math: integer-grid hit tests behind the editor's picking of control lines.
//
// Coordinates are ground-plane world units. The line enumeration visits the
// integer points of a segment the way a Bresenham line DDA does: start point
// included, end point excluded, one point per step of the major axis.
#pragma once

#include <cstdint>
#include <functional>

// cx - half <= px < cx + half and cy - half <= py < cy + half.
bool PointInSquare(float px, float py, float cx, float cy, float half);

// Calls visit(x, y) for every point of the line from (x1, y1) up to, but not
// including, (x2, y2).
void LineDDA(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const std::function<void(int32_t, int32_t)>& visit);

// True when a point of the rasterised segment lies in the square centred on
// (cx, cy), each truncated toward zero, with half size radius.
bool SegmentTouchesSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float cx, float cy, int32_t radius);
