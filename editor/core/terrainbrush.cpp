#include "editor/core/terrainbrush.h"

#include "engine/core/e_d3ddef.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [shift](uint32_t c) { return static_cast<uint8_t>((c >> shift) & 0xFF); };
        result |= static_cast<uint32_t>(BlendColorChannel(channel(color), channel(target), t)) << shift;
    }
    return result;
}

int TerrainBrushApply(TTerrain& terrain, TShiftState shift, const TVector3D& g,
                      const TTerrainBrushSettings& settings, TTerrainStroke* stroke, std::string* error) {
    if (!shift.Contains(TShift::Left)) return 0;
    // The tiles the circle reaches, each locked before any vertex changes.
    struct TLocked {
        int Index;
        TTile* Tile;
        TEngineVertex* Vertices;
    };
    std::vector<TLocked> locked;
    const bool height = shift.Contains(TShift::Ctrl);
    const float direction = shift.Contains(TShift::Shift) ? -1.0f : 1.0f;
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
        const float nx = std::clamp(g.X, x0, x1) - g.X, ny = std::clamp(g.Y, y0, y1) - g.Y;
        if (!(std::sqrt(nx * nx + ny * ny) < settings.BrushRadius)) continue;
        const uint32_t count = static_cast<uint32_t>(tile->VertexCount());
        uint8_t* data = nullptr;
        const gfx::Result result = tile->VertexBuffer->Lock(0, count * EngineVertexSize, data, 0);
        if (gfx::Failed(result) || !data) {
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
            const float w = settings.BrushRadius - d;
            if (stroke) stroke->Touch(i, k, v.Z, v.Color);
            if (height)
                v.Z += direction * w * settings.HeightStrength;
            else
                v.Color = BlendColor(v.Color, target, w * settings.ColorStrength);
        }
        tile->VertexBuffer->Unlock();
        if (height) tile->UpdateBounds();
    }
    return static_cast<int>(locked.size());
}
