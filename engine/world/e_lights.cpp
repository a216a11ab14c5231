#include "engine/world/e_lights.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/core/fields.h"
#include "engine/core/kvvector3d.h"
#include "engine/core/textfile.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

TLightList LightList;

namespace {

// What the depth buffer said about a light's flare this frame.
enum FlareVerdict : int8_t { NotTested = -1, Seen = 0, Hidden = 1 };

// The eight directions of a texture's footprint, 45 degrees apart.
constexpr float Diagonal = 0.70710678f;
constexpr float FootprintDirection[TLightList::FootprintSides][2] = {
    {1, 0},  {Diagonal, Diagonal},   {0, 1},  {-Diagonal, Diagonal},
    {-1, 0}, {-Diagonal, -Diagonal}, {0, -1}, {Diagonal, -Diagonal}};

// The texture square cut to a footprint: a convex outline of at most 12
// corners in texture coordinates, in order around it.
int FootprintOutline(const TLightList::Footprint& footprint, float (&outline)[12][2]) {
    float a[12][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, b[12][2];
    int count = 4;
    for (int k = 0; k < TLightList::FootprintSides && count > 0; ++k) {
        const float dx = FootprintDirection[k][0], dy = FootprintDirection[k][1], limit = footprint[k];
        const auto inside = [&](const float* p) { return dx * p[0] + dy * p[1] <= limit; };
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const float* p = a[i];
            const float* q = a[(i + 1) % count];
            if (inside(p)) {
                b[kept][0] = p[0];
                b[kept++][1] = p[1];
            }
            if (inside(p) != inside(q)) {
                const float dp = dx * p[0] + dy * p[1], dq = dx * q[0] + dy * q[1];
                const float t = (limit - dp) / (dq - dp);
                b[kept][0] = p[0] + t * (q[0] - p[0]);
                b[kept++][1] = p[1] + t * (q[1] - p[1]);
            }
        }
        count = std::min(kept, 12);
        std::memcpy(a, b, sizeof a);
    }
    std::memcpy(outline, a, sizeof a);
    return count;
}

// Marks in blocks the blocks of a mapWidth x mapHeight light map that a patch
// (the quad as drawn, on the ground) may change through viewProjection: those
// the projected outline of its texture's footprint comes within 1.5 texels
// of. Only texels whose centres the outline holds are drawn, and a filtered
// sample reads the texels whose centres lie less than one texel from it in
// each direction; the half texel more covers rounding between this projection
// and the device's. The outline is convex, so each row of blocks meets it in
// one span.
// Conservative: a patch that cannot be placed on the map lights every block.
void MarkPatchBlocks(const TEngineQuad& patch, const TLightList::Footprint& footprint,
                     const gfx::Matrix& viewProjection, float mapWidth, float mapHeight,
                     TLightList::BlockSet& blocks) {
    constexpr int Grid = TLightList::LitGridSize;
    if (!(mapWidth > 0 && mapHeight > 0)) {
        blocks.set();
        return;
    }
    struct ClipPoint {
        float X, Y, Z, W;
    };
    const gfx::Matrix& m = viewProjection;
    // The footprint's corners on the patch (texture coordinates run along the
    // patch's sides from corner 0), in clip space.
    float uv[12][2];
    const int corners = FootprintOutline(footprint, uv);
    if (corners == 0) return;
    const TEngineVertex& origin = patch.V[0];
    const float alongUX = patch.V[1].X - origin.X, alongUY = patch.V[1].Y - origin.Y,
                alongUZ = patch.V[1].Z - origin.Z;
    const float alongVX = patch.V[2].X - origin.X, alongVY = patch.V[2].Y - origin.Y,
                alongVZ = patch.V[2].Z - origin.Z;
    ClipPoint outline[12];
    for (int i = 0; i < corners; ++i) {
        const float x = origin.X + uv[i][0] * alongUX + uv[i][1] * alongVX;
        const float y = origin.Y + uv[i][0] * alongUY + uv[i][1] * alongVY;
        const float z = origin.Z + uv[i][0] * alongUZ + uv[i][1] * alongVZ;
        outline[i] = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                      x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                      x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2],
                      x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3]};
    }
    // What lies behind the near plane (z < 0) is never drawn: the outline is
    // cut there, so the rest projects.
    ClipPoint kept[24];
    int count = 0;
    for (int i = 0; i < corners; ++i) {
        const ClipPoint& a = outline[i];
        const ClipPoint& b = outline[(i + 1) % corners];
        if (a.Z >= 0) kept[count++] = a;
        if ((a.Z >= 0) != (b.Z >= 0)) {
            const float t = a.Z / (a.Z - b.Z);
            kept[count++] = {a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y), 0.0f, a.W + t * (b.W - a.W)};
        }
    }
    if (count == 0) return;
    // The outline in texels from the top left, as the map's viewport places them.
    struct Texel {
        float X, Y;
    };
    Texel corner[24];
    float top = INFINITY, bottom = -INFINITY;
    for (int i = 0; i < count; ++i) {
        if (!(kept[i].W > 0)) {
            blocks.set();
            return;
        }
        corner[i] = {(kept[i].X / kept[i].W + 1.0f) * 0.5f * mapWidth,
                     (1.0f - kept[i].Y / kept[i].W) * 0.5f * mapHeight};
        if (!std::isfinite(corner[i].X) || !std::isfinite(corner[i].Y)) {
            blocks.set();
            return;
        }
        top = std::min(top, corner[i].Y);
        bottom = std::max(bottom, corner[i].Y);
    }
    constexpr float Reach = 1.5f;
    const float blockWidth = mapWidth / Grid, blockHeight = mapHeight / Grid;
    const auto block = [](float texel, float size) {
        return static_cast<int>(std::clamp(std::floor(texel / size), 0.0f, Grid - 1.0f));
    };
    if (bottom + Reach < 0 || top - Reach >= mapHeight) return;
    for (int row = block(top - Reach, blockHeight); row <= block(bottom + Reach, blockHeight); ++row) {
        // The outline's span across the rows of texels this row of blocks
        // reads, widened by the reach above and below.
        const float low = static_cast<float>(row) * blockHeight - Reach;
        const float high = static_cast<float>(row + 1) * blockHeight + Reach;
        float left = INFINITY, right = -INFINITY;
        const auto take = [&](float x) {
            left = std::min(left, x);
            right = std::max(right, x);
        };
        for (int i = 0; i < count; ++i) {
            const Texel& a = corner[i];
            const Texel& b = corner[(i + 1) % count];
            if (a.Y >= low && a.Y <= high) take(a.X);
            for (const float edge : {low, high})
                if ((a.Y < edge) != (b.Y < edge)) take(a.X + (edge - a.Y) / (b.Y - a.Y) * (b.X - a.X));
        }
        if (!(left <= right) || right + Reach < 0 || left - Reach >= mapWidth) continue;
        for (int column = block(left - Reach, blockWidth); column <= block(right + Reach, blockWidth);
             ++column)
            blocks.set(static_cast<size_t>(row * Grid + column));
    }
}

// Sets texture and requestedName from a field of lights.txt; quiet says
// whether the warnings are past their limit (or absent).
void LoadLightTexture(const std::string& folder, std::string_view name, const std::string& fileName, int line,
                      TLoadWarnings* warnings, bool quiet, gfx::TexturePtr& texture,
                      std::string& requestedName) {
    texture.reset();
    requestedName.clear();
    // An empty name names the folder itself, which never loads.
    if (name.empty()) return;
    const os::TFolderName found = os::NameInFolder(folder, name);
    if (!found.Cleaned.empty() && !quiet)
        warnings->Add(fileName, line, "texture name " + QuoteField(name) + ": " + found.Cleaned);
    if (!found.Refused.empty()) {
        // Kept as read (up to a control character, within a name's length), so
        // that saving writes it back and it reads back the same.
        requestedName = folder + std::string(os::NameBeforeControl(name).substr(0, os::MaxPathBytes));
        if (!quiet) {
            const bool climbs = found.Refused.find("climbs out") != std::string::npos ||
                                found.Refused.find("absolute") != std::string::npos;
            warnings->Add(fileName, line,
                          "texture " + QuoteField(name) + " is refused: " + found.Refused +
                              (climbs
                                   ? "; save the track again from the editor to bring the texture into its "
                                     "folder"
                                   : ""));
        }
        return;
    }
    requestedName = found.Path;
    texture = TextureManager.GetTexture(requestedName);
    if (!texture && !quiet)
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
    ForgetDepthReads();
    DepthQuery.reset();
    LightMap.reset();
    LightMapSurface.reset();
    Footprints.clear();
    SavedTarget.reset();
    SavedDepth.reset();
}

void TLightList::InitTargets(gfx::Device& device) {
    FreeTargets();
    if (CreatedOrLogged(device.CreateTexture(LightMapSize, LightMapSize, 1, gfx::USAGE_RENDERTARGET,
                                             gfx::Format::X8R8G8B8, gfx::Pool::Default, LightMap),
                        "The light map") &&
        LightMap) {
        if (!CreatedOrLogged(LightMap->GetSurfaceLevel(0, LightMapSurface), "The light map's surface"))
            LightMapSurface.reset();
    }
    device.GetRenderTarget(SavedTarget);
    device.GetDepthStencilSurface(SavedDepth);
}

TLight* TLightList::AddLight() {
    return GetObject(AddObject(std::make_unique<TLight>()));
}

void TLightList::LoadFromFile(const std::string& fileName, TLoadWarnings* warnings) {
    ForgetDepthReads();
    Clear();
    try {
        Read(fileName, warnings);
    } catch (const std::bad_alloc&) {
        Clear();
        if (warnings) warnings->AddSummary(fileName + ": there is not enough memory to read it; no lights");
    }
}

void TLightList::Read(const std::string& fileName, TLoadWarnings* warnings) {
    const std::string folder = os::ExtractFilePath(fileName);
    std::string text, reason;
    if (!ReadTrackFile(fileName, text, reason, warnings)) {
        if (warnings) warnings->Add(fileName + ": cannot be read (" + reason + "); no lights");
        return;
    }
    const os::TFolderListings listings;
    // Past the warnings' limit only the count goes on: no text is built.
    const auto quiet = [&] {
        if (!warnings) return true;
        if (!warnings->Full()) return false;
        warnings->Add(std::string());
        return true;
    };
    TFieldProblems fields;
    int usable = 0;
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);) {
        if (Count() >= MaxTrackLights) {
            if (warnings)
                warnings->AddSummary(fileName, lines.LineNumber(),
                                     "a track has at most " + std::to_string(MaxTrackLights) +
                                         " lights; this record and those after it are skipped");
            break;
        }
        TLight* light = AddLight();
        std::string_view field;
        const auto nextReal = [&](const char* name) {
            TakeField(line, ',', field);
            return fields.Real(field, name, 0);
        };
        light->X = nextReal("x");
        light->Y = nextReal("y");
        light->Z = nextReal("z");
        light->Angle = nextReal("angle");
        TakeField(line, ',', field);
        light->Color = static_cast<uint32_t>(fields.Integer(field, "colour", -1));
        light->ExtentX = nextReal("extent x");
        light->ExtentY = nextReal("extent y");
        light->FlareSize = nextReal("flare size");
        if (fields.Any()) {
            if (!quiet())
                warnings->Add(fileName, lines.LineNumber(),
                              "light " + std::to_string(Count() - 1) + ": " + fields.Text());
            fields.Clear();
        } else {
            ++usable;
        }
        TakeField(line, ',', field);
        LoadLightTexture(folder, field, fileName, lines.LineNumber(), warnings, quiet(), light->LightTexture,
                         light->LightTextureName);
        TakeField(line, ',', field);
        LoadLightTexture(folder, field, fileName, lines.LineNumber(), warnings, quiet(), light->FlareTexture,
                         light->FlareTextureName);
    }
    if (usable == 0 && !text.empty() && warnings)
        warnings->AddSummary(fileName + ": no record reads as a light with its eight numbers");
}

TLightList::Footprint TLightList::FootprintOf(gfx::Device& device, const gfx::TexturePtr& texture) {
    // The whole square: a face the patch's colour alone fills, or one this
    // cannot read.
    constexpr Footprint Square = {1, Diagonal * 2, 1, Diagonal, 0, 0, 0, Diagonal};
    if (!texture) return Square;
    // With mipmaps sampled, the smaller levels reach as far as their texels do.
    uint32_t mipFilter = gfx::TEXF_NONE;
    device.GetTextureStageState(0, gfx::TextureStageState::MipFilter, mipFilter);
    for (const FootprintEntry& entry : Footprints)
        if (entry.Texture == texture && entry.MipFilter == mipFilter) return entry.Reach;
    if (Footprints.size() >= 16) Footprints.erase(Footprints.begin());
    Footprint reach;
    reach.fill(-INFINITY);
    const uint32_t levels = mipFilter == gfx::TEXF_NONE ? 1 : texture->GetLevelCount();
    for (uint32_t level = 0; level < levels; ++level) {
        gfx::SurfaceDesc desc;
        gfx::LockedRect locked;
        if (gfx::Failed(texture->GetLevelDesc(level, desc)) || desc.Width == 0 || desc.Height == 0 ||
            (desc.Format != gfx::Format::A8R8G8B8 && desc.Format != gfx::Format::X8R8G8B8) ||
            gfx::Failed(texture->LockRect(level, locked, nullptr, gfx::LOCK_READONLY)) || !locked.Bits) {
            reach = Square;
            break;
        }
        bool rim = false;
        for (uint32_t y = 0; y < desc.Height && !rim; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.Bits) + size_t{y} * locked.Pitch;
            for (uint32_t x = 0; x < desc.Width; ++x) {
                uint32_t value;
                std::memcpy(&value, row + size_t{x} * 4, 4);
                if ((value & 0x00FFFFFF) == 0) continue;
                // Filtering reads a texel up to one texel from its centre; one
                // on the rim reaches round to the far side when coordinates wrap.
                if (x == 0 || y == 0 || x + 1 == desc.Width || y + 1 == desc.Height) {
                    rim = true;
                    break;
                }
                const float u0 = (static_cast<float>(x) - 0.5f) / static_cast<float>(desc.Width),
                            u1 = (static_cast<float>(x) + 1.5f) / static_cast<float>(desc.Width),
                            v0 = (static_cast<float>(y) - 0.5f) / static_cast<float>(desc.Height),
                            v1 = (static_cast<float>(y) + 1.5f) / static_cast<float>(desc.Height);
                for (int k = 0; k < FootprintSides; ++k) {
                    const float dx = FootprintDirection[k][0], dy = FootprintDirection[k][1];
                    reach[k] = std::max(reach[k], std::max(dx * u0, dx * u1) + std::max(dy * v0, dy * v1));
                }
            }
        }
        texture->UnlockRect(level);
        if (rim) {
            reach = Square;
            break;
        }
    }
    // Rounding in the projection is covered by the 2 texels of the light map's
    // own margin; a little here covers the footprint's.
    for (float& limit : reach) limit += 1.0f / 1024;
    Footprints.push_back({texture, mipFilter, reach});
    return reach;
}

bool TLightList::BlockLit(int column, int row) const {
    assert(column >= 0 && column < LitGridSize && row >= 0 && row < LitGridSize);
    return LitBlocks.test(static_cast<size_t>(row * LitGridSize + column));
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
    LitBlocks.reset();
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
        MarkPatchBlocks(quad, FootprintOf(device, light.LightTexture), viewProjection,
                        static_cast<float>(map.Width), static_cast<float>(map.Height), LitBlocks);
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
    LitRuns.clear();
    FlatRuns.clear();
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
            std::vector<TEngineVertex>& out = sampled ? LitRuns : FlatRuns;
            const TEngineVertex a = corner(x0, y0, color), b = corner(x1, y0, color),
                                c = corner(x0, y1, color);
            out.insert(out.end(), {a, b, c, c, b, corner(x1, y1, color)});
            first = end;
        }
    }
    if (!FlatRuns.empty()) {
        device.SetTexture(0, nullptr);
        device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(FlatRuns.size() / 3),
                               FlatRuns.data(), EngineVertexSize);
    }
    device.SetTexture(0, LightMap);
    if (!LitRuns.empty())
        device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(LitRuns.size() / 3),
                               LitRuns.data(), EngineVertexSize);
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
    Probes.clear();
    if (!SavedDepth) return;
    const gfx::SurfaceDesc depthDesc = SavedDepth->GetDesc();
    if (depthDesc.Width == 0 || depthDesc.Height == 0) return;
    if (ReadFlareDepthLate) {
        CollectLateVerdicts();
    } else {
        LateVerdicts.clear();
        ForgetDepthReads();
    }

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
        const float hiddenFrom = s.z * 65535.0f;
        if (ReadFlareDepthLate) Probes.push_back({&light, i, {{column, row}, s.z}});
        const int8_t late = i < static_cast<int>(LateVerdicts.size()) ? LateVerdicts[static_cast<size_t>(i)]
                                                                      : int8_t{NotTested};
        if (late != NotTested) {
            FlareVerdicts[static_cast<size_t>(i)] = late;
            continue;
        }
        const gfx::Rect pixel{column, row, column + 1, row + 1};
        gfx::LockedRect locked;
        if (gfx::Failed(SavedDepth->LockRect(locked, &pixel, gfx::LOCK_READONLY)) || !locked.Bits) {
            FlareVerdicts.assign(static_cast<size_t>(Count()), NotTested);
            Probes.clear();
            return;
        }
        uint16_t depth;
        std::memcpy(&depth, locked.Bits, sizeof depth);
        SavedDepth->UnlockRect();
        FlareVerdicts[static_cast<size_t>(i)] = hiddenFrom >= static_cast<float>(depth) ? Hidden : Seen;
    }
}

void TLightList::CollectLateVerdicts() {
    LateVerdicts.assign(static_cast<size_t>(Count()), NotTested);
    const size_t count = IssuedProbes.size();
    if (count == 0 || !DepthQuery || QueryDepth != SavedDepth) {
        ForgetDepthReads();
        return;
    }
    QueryHidden.resize(count);
    // Issued a frame ago: the device is long past it, so this hardly waits.
    // Waiting rather than going on without keeps every run's pictures the same.
    if (gfx::Succeeded(DepthQuery->GetData(QueryHidden.data(), static_cast<uint32_t>(count), true))) {
        for (size_t k = 0; k < count; ++k) {
            const FlareProbe& probe = IssuedProbes[k];
            // A light removed since gives no verdict to another one.
            if (Light(probe.Index) != probe.Light) continue;
            LateVerdicts[static_cast<size_t>(probe.Index)] = QueryHidden[k] ? Hidden : Seen;
        }
    }
    ForgetDepthReads();
}

void TLightList::IssueDepthRead(gfx::Device& device) {
    if (Probes.empty() || !SavedDepth) return;
    if (!DepthQuery && gfx::Failed(device.CreateDepthQuery(DepthQuery))) DepthQuery.reset();
    if (!DepthQuery) return;
    // A flare beyond what one query holds is read at once in the next frame.
    const size_t count = std::min<size_t>(Probes.size(), gfx::DepthQuery::MaxProbes);
    QueryProbes.resize(count);
    for (size_t k = 0; k < count; ++k) QueryProbes[k] = Probes[k].Probe;
    // The tests run against the device's depth surface, SavedDepth here (the
    // multiply and the flares draw into the saved targets).
    if (gfx::Failed(DepthQuery->Issue(QueryProbes.data(), static_cast<uint32_t>(count)))) return;
    IssuedProbes.assign(Probes.begin(), Probes.begin() + static_cast<std::ptrdiff_t>(count));
    QueryDepth = SavedDepth;
}

void TLightList::ForgetDepthReads() {
    IssuedProbes.clear();
    QueryDepth.reset();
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
    if (ReadFlareDepthLate) IssueDepthRead(device);
    Probes.clear();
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
