/*
 * Applies one step of the terrain brush at the ground point g. It either repaints the texture of
 * the tile under g, or changes the height or colour of every tile vertex inside the brush radius,
 * weighted by the vertex's closeness to g. TerrainBrushApply first gathers the smoothing goals
 * from heights not yet changed, then locks every tile the circle reaches, changes the vertices and
 * unlocks the tiles. The optional stroke records the old values before each change. The colour
 * helpers blend packed channels toward a target.
 */
#include "editor/core/terrainbrush.h"

#include "engine/core/e_d3ddef.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Moves value toward target by t, working in 0..1, then clamps to 0..255 and truncates: t = 1
// gives the target, t = 0 gives the value, and value 100 with target 200 and t = 3 overshoots to
// 255.
uint8_t BlendColorChannel(uint8_t value, uint8_t target, float t) {
    const float c = static_cast<float>(value) / 255.0f;
    const float goal = static_cast<float>(target) / 255.0f;
    const float blended = c + (goal - c) * t;
    if (blended > 1.0f) return 255;
    if (blended < 0.0f) return 0;
    return static_cast<uint8_t>(blended * 255.0f);
}

uint32_t BlendColor(uint32_t color, uint32_t target, float t) {
    uint32_t result = 0;
    // All four bytes, alpha included, blend with the same t.
    for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [shift](uint32_t c) { return static_cast<uint8_t>((c >> shift) & 0xFF); };
        result |= static_cast<uint32_t>(BlendColorChannel(channel(color), channel(target), t)) << shift;
    }
    return result;
}

const char* BrushKindName(TTerrainBrushKind kind) {
    switch (kind) {
    case TTerrainBrushKind::Standard:
        return "raise / lower / paint";
    case TTerrainBrushKind::Flatten:
        return "flatten";
    case TTerrainBrushKind::Smooth:
        return "smooth";
    case TTerrainBrushKind::SetHeight:
        return "set height";
    case TTerrainBrushKind::Texture:
        return "tile texture";
    }
    // Reached only for a value outside the enum's five kinds.
    return "";
}

namespace {

// Gives the tile under g the brush's texture; the stroke keeps the old one.
int PaintTileTexture(TTerrain& terrain, const TVector3D& g, const TTerrainBrushSettings& settings,
                     TTerrainStroke* stroke) {
    // Only the first tile whose rectangle holds g is repainted; the result is the number of tiles
    // changed, 0 or 1.
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        TTile* tile = terrain.Tiles.Tile(i);
        // Min and max let the test work for tiles with negative sizes. The ranges are half-open,
        // so a point on a shared edge belongs only to the tile on its upper side.
        const float x0 = std::min(tile->OriginX, tile->OriginX + tile->SizeX);
        const float x1 = std::max(tile->OriginX, tile->OriginX + tile->SizeX);
        const float y0 = std::min(tile->OriginY, tile->OriginY + tile->SizeY);
        const float y1 = std::max(tile->OriginY, tile->OriginY + tile->SizeY);
        if (!(g.X >= x0 && g.X < x1 && g.Y >= y0 && g.Y < y1)) continue;
        // A tile that already has the brush's texture returns 0 and records nothing.
        if (tile->Texture == settings.PaintTexture && tile->TextureName == settings.PaintTextureName)
            return 0;
        if (stroke) stroke->TouchTexture(i, tile->Texture, tile->TextureName);
        tile->Texture = settings.PaintTexture;
        tile->TextureName = settings.PaintTextureName;
        return 1;
    }
    return 0;
}

// The terrain's height at (x, y), from the first tile holding it.
bool SampleHeight(const TTerrain& terrain, float x, float y, float& height) {
    TVector3D normal;
    for (int i = 0; i < terrain.Tiles.Count(); ++i)
        if (terrain.Tiles.Tile(i)->HeightAt(normal, height, x, y)) return true;
    return false;
}

} // namespace

int TerrainBrushApply(TTerrain& terrain, TShiftState shift, const TVector3D& g,
                      const TTerrainBrushSettings& settings, TTerrainStroke* stroke, std::string* error) {
    // Only a held left button acts; any other event changes nothing and reports 0 tiles.
    if (!shift.Contains(TShift::Left)) return 0;
    if (settings.Kind == TTerrainBrushKind::Texture) return PaintTileTexture(terrain, g, settings, stroke);
    // Flatten, Smooth and SetHeight pull heights toward a goal and ignore Ctrl and Shift; Standard
    // raises, lowers or paints according to them.
    const bool shaping = settings.Kind != TTerrainBrushKind::Standard;
    // Smoothing reads the terrain around each vertex, all before any changes.
    std::vector<std::vector<float>> goals(static_cast<size_t>(terrain.Tiles.Count()));
    if (settings.Kind == TTerrainBrushKind::Smooth) {
        // One grid cell's spacing, so the four samples are the vertex's neighbours; the spacing is
        // 1 when the cell count is 0.
        const float stepX = terrain.CellsX > 0 ? terrain.TileSizeX / static_cast<float>(terrain.CellsX) : 1;
        const float stepY = terrain.CellsY > 0 ? terrain.TileSizeY / static_cast<float>(terrain.CellsY) : 1;
        for (int i = 0; i < terrain.Tiles.Count(); ++i) {
            const TTile* tile = terrain.Tiles.Tile(i);
            if (!tile->VertexBuffer || tile->VertexCount() <= 0) continue;
            uint8_t* data = nullptr;
            if (gfx::Failed(tile->VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY)) || !data) continue;
            // The vertices are copied and the buffer unlocked before any sampling, so no lock is
            // held while SampleHeight reads the terrain.
            std::vector<TEngineVertex> copy(reinterpret_cast<const TEngineVertex*>(data),
                                            reinterpret_cast<const TEngineVertex*>(data) +
                                                tile->VertexCount());
            tile->VertexBuffer->Unlock();
            std::vector<float>& goal = goals[static_cast<size_t>(i)];
            goal.resize(copy.size());
            for (size_t k = 0; k < copy.size(); ++k) {
                const TEngineVertex& v = copy[k];
                // A vertex outside the circle keeps its own height as its goal; the apply loop
                // skips it anyway.
                goal[k] = v.Z;
                const float dx = v.X - g.X, dy = v.Y - g.Y;
                if (!(std::sqrt(dx * dx + dy * dy) < settings.BrushRadius)) continue;
                // The vertex's own height plus each neighbour the terrain holds: Z 1 with
                // neighbours 2, 2 and 0, and one neighbour off the terrain, averages (1 + 2 + 2 +
                // 0) / 4 = 1.25.
                float sum = v.Z, height = 0;
                int samples = 1;
                for (const auto& [ox, oy] :
                     {std::pair{stepX, 0.0f}, {-stepX, 0.0f}, {0.0f, stepY}, {0.0f, -stepY}})
                    if (SampleHeight(terrain, v.X + ox, v.Y + oy, height)) {
                        sum += height;
                        ++samples;
                    }
                goal[k] = sum / static_cast<float>(samples);
            }
        }
    }
    // The tiles the circle reaches, each locked before any vertex changes.
    struct TLocked {
        int Index;
        TTile* Tile;
        TEngineVertex* Vertices;
    };
    std::vector<TLocked> locked;
    const bool height = shift.Contains(TShift::Ctrl);
    const float direction = shift.Contains(TShift::Shift) ? -1.0f : 1.0f;
    // Shift paints white instead of PaintColor and, together with Ctrl, lowers instead of raising.
    const uint32_t target = shift.Contains(TShift::Shift) ? 0xFFFFFFFFu : settings.PaintColor;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        TTile* tile = terrain.Tiles.Tile(i);
        if (!tile->VertexBuffer || tile->VertexCount() <= 0) continue;
        // The nearest point of the tile's rectangle to the centre: a tile
        // wholly outside the circle keeps its buffer untouched.
        const float x0 = std::min(tile->OriginX, tile->OriginX + tile->SizeX);
        const float x1 = std::max(tile->OriginX, tile->OriginX + tile->SizeX);
        const float y0 = std::min(tile->OriginY, tile->OriginY + tile->SizeY);
        const float y1 = std::max(tile->OriginY, tile->OriginY + tile->SizeY);
        // The distance from g to the nearest point of the tile's rectangle: for a tile from x 0 to
        // 10, with g at x 13 and y inside the tile, it is 3, so the tile is kept for radius 4 and
        // skipped for radius 3.
        const float nx = std::clamp(g.X, x0, x1) - g.X, ny = std::clamp(g.Y, y0, y1) - g.Y;
        if (!(std::sqrt(nx * nx + ny * ny) < settings.BrushRadius)) continue;
        const uint32_t count = static_cast<uint32_t>(tile->VertexCount());
        uint8_t* data = nullptr;
        // Because every lock comes before any change, a failure here can unlock what it holds and
        // return -1 with the terrain unchanged.
        const gfx::Result result = tile->VertexBuffer->Lock(0, count * EngineVertexSize, data, 0);
        if (gfx::Failed(result) || !data) {
            // A lock that succeeded with a null pointer is still unlocked, and so is every tile
            // locked so far, before the error is reported.
            if (gfx::Succeeded(result)) tile->VertexBuffer->Unlock();
            for (const TLocked& l : locked) l.Tile->VertexBuffer->Unlock();
            if (error)
                *error = "the vertices of terrain tile " + std::to_string(i) + " cannot be locked (" +
                         gfx::DescribeResult(result) + ")";
            return -1;
        }
        locked.push_back({i, tile, reinterpret_cast<TEngineVertex*>(data)});
    }
    for (const TLocked& l : locked) {
        TTile* tile = l.Tile;
        const uint32_t count = static_cast<uint32_t>(tile->VertexCount());
        TEngineVertex* vertices = l.Vertices;
        const int i = l.Index;
        for (uint32_t k = 0; k < count; ++k) {
            TEngineVertex& v = vertices[k];
            const float dx = v.X - g.X, dy = v.Y - g.Y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(d < settings.BrushRadius)) continue;
            // Linear falloff: radius 10 and a vertex 4 away give w = 6, so a Standard raise with
            // HeightStrength 0.1 lifts the vertex by 0.6.
            const float w = settings.BrushRadius - d;
            // Old height and colour are recorded before any change, for every vertex inside the
            // circle and for every kind.
            if (stroke) stroke->Touch(i, k, v.Z, v.Color);
            if (shaping) {
                const float goal = settings.Kind == TTerrainBrushKind::Smooth
                                       ? goals[static_cast<size_t>(i)][k]
                                       : settings.TargetHeight;
                // Moves by a fraction of the gap to the goal; the fraction is capped at 1, so the
                // height never passes the goal, and it grows toward the centre.
                v.Z += (goal - v.Z) * std::min(1.0f, w * settings.HeightStrength * ShapeRate);
            } else if (height) {
                v.Z += direction * w * settings.HeightStrength;
            } else {
                v.Color = BlendColor(v.Color, target, w * settings.ColorStrength);
            }
        }
        tile->VertexBuffer->Unlock();
        // Bounds are refreshed only when heights may have moved; painting leaves them as they
        // were.
        if (height || shaping) tile->UpdateBounds();
    }
    // Counts every tile whose rectangle the circle reached, including tiles where no vertex fell
    // inside it; 0 when there were none.
    return static_cast<int>(locked.size());
}
