/*
 * Builds line lists of fixed-size screen marks and draws them as pretransformed, untextured, unlit
 * lines over the frame. Each builder (SelectionMarks, RaceMarks, BrushCircle, ContourLines) reads
 * the device's viewport, projection and view, projects world points to back-buffer pixels, drops
 * points outside the viewport's depth range, and appends shapes through TMarkLines, whose shapes
 * all come down to pairs of vertices. DrawMarks then saves the render and texture-stage state it
 * touches, draws the whole list in one call and puts the values it read back, so it can run after
 * the frame's other drawing.
 */
#include "editor/core/selectionmarks.h"

#include "editor/core/trackdocument.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_terrain.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float Pi = 3.14159265358979f;
// The vertex format DrawMarks sets: a screen-space position with reciprocal w, then one diffuse
// colour, in TMarkVertex's field order.
constexpr uint32_t MarkFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;
// TMarkVertex goes to DrawPrimitiveUP with sizeof as the stride, so any padding or extra field
// would shift every vertex after the first.
static_assert(sizeof(TMarkVertex) == 20, "a mark vertex is XYZRHW and a colour");

} // namespace

// Pushes n separate lines, pairing corner i with corner i + 1; at(n) lies at start + 2π, on the
// first corner again, so the outline closes without a special case.
void TMarkLines::Polygon(float x, float y, float r, int n, float start, uint32_t color) {
    // r is the distance from the centre to the sides; lines run through pixel centres.
    const float corner = r / std::cos(Pi / static_cast<float>(n));
    const auto at = [&](int i) {
        const float a = start + 2 * Pi * static_cast<float>(i) / static_cast<float>(n);
        TMarkVertex v;
        // The 0.5 puts the centre on a pixel centre, so one-pixel lines fall on whole pixel rows
        // and columns.
        v.X = x + 0.5f + corner * std::cos(a);
        v.Y = y + 0.5f + corner * std::sin(a);
        v.Color = color;
        return v;
    };
    for (int i = 0; i < n; ++i) {
        Lines.push_back(at(i));
        Lines.push_back(at(i + 1));
    }
}

// Four nested polygons one pixel apart, so r is the inner edge of the two-pixel yellow band.
void TMarkLines::Outline(float x, float y, float r, int n, float start) {
    // Two pixels of yellow between one of black on either side.
    Polygon(x, y, r - 1, n, start, MarkEdgeColor);
    Polygon(x, y, r, n, start, MarkColor);
    Polygon(x, y, r + 1, n, start, MarkColor);
    Polygon(x, y, r + 2, n, start, MarkEdgeColor);
}

// Adds no pixel-centre offset; WideSegment and Number add the 0.5 themselves. Z and Rhw keep
// TMarkVertex's defaults of 0 and 1.
void TMarkLines::Segment(float x0, float y0, float x1, float y1, uint32_t color) {
    TMarkVertex a, b;
    a.X = x0;
    a.Y = y0;
    b.X = x1;
    b.Y = y1;
    a.Color = b.Color = color;
    Lines.push_back(a);
    Lines.push_back(b);
}

void TMarkLines::WideSegment(float x0, float y0, float x1, float y1, uint32_t color) {
    const float length = std::hypot(x1 - x0, y1 - y0);
    // A zero-length or non-finite segment has no direction for a normal, so it adds nothing rather
    // than dividing by zero.
    if (!(length > 0) || !std::isfinite(length)) return;
    // The unit normal in pixels: two lines of colour with black either side.
    const float nx = -(y1 - y0) / length, ny = (x1 - x0) / length;
    // Offsets −1 and 2 carry the edge colour and 0 and 1 the colour, as in Outline's radii; along
    // the normal, the four lines stay parallel at any angle.
    for (const auto& [offset, c] :
         {std::pair{-1.0f, MarkEdgeColor}, {0.0f, color}, {1.0f, color}, {2.0f, MarkEdgeColor}})
        Segment(x0 + 0.5f + nx * offset, y0 + 0.5f + ny * offset, x1 + 0.5f + nx * offset,
                y1 + 0.5f + ny * offset, c);
}

void TMarkLines::Number(float x, float y, int number, float h, uint32_t color) {
    // Segments a (top) b c (right, top to bottom) d (bottom) e f (left,
    // bottom to top) g (middle), one bit each.
    static constexpr uint8_t Figures[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Negative numbers draw as 0, so every character is '0' to '9' and indexes Figures within its
    // ten entries.
    const std::string digits = std::to_string(std::max(number, 0));
    // Each figure is half as wide as it is high, and the next one starts a quarter height further
    // on: h = 12 gives w = 6 and an advance of 9.
    const float w = h / 2, advance = w + h / 4;
    // The shadow pass comes first, one pixel right and down, so the coloured pass is drawn over
    // it.
    for (const auto& [shadow, c] : {std::pair{1.0f, MarkEdgeColor}, {0.0f, color}}) {
        float left = x + shadow + 0.5f;
        const float top = y + shadow + 0.5f;
        for (const char digit : digits) {
            const uint8_t bits = Figures[digit - '0'];
            const float right = left + w, middle = top + h / 2, bottom = top + h;
            // The seven segments' end points in the bit order of Figures: bit i selects row i.
            const float ends[7][4] = {{left, top, right, top},        {right, top, right, middle},
                                      {right, middle, right, bottom}, {left, bottom, right, bottom},
                                      {left, middle, left, bottom},   {left, top, left, middle},
                                      {left, middle, right, middle}};
            for (int i = 0; i < 7; ++i)
                if (bits & (1 << i)) Segment(ends[i][0], ends[i][1], ends[i][2], ends[i][3], c);
            left += advance;
        }
    }
}

void TMarkLines::Square(float x, float y, float h) {
    // A start of π/4 puts the corners on the diagonals, so the sides are axis-aligned and h is the
    // distance from the centre to each side.
    Outline(x, y, h, 4, Pi / 4);
}

void TMarkLines::Diamond(float x, float y, float h) {
    // Corners on the axes; a side distance of h·cos 45° makes Polygon's corner distance exactly h.
    Outline(x, y, h * std::cos(Pi / 4), 4, 0);
}

void TMarkLines::Circle(float x, float y, float r) {
    // About one side per 3 pixels of the circumference keeps it round.
    Outline(x, y, r, std::clamp(static_cast<int>(2 * Pi * r / 3), 24, 360), 0);
}

// Returns an empty list when the viewport or either transform cannot be read. The world matrix is
// identity, so item positions are used as world coordinates, and each of the three items adds its
// mark on its own.
TMarkLines SelectionMarks(gfx::Device& device, const TTrackDocument& document) {
    TMarkLines marks;
    gfx::Viewport viewport;
    gfx::Matrix projection, view;
    if (gfx::Failed(device.GetViewport(viewport)) ||
        gfx::Failed(device.GetTransform(gfx::TransformType::Projection, projection)) ||
        gfx::Failed(device.GetTransform(gfx::TransformType::View, view)))
        return marks;
    const gfx::Matrix world = gfx::MatrixIdentity();
    // The pixel of a world point; false when it lies behind the camera.
    const auto project = [&](float x, float y, float z, gfx::Vector3& s) {
        s = gfx::Vec3Project({x, y, z}, viewport, projection, view, world);
        // A projected z outside the viewport's depth range means the point is behind the camera or
        // past the far plane; a non-finite x or y comes from a degenerate projection.
        return std::isfinite(s.x) && std::isfinite(s.y) && s.z >= viewport.MinZ && s.z <= viewport.MaxZ;
    };
    gfx::Vector3 s;
    if (const TMeshObject* object = document.CurrentObjectPtr()) {
        const TVector3D p = object->Position;
        if (project(p.X, p.Y, p.Z, s)) marks.Square(s.x, s.y, ObjectMarkHalfSize);
    }
    if (const TLight* light = document.CurrentLightPtr()) {
        if (project(light->X, light->Y, light->Z, s)) {
            marks.Circle(s.x, s.y, LightMarkRadius);
            // The flare's reach; a flare smaller than the mark shows inside it.
            if (light->FlareSize > 0 && std::isfinite(light->FlareSize))
                marks.Circle(s.x, s.y, std::min(light->FlareSize / 2, 4096.0f));
        }
    }
    // A null result from Vertex, when no vertex is behind the index, leaves no mark; the vertex is
    // projected at height 0.
    if (const TVertex* vertex = document.Control.Vertices->Vertex(document.SelectedVertex)) {
        if (project(vertex->Position.X, vertex->Position.Y, 0, s))
            marks.Diamond(s.x, s.y, VertexMarkHalfSize);
    }
    return marks;
}

void DrawSelectionMarks(gfx::Device& device, const TTrackDocument& document) {
    // Uses the device's current transforms, so it must run while the viewport's camera is still
    // set.
    DrawMarks(device, SelectionMarks(device, document));
}

namespace {

// Projects world points to back-buffer pixels with the device's viewport and
// transforms; false for a point behind the camera (or without transforms).
class TProjector {
public:
    // Ready stays false when any of the three reads fails, and then every projection reports its
    // point as not seen.
    explicit TProjector(gfx::Device& device) {
        Ready = gfx::Succeeded(device.GetViewport(Viewport)) &&
                gfx::Succeeded(device.GetTransform(gfx::TransformType::Projection, Projection)) &&
                gfx::Succeeded(device.GetTransform(gfx::TransformType::View, View));
    }
    bool operator()(float x, float y, float z, gfx::Vector3& s) const {
        if (!Ready) return false;
        s = gfx::Vec3Project({x, y, z}, Viewport, Projection, View, World);
        return std::isfinite(s.x) && std::isfinite(s.y) && s.z >= Viewport.MinZ && s.z <= Viewport.MaxZ;
    }
    bool Ready = false;
    gfx::Viewport Viewport;
    gfx::Matrix Projection, View, World = gfx::MatrixIdentity();
};

// Tries the tiles in order and takes the first that reports a height at (x, y); HeightAt fills
// normal, which is not used here.
bool GroundHeight(const TTerrain& terrain, float x, float y, float& height) {
    TVector3D normal;
    for (int i = 0; i < terrain.Tiles.Count(); ++i)
        if (terrain.Tiles.Tile(i)->HeightAt(normal, height, x, y)) return true;
    return false;
}

// Blue, green, red along t from 0 to 1.
uint32_t HeightColor(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Red rises over the upper half and blue falls over the lower half, with green taking the
    // rest, so the three sum to 1: t = 0.25 gives r 0, b 0.5 and g 0.5, which are bytes 0, 128 and
    // 128.
    const float r = std::clamp(2 * t - 1, 0.0f, 1.0f), b = std::clamp(1 - 2 * t, 0.0f, 1.0f);
    const float g = 1 - r - b;
    const auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f + 0.5f); };
    // Opaque, with red in bits 16–23, green in 8–15 and blue in 0–7; byte rounds to the nearest
    // value.
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

} // namespace

// A gate is drawn only when both of its ends project, so a gate that is half behind the camera
// disappears whole.
TMarkLines RaceMarks(gfx::Device& device, const TTrackDocument& document) {
    TMarkLines marks;
    const TProjector project(device);
    if (!project.Ready) return marks;
    const TRaceLayout& race = document.Race;
    gfx::Vector3 a, b;
    for (size_t i = 0; i < race.Gates.size(); ++i) {
        const TGate& gate = race.Gates[i];
        if (!project(gate.A.X, gate.A.Y, 0, a) || !project(gate.B.X, gate.B.Y, 0, b)) continue;
        // The current gate's yellow wins over the finish colour, so gate 1 still shows as current
        // when it is the current gate.
        const uint32_t color = static_cast<int>(i) == document.CurrentGateIndex() ? MarkColor
                               : i == 0                                           ? FinishGateColor
                                                                                  : GateColor;
        marks.WideSegment(a.x, a.y, b.x, b.y, color);
        // Two bars 6 pixels long, 3 pixels above and below each end, give the gate its square
        // ends.
        for (const gfx::Vector3& end : {a, b}) {
            marks.WideSegment(end.x - 3, end.y - 3, end.x + 3, end.y - 3, color);
            marks.WideSegment(end.x - 3, end.y + 3, end.x + 3, end.y + 3, color);
        }
        // The number beside the middle, off the segment on its right-hand side.
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        // A zero-length gate has no normal, so its number goes 14 pixels straight up.
        float nx = 0, ny = -1;
        if (length > 0) {
            nx = -(b.y - a.y) / length;
            ny = (b.x - a.x) / length;
        }
        const float cx = (a.x + b.x) / 2 + nx * 14, cy = (a.y + b.y) / 2 + ny * 14;
        const std::string text = std::to_string(i + 1);
        // Number advances 0.75·h per digit, so this is the text's full run: gate 12 gives "12"
        // with width 18, and its figures start 9 pixels left of and 6 pixels above the offset
        // point.
        const float width = static_cast<float>(text.size()) * GateNumberHeight * 0.75f;
        marks.Number(cx - width / 2, cy - GateNumberHeight / 2, static_cast<int>(i + 1), GateNumberHeight,
                     color);
    }
    gfx::Vector3 s, ahead;
    // Projecting a second point one world unit ahead along the heading gives the screen direction,
    // so the arrow keeps its fixed pixel length at any camera height.
    if (race.HasStart && project(race.Start.X, race.Start.Y, 0, s) &&
        project(race.Start.X + std::cos(race.StartHeading), race.Start.Y + std::sin(race.StartHeading), 0,
                ahead)) {
        const float length = std::hypot(ahead.x - s.x, ahead.y - s.y);
        if (length > 0) {
            // The arrow's tail sits on the start; it points where the car drives.
            const float dx = (ahead.x - s.x) / length, dy = (ahead.y - s.y) / length;
            const float tipX = s.x + dx * StartArrowLength, tipY = s.y + dy * StartArrowLength;
            marks.WideSegment(s.x, s.y, tipX, tipY, StartMarkColor);
            // Each barb runs back from the tip by a third of the arrow's length and swings off the
            // shaft by 0.6 of the perpendicular, one to each side.
            const float head = StartArrowLength / 3;
            for (const float side : {-1.0f, 1.0f})
                marks.WideSegment(tipX, tipY, tipX - head * (dx - side * dy * 0.6f),
                                  tipY - head * (dy + side * dx * 0.6f), StartMarkColor);
        }
        // The circle marks the start even when no direction could be found and no arrow is drawn.
        marks.Circle(s.x, s.y, 5);
    }
    return marks;
}

// Draws nothing for a non-positive or NaN radius, a non-finite centre or transforms that cannot be
// read.
TMarkLines BrushCircle(gfx::Device& device, const TTerrain& terrain, const TVector3D& centre, float radius) {
    TMarkLines marks;
    const TProjector project(device);
    if (!project.Ready || !(radius > 0) || !std::isfinite(centre.X) || !std::isfinite(centre.Y)) return marks;
    constexpr int Sides = 64;
    gfx::Vector3 last{};
    bool lastSeen = false;
    // 65 points for 64 sides: point 64 lies at 2π, on point 0, so the circle closes.
    for (int i = 0; i <= Sides; ++i) {
        const float a = 2 * Pi * static_cast<float>(i) / Sides;
        const float x = centre.X + radius * std::cos(a), y = centre.Y + radius * std::sin(a);
        float z = 0;
        // z is set back to 0 off the terrain, since a failed lookup may have written into it.
        if (!GroundHeight(terrain, x, y, z)) z = 0;
        gfx::Vector3 s;
        const bool seen = project(x, y, z, s);
        // A side is drawn only when both of its ends project, so the part of the circle behind the
        // camera is left out rather than joined across the picture; the black copy one pixel right
        // and down works as a shadow.
        if (seen && lastSeen) {
            marks.Segment(last.x, last.y, s.x, s.y, MarkColor);
            marks.Segment(last.x + 1, last.y + 1, s.x + 1, s.y + 1, MarkEdgeColor);
        }
        last = s;
        lastSeen = seen;
    }
    return marks;
}

// First finds the terrain's lowest and highest heights from the tiles' bounds to scale the
// colours, then contours the triangles of each tile that may be on screen, one level at a time.
TMarkLines ContourLines(gfx::Device& device, const TTerrain& terrain, float interval) {
    TMarkLines marks;
    const TProjector project(device);
    if (!project.Ready || !(interval > 0)) return marks;
    float low = 0, high = 0;
    bool any = false;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        low = any ? std::min(low, tile->MinZ) : tile->MinZ;
        high = any ? std::max(high, tile->MaxZ) : tile->MaxZ;
        any = true;
    }
    // No tiles, or a span of heights of a million units or more, or a NaN span, draws nothing;
    // this bounds the number of levels.
    if (!any || !(high - low < 1e6f)) return marks;
    // At least one interval, so a flat terrain with low = high still divides by a non-zero range.
    const float range = std::max(high - low, interval);
    gfx::Vector3 corner;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        if (!tile->VertexBuffer || tile->VertexCount() <= 0) continue;
        // A tile whose four corners are all off the picture on one side is skipped.
        bool left = true, right = true, above = true, below = true;
        for (const auto& [cx, cy] : {std::pair{tile->OriginX, tile->OriginY},
                                     {tile->OriginX + tile->SizeX, tile->OriginY},
                                     {tile->OriginX, tile->OriginY + tile->SizeY},
                                     {tile->OriginX + tile->SizeX, tile->OriginY + tile->SizeY}}) {
            if (!project(cx, cy, tile->MinZ, corner)) {
                left = right = above = below = false;
                break;
            }
            left = left && corner.x < project.Viewport.X;
            right = right && corner.x > static_cast<float>(project.Viewport.X + project.Viewport.Width);
            above = above && corner.y < project.Viewport.Y;
            below = below && corner.y > static_cast<float>(project.Viewport.Y + project.Viewport.Height);
        }
        if (left || right || above || below) continue;
        uint8_t* data = nullptr;
        // A read-only lock; a tile whose lock fails is left out and the other tiles are still
        // drawn.
        if (gfx::Failed(tile->VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY)) || !data) continue;
        const auto* v = reinterpret_cast<const TEngineVertex*>(data);
        const int vx = tile->VertsX;
        // Each cell's two triangles, as the index buffer splits them.
        const auto triangle = [&](const TEngineVertex& a, const TEngineVertex& b, const TEngineVertex& c) {
            const float lo = std::min({a.Z, b.Z, c.Z}), hi = std::max({a.Z, b.Z, c.Z});
            // The levels are the multiples of interval from lo up to just below hi: with interval
            // 0.5 and corner heights 0.2, 0.9 and 1.3, they are 0.5 and 1.0.
            for (float level = std::ceil(lo / interval) * interval; level < hi; level += interval) {
                gfx::Vector3 ends[2];
                int found = 0;
                for (const auto& [p, q] : {std::pair{&a, &b}, {&b, &c}, {&c, &a}}) {
                    // An edge crosses the level when one end is below it and the other is not; a
                    // triangle has at most two such edges.
                    if ((p->Z < level) == (q->Z < level) || found == 2) continue;
                    // t is the fraction along the edge where the height reaches the level. A
                    // crossing point that does not project ends the search, so that level draws no
                    // segment in this triangle.
                    const float t = (level - p->Z) / (q->Z - p->Z);
                    if (!project(p->X + (q->X - p->X) * t, p->Y + (q->Y - p->Y) * t, level, ends[found]))
                        break;
                    ++found;
                }
                if (found == 2)
                    marks.Segment(ends[0].x, ends[0].y, ends[1].x, ends[1].y,
                                  HeightColor((level - low) / range));
            }
        };
        // The buffer is a row-major grid VertsX wide and VertsY high; each cell's four corners
        // split along the p01–p10 diagonal.
        for (int r = 0; r + 1 < tile->VertsY; ++r)
            for (int c = 0; c + 1 < vx; ++c) {
                const TEngineVertex& p00 = v[r * vx + c];
                const TEngineVertex& p01 = v[r * vx + c + 1];
                const TEngineVertex& p10 = v[(r + 1) * vx + c];
                const TEngineVertex& p11 = v[(r + 1) * vx + c + 1];
                triangle(p00, p01, p10);
                triangle(p01, p11, p10);
            }
        // The buffer stays locked until every cell is done, because the triangles read the
        // vertices straight from it.
        tile->VertexBuffer->Unlock();
    }
    return marks;
}

void DrawMarks(gfx::Device& device, const TMarkLines& marks) {
    const std::vector<TMarkVertex>& lines = marks.Vertices();
    // An empty list leaves the device untouched.
    if (lines.empty()) return;

    struct TSavedState {
        gfx::RenderState State;
        uint32_t Value;
    };
    TSavedState saved[] = {{gfx::RenderState::ZEnable, 0},
                           {gfx::RenderState::Lighting, 0},
                           {gfx::RenderState::AlphaBlendEnable, 0},
                           {gfx::RenderState::AlphaTestEnable, 0},
                           {gfx::RenderState::FogEnable, 0}};
    // Each state is read, then set to 0, which turns off depth testing, lighting, blending, alpha
    // testing and fog, so the marks show over everything in their own colours.
    for (TSavedState& s : saved) {
        device.GetRenderState(s.State, s.Value);
        device.SetRenderState(s.State, 0);
    }
    uint32_t fvf = 0, colorOp = 0, colorArg1 = 0, alphaOp = 0, alphaArg1 = 0;
    device.GetVertexShader(fvf);
    device.GetTextureStageState(0, gfx::TextureStageState::ColorOp, colorOp);
    device.GetTextureStageState(0, gfx::TextureStageState::ColorArg1, colorArg1);
    device.GetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device.GetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    gfx::TexturePtr texture;
    device.GetTexture(0, texture);

    // With no texture, and stage 0 selecting the diffuse colour for colour and alpha, each line
    // takes exactly its vertices' colour.
    device.SetTexture(0, nullptr);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TA_DIFFUSE);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    device.SetVertexShader(MarkFvf);
    // Two vertices make a line, so the primitive count is half the vertex count; every builder
    // above pushes vertices in pairs.
    device.DrawPrimitiveUP(gfx::PrimitiveType::LineList, static_cast<uint32_t>(lines.size() / 2),
                           lines.data(), sizeof(TMarkVertex));

    // Sets the vertex format, texture and stage-0 settings back to the values read above, then the
    // five render states.
    device.SetVertexShader(fvf);
    device.SetTexture(0, texture);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorOp, colorOp);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg1, colorArg1);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    for (const TSavedState& s : saved) device.SetRenderState(s.State, s.Value);
}
