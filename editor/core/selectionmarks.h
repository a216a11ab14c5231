// selectionmarks: what the viewport draws over the track to show the current
// object, the current light and the current vertex, and how far the current
// light's flare reaches.
//
// Every mark is a fixed number of back-buffer pixels across, whatever the
// camera's height, and is drawn as a yellow outline between two black ones so
// that it stands out on any terrain colour: a square round the current object,
// a circle round the current light, a diamond round the current vertex. The
// current light's flare is a point sprite FlareSize pixels across, so its
// reach is a circle of FlareSize / 2 pixels round the light (an Alt-drag that
// starts on the light sets the flare to twice the drag, so the circle passes
// through the mouse). Items are found where they are: the object at its
// position, the light at its position and height, the vertex on the ground.
// Marks draw without depth testing after everything else; items behind the
// camera or with no element behind their index get none.
//
// In "race" mode the race is drawn too (RaceMarks): the start as an arrow
// pointing along its heading, each gate as a segment with square ends and its
// number in the driving order beside its middle (1 is the start/finish line),
// the current gate in the marks' yellow. Called by the viewport's frame; plain
// C++ on the engine's device, no Qt.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>
#include <vector>

class TTerrain;
class TTrackDocument;
struct TVector3D;

// A vertex of a mark's lines: back-buffer pixels, pretransformed.
struct TMarkVertex {
    float X = 0, Y = 0, Z = 0, Rhw = 1;
    uint32_t Color = 0;
};

// Sizes in back-buffer pixels: the middle (yellow) outline's half size or radius.
constexpr float ObjectMarkHalfSize = 12;
constexpr float LightMarkRadius = 9;
constexpr float VertexMarkHalfSize = 7;
constexpr uint32_t MarkColor = 0xFFFFD200;
constexpr uint32_t MarkEdgeColor = 0xFF000000;

// The line list of the marks, two vertices a line.
class TMarkLines {
public:
    // An axis-aligned square of half size h round (x, y).
    void Square(float x, float y, float h);
    // A square standing on its corner, h from the centre to each corner.
    void Diamond(float x, float y, float h);
    void Circle(float x, float y, float r);
    // One line from pixel (x0, y0) to (x1, y1) in color.
    void Segment(float x0, float y0, float x1, float y1, uint32_t color);
    // A line two pixels wide in color between two black ones.
    void WideSegment(float x0, float y0, float x1, float y1, uint32_t color);
    // number's decimal digits as seven-segment figures h pixels high, the
    // first's top left corner at (x, y), with a black shadow.
    void Number(float x, float y, int number, float h, uint32_t color);
    const std::vector<TMarkVertex>& Vertices() const { return Lines; }

private:
    // A closed outline of a polygon with n corners, the first at angle start,
    // r from the centre, in the mark's colour between two edge outlines.
    void Outline(float x, float y, float r, int n, float start);
    void Polygon(float x, float y, float r, int n, float start, uint32_t color);
    std::vector<TMarkVertex> Lines;
};

// The marks of document's current object, light and vertex, seen with the
// device's current viewport, projection and view.
TMarkLines SelectionMarks(gfx::Device& device, const TTrackDocument& document);

// Draws the marks; the render states it changes are put back afterwards.
void DrawSelectionMarks(gfx::Device& device, const TTrackDocument& document);
void DrawMarks(gfx::Device& device, const TMarkLines& marks);

// The race's colours: the start arrow, gate 1 (the start/finish line) and
// the other gates; the current gate takes MarkColor.
constexpr uint32_t StartMarkColor = 0xFF30F030;
constexpr uint32_t FinishGateColor = 0xFFFFFFFF;
constexpr uint32_t GateColor = 0xFF20D0FF;
// Back-buffer pixels: the start arrow's length and a gate number's height.
constexpr float StartArrowLength = 36;
constexpr float GateNumberHeight = 12;

// The start arrow and the gates of document's race (see above).
TMarkLines RaceMarks(gfx::Device& device, const TTrackDocument& document);

// The terrain brush's reach in "terrain" mode: a circle of radius world units
// round centre lying on the terrain (each of its points at the terrain's
// height there, 0 off it), in the marks' colours.
TMarkLines BrushCircle(gfx::Device& device, const TTerrain& terrain, const TVector3D& centre, float radius);

// Contour lines of the terrain every interval units of height, coloured from
// blue (the lowest) through green to red (the highest), so heights show from
// above. Tiles off the picture are left out.
TMarkLines ContourLines(gfx::Device& device, const TTerrain& terrain, float interval);
constexpr float ContourInterval = 0.5f;
