#include "engine/world/e_lights.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"
#include "engine/core/fields.h"
#include "engine/core/kvvector3d.h"
#include "engine/core/textfile.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

TLightList LightList;

namespace {

// What the depth buffer said about a light's flare this frame.
enum FlareVerdict : int8_t { NotTested = -1, Seen = 0, Hidden = 1 };

static_assert(TLightList::LitGridSize * TLightList::LitGridSize <= 64, "a bit per block of the light map");

// The blocks of a mapWidth x mapHeight light map that a patch (the quad as
// drawn, on the ground) may change through viewProjection, widened by the
// texels that filtering reads beside them. Conservative: a patch that cannot
// be placed on the map lights every block.
uint64_t PatchBlocks(const TEngineQuad& patch, const gfx::Matrix& viewProjection, float mapWidth,
                     float mapHeight) {
    constexpr uint64_t Everywhere = ~uint64_t{0};
    constexpr int Grid = TLightList::LitGridSize;
    if (!(mapWidth > 0 && mapHeight > 0)) return Everywhere;
    struct ClipPoint {
        float X, Y, Z, W;
    };
    const gfx::Matrix& m = viewProjection;
    // The strip's corners in order around the outline, in clip space.
    ClipPoint outline[4];
    static constexpr int Around[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const TEngineVertex& v = patch.V[Around[i]];
        outline[i] = {v.X * m.m[0][0] + v.Y * m.m[1][0] + v.Z * m.m[2][0] + m.m[3][0],
                      v.X * m.m[0][1] + v.Y * m.m[1][1] + v.Z * m.m[2][1] + m.m[3][1],
                      v.X * m.m[0][2] + v.Y * m.m[1][2] + v.Z * m.m[2][2] + m.m[3][2],
                      v.X * m.m[0][3] + v.Y * m.m[1][3] + v.Z * m.m[2][3] + m.m[3][3]};
    }
    // What lies behind the near plane (z < 0) is never drawn: the outline is
    // cut there, so the rest projects.
    ClipPoint kept[8];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const ClipPoint& a = outline[i];
        const ClipPoint& b = outline[(i + 1) % 4];
        if (a.Z >= 0) kept[count++] = a;
        if ((a.Z >= 0) != (b.Z >= 0)) {
            const float t = a.Z / (a.Z - b.Z);
            kept[count++] = {a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y), 0.0f, a.W + t * (b.W - a.W)};
        }
    }
    if (count == 0) return 0;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (int i = 0; i < count; ++i) {
        if (!(kept[i].W > 0)) return Everywhere;
        // Texels from the top left, as the map's viewport places them.
        const float x = (kept[i].X / kept[i].W + 1.0f) * 0.5f * mapWidth;
        const float y = (1.0f - kept[i].Y / kept[i].W) * 0.5f * mapHeight;
        if (!std::isfinite(x) || !std::isfinite(y)) return Everywhere;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Filtering reads a texel beside each one drawn; one more for rounding.
    left -= 2;
    top -= 2;
    right += 2;
    bottom += 2;
    if (right < 0 || bottom < 0 || left >= mapWidth || top >= mapHeight) return 0;
    const auto block = [](float texel, float size) {
        return static_cast<int>(std::clamp(std::floor(texel * Grid / size), 0.0f, Grid - 1.0f));
    };
    uint64_t blocks = 0;
    for (int row = block(top, mapHeight); row <= block(bottom, mapHeight); ++row)
        for (int column = block(left, mapWidth); column <= block(right, mapWidth); ++column)
            blocks |= uint64_t{1} << (row * Grid + column);
    return blocks;
}

// Sets texture and requestedName from a field of lights.txt.
void LoadLightTexture(const std::string& folder, std::string_view name, const std::string& fileName, int line,
                      TLoadWarnings* warnings, gfx::TexturePtr& texture, std::string& requestedName) {
    texture.reset();
    requestedName.clear();
    // An empty name names the folder itself, which never loads.
    if (name.empty()) return;
    requestedName = folder + std::string(name);
    texture = TextureManager.GetTexture(requestedName);
    if (!texture && warnings)
        warnings->Add(fileName, line,
                      "texture " + requestedName + " did not load" + TextureFailureNote(requestedName));
}

std::string WrittenTextureName(const gfx::TexturePtr& texture, const std::string& requestedName,
                               const std::string& folder) {
    std::string name = texture ? TextureManager.NameOf(texture.get()) : std::string();
    if (name.empty()) name = requestedName;
    if (name.empty()) return {};
    return os::RelativePath(os::ExpandFileName(folder), os::ExpandFileName(name));
}

} // namespace

void TLightList::FreeTargets() {
    LightMap.reset();
    LightMapSurface.reset();
    SavedTarget.reset();
    SavedDepth.reset();
}

void TLightList::InitTargets(gfx::Device& device) {
    FreeTargets();
    if (gfx::Succeeded(device.CreateTexture(LightMapSize, LightMapSize, 1, gfx::USAGE_RENDERTARGET,
                                            gfx::Format::X8R8G8B8, gfx::Pool::Default, LightMap)) &&
        LightMap) {
        if (gfx::Failed(LightMap->GetSurfaceLevel(0, LightMapSurface))) LightMapSurface.reset();
    }
    device.GetRenderTarget(SavedTarget);
    device.GetDepthStencilSurface(SavedDepth);
}

TLight* TLightList::AddLight() {
    return GetObject(AddObject(std::make_unique<TLight>()));
}

void TLightList::LoadFromFile(const std::string& fileName, TLoadWarnings* warnings) {
    const std::string folder = os::ExtractFilePath(fileName);
    Clear();
    std::string text, reason;
    if (!ReadTrackFile(fileName, text, reason, warnings)) {
        if (warnings) warnings->Add(fileName + ": cannot be read (" + reason + "); no lights");
        return;
    }
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);) {
        TLight* light = AddLight();
        std::string_view field;
        const auto nextReal = [&]() {
            TakeField(line, ',', field);
            return ReadReal(field, 0);
        };
        light->X = nextReal();
        light->Y = nextReal();
        light->Z = nextReal();
        light->Angle = nextReal();
        TakeField(line, ',', field);
        light->Color = static_cast<uint32_t>(ReadInteger(field, -1));
        light->ExtentX = nextReal();
        light->ExtentY = nextReal();
        light->FlareSize = nextReal();
        TakeField(line, ',', field);
        LoadLightTexture(folder, field, fileName, lines.LineNumber(), warnings, light->LightTexture,
                         light->LightTextureName);
        TakeField(line, ',', field);
        LoadLightTexture(folder, field, fileName, lines.LineNumber(), warnings, light->FlareTexture,
                         light->FlareTextureName);
    }
}

bool TLightList::BlockLit(int column, int row) const {
    assert(column >= 0 && column < LitGridSize && row >= 0 && row < LitGridSize);
    return (LitBlocks >> (row * LitGridSize + column)) & 1;
}

bool TLightList::LightMapChangesFrame() const {
    // Patches add onto the ambient colour and every channel stops at white, so
    // over a white ambient the whole map is white and multiplies by one.
    return LightMapSurface && (Ambient & 0x00FFFFFF) != 0x00FFFFFF;
}

void TLightList::RenderLightMap(gfx::Device& device) {
    assert(IsEngineDevice(device));
    if (!LightMapSurface) return;
    DrawLightMap(device);
    MultiplyByLightMap(device);
}

void TLightList::DrawLightMap(gfx::Device& device) {
    assert(IsEngineDevice(device));
    if (!LightMapSurface) return;
    // A map that cannot change the frame is not drawn; the states are set all
    // the same, so what follows sees no difference.
    const bool drawn = LightMapChangesFrame();

    // The patches, added up over the ambient colour.
    if (drawn) device.SetRenderTarget(LightMapSurface, nullptr);
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ONE);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_ONE);
    if (drawn) device.Clear(0, nullptr, gfx::CLEAR_TARGET, Ambient, 1.0f, 0);
    ResetWorld();
    TEngineQuad quad;
    QuadInit(quad);
    QuadSetup(device);
    if (!drawn) return;
    // The map sees what the camera sees: a patch outside the view adds nothing.
    const TViewFrustum view = TViewFrustum::OfDevice();
    gfx::Matrix viewMatrix, projection;
    device.GetTransform(gfx::TransformType::View, viewMatrix);
    device.GetTransform(gfx::TransformType::Projection, projection);
    const gfx::Matrix viewProjection = gfx::MatrixMultiply(viewMatrix, projection);
    const gfx::SurfaceDesc map = LightMapSurface->GetDesc();
    LitBlocks = 0;
    for (int i = 0; i < Count(); ++i) {
        const TLight& light = *Light(i);
        // The patch turns about its centre: a square of its half diagonal holds it.
        const float reach = 0.5f * std::sqrt(light.ExtentX * light.ExtentX + light.ExtentY * light.ExtentY);
        if (!view.BoxVisible(Vec3Make(light.X - reach, light.Y - reach, 0),
                             Vec3Make(light.X + reach, light.Y + reach, 0)))
            continue;
        QuadSetRect(quad, light.X, light.Y, light.ExtentX, light.ExtentY, light.Angle);
        QuadSetColor(quad, light.Color);
        QuadDraw(quad, device, light.LightTexture);
        LitBlocks |=
            PatchBlocks(quad, viewProjection, static_cast<float>(map.Width), static_cast<float>(map.Height));
    }
    device.SetRenderTarget(SavedTarget, SavedDepth);
}

void TLightList::MultiplyByLightMap(gfx::Device& device) {
    assert(IsEngineDevice(device));
    if (!LightMapSurface) return;
    // The frame, multiplied by the map stretched over the whole viewport.
    device.SetRenderTarget(SavedTarget, SavedDepth);
    SetOverlayView();
    ResetWorld();
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ZERO);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_SRCCOLOR);
    QuadSetup(device);
    if (!LightMapChangesFrame()) {
        device.SetTexture(0, LightMap); // multiplying by white changes no pixel
        return;
    }
    // Each row of blocks in runs of lit and unlit ones, two triangles a run;
    // a lit run samples the map, an unlit one multiplies by the ambient colour
    // its texels hold. The runs share their edges exactly, so every pixel is
    // multiplied once.
    constexpr int Grid = LitGridSize;
    std::array<TEngineVertex, 6 * Grid * Grid> lit, flat;
    size_t litCount = 0, flatCount = 0;
    const auto corner = [](float x, float y, uint32_t color) {
        TEngineVertex v;
        v.X = v.U = x;
        v.Y = v.V = y;
        v.Color = color;
        return v;
    };
    for (int row = 0; row < Grid; ++row) {
        for (int first = 0; first < Grid;) {
            const bool sampled = BlockLit(first, row);
            int end = first + 1;
            while (end < Grid && BlockLit(end, row) == sampled) ++end;
            const float x0 = static_cast<float>(first) / Grid, x1 = static_cast<float>(end) / Grid;
            const float y0 = static_cast<float>(row) / Grid, y1 = static_cast<float>(row + 1) / Grid;
            const uint32_t color = sampled ? 0xFFFFFFFF : Ambient;
            TEngineVertex* out = sampled ? &lit[litCount] : &flat[flatCount];
            out[0] = corner(x0, y0, color);
            out[1] = corner(x1, y0, color);
            out[2] = corner(x0, y1, color);
            out[3] = out[2];
            out[4] = out[1];
            out[5] = corner(x1, y1, color);
            (sampled ? litCount : flatCount) += 6;
            first = end;
        }
    }
    if (flatCount > 0) {
        device.SetTexture(0, nullptr);
        device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(flatCount / 3),
                               flat.data(), EngineVertexSize);
    }
    device.SetTexture(0, LightMap);
    if (litCount > 0)
        device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(litCount / 3),
                               lit.data(), EngineVertexSize);
}

void TLightList::RenderFlares(gfx::Device& device) {
    assert(IsEngineDevice(device));
    SetFlareStates(device);
    TestFlares(device);
    DrawFlares(device);
}

void TLightList::SetFlareStates(gfx::Device& device) {
    ResetWorld();
    device.SetVertexShader(EngineVertexFormat);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ONE);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_ONE);
    device.SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
    device.SetRenderState(gfx::RenderState::PointSpriteEnable, 1);
    device.SetRenderState(gfx::RenderState::PointScaleEnable, 1);
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetRenderState(gfx::RenderState::PointSizeMin, FloatToDWord(1.0f));
    device.SetRenderState(gfx::RenderState::PointSizeMax, FloatToDWord(1024.0f));
    device.SetRenderState(gfx::RenderState::PointScaleA, FloatToDWord(10.0f));
    device.SetRenderState(gfx::RenderState::PointScaleB, FloatToDWord(100.0f));
    device.SetRenderState(gfx::RenderState::PointScaleC, FloatToDWord(200.0f));
}

void TLightList::TestFlares(gfx::Device& device) {
    assert(IsEngineDevice(device));
    FlareVerdicts.assign(static_cast<size_t>(Count()), NotTested);
    ResetWorld();
    gfx::Viewport viewport;
    gfx::Matrix projection, view, world;
    device.GetViewport(viewport);
    device.GetTransform(gfx::TransformType::Projection, projection);
    device.GetTransform(gfx::TransformType::View, view);
    device.GetTransform(gfx::TransformType::World, world);
    if (!SavedDepth) return;
    const gfx::SurfaceDesc depthDesc = SavedDepth->GetDesc();
    if (depthDesc.Width == 0 || depthDesc.Height == 0) return;

    // Every test reads back only its own depth pixel: one lock that fails
    // means the surface cannot be locked, and then no Visibility may change.
    for (int i = 0; i < Count(); ++i) {
        const TLight& light = *Light(i);
        if (!(light.FlareSize > 0)) continue;
        const gfx::Vector3 s =
            gfx::Vec3Project({light.X, light.Y, light.Z}, viewport, projection, view, world);
        if (!(s.x > 0 && s.x < static_cast<float>(viewport.Width) && s.y > 0 &&
              s.y < static_cast<float>(viewport.Height)))
            continue;
        // A point within half a pixel of the right or bottom edge rounds onto
        // the edge; it reads the last column or row.
        const int32_t column = std::min(RoundHalfEven(s.x), static_cast<int32_t>(depthDesc.Width) - 1);
        const int32_t row = std::min(RoundHalfEven(s.y), static_cast<int32_t>(depthDesc.Height) - 1);
        const gfx::Rect pixel{column, row, column + 1, row + 1};
        gfx::LockedRect locked;
        if (gfx::Failed(SavedDepth->LockRect(locked, &pixel, gfx::LOCK_READONLY)) || !locked.Bits) {
            FlareVerdicts.assign(static_cast<size_t>(Count()), NotTested);
            return;
        }
        uint16_t depth;
        std::memcpy(&depth, locked.Bits, sizeof depth);
        SavedDepth->UnlockRect();
        FlareVerdicts[static_cast<size_t>(i)] = s.z * 65535.0f >= static_cast<float>(depth) ? Hidden : Seen;
    }
}

void TLightList::DrawFlares(gfx::Device& device) {
    assert(IsEngineDevice(device));
    SetFlareStates(device);
    // Flares draw without depth, so drawing them after all the tests shows the
    // same picture as drawing each right after its own.
    TEngineVertex point;
    const int tested = std::min(Count(), static_cast<int>(FlareVerdicts.size()));
    for (int i = 0; i < tested; ++i) {
        const int8_t verdict = FlareVerdicts[static_cast<size_t>(i)];
        if (verdict == NotTested) continue;
        TLight& light = *Light(i);
        if (verdict == Hidden) {
            if (light.Visibility > 0) light.Visibility -= 0.2f;
        } else if (light.Visibility < 1) {
            light.Visibility += 0.1f;
        }
        if (!(light.Visibility > 0)) continue;
        device.SetRenderState(gfx::RenderState::PointSize, FloatToDWord(light.FlareSize * light.Visibility));
        device.SetTexture(0, light.FlareTexture);
        point.X = light.X;
        point.Y = light.Y;
        point.Z = light.Z;
        point.Color = light.Color;
        device.DrawPrimitiveUP(gfx::PrimitiveType::PointList, 1, &point, EngineVertexSize);
    }
    FlareVerdicts.clear();
}

std::string FormatLights(const TLightList& lights, const std::string& folder) {
    std::string text;
    for (int i = 0; i < lights.Count(); ++i) {
        const TLight& light = *lights.Light(i);
        text += FormatReal2(light.X) + "," + FormatReal2(light.Y) + "," + FormatReal2(light.Z) + "," +
                FormatReal2(light.Angle) + "," + FormatHexColor(light.Color) + "," +
                FormatReal2(light.ExtentX) + "," + FormatReal2(light.ExtentY) + "," +
                FormatReal2(light.FlareSize) + "," +
                WrittenTextureName(light.LightTexture, light.LightTextureName, folder) + "," +
                WrittenTextureName(light.FlareTexture, light.FlareTextureName, folder) + "\r\n";
    }
    return text;
}
