#include "tools/contentgen/content.h"

#include "engine/core/dx8gfx.h"
#include "engine/core/e_video.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"
#include "tools/contentgen/car.h"
#include "tools/contentgen/icons.h"
#include "tools/contentgen/models.h"
#include "tools/contentgen/pictures.h"
#include "tools/contentgen/scenery.h"
#include "tools/contentgen/track.h"
#include "tools/contentgen/trackfiles.h"

#include <filesystem>
#include <functional>
#include <system_error>

namespace contentgen {
namespace {

// A device that keeps everything in memory, made current for the engine's
// texture cache and buffers while the track files are formatted.
class TMemoryDevice {
public:
    TMemoryDevice() {
        if (GetDevice()) return; // someone else's device is current
        const gfx::Backend before = gfx::GetBackend();
        gfx::SetBackend(gfx::Backend::Recording);
        TD3D8* made = nullptr;
        try {
            made = &D3D8Instance();
        } catch (const ED3D8Error&) {
        }
        gfx::SetBackend(before);
        if (!made) return;
        TD3D8& d3d = *made;
        gfx::PresentParameters params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.Windowed = true;
        Owned = d3d.Direct3D && gfx::Succeeded(d3d.Direct3D->CreateDevice(
                                    0, gfx::DevType::Hal, nullptr, gfx::CREATE_SOFTWARE_VERTEXPROCESSING,
                                    params, d3d.Device));
    }
    ~TMemoryDevice() {
        if (Owned) FreeD3D8Instance();
    }
    TMemoryDevice(const TMemoryDevice&) = delete;
    TMemoryDevice& operator=(const TMemoryDevice&) = delete;

private:
    bool Owned = false;
};

} // namespace

bool WriteContent(const std::string& root, std::vector<std::string>& written, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::absolute(root, ec);
    const std::string data = (base / "data").string(), objects = data + "/objects", car = data + "/cars/toy",
                      track = data + "/tracks/test2";
    for (const std::string& folder : {objects, car, track}) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + folder + ": " + ec.message();
            return false;
        }
    }
    const auto relative = [&base](const std::string& path) {
        return fs::path(path).lexically_relative(base).string();
    };
    const auto picture = [&](const std::string& path, const std::function<TCanvas()>& make) {
        if (!make().Save(path)) {
            error = "cannot write " + path;
            return false;
        }
        written.push_back(relative(path));
        return true;
    };
    const auto text = [&](const std::string& path, const std::string& content) {
        if (!WriteTextFile(path, content)) {
            error = "cannot write " + path;
            return false;
        }
        written.push_back(relative(path));
        return true;
    };

    const std::pair<std::string, TCanvas (*)()> pictures[] = {
        {data + "/splash.jpg", MakeSplash},
        {data + "/exlnzflar1.tga", MakeSnowFlake},
        {data + "/exlnzflar5.tga", MakeHeadlightFlare},
        {data + "/exsmokepuf01.tga", MakeSmokePuff},
        {data + "/dir_light.bmp", MakeHeadlightPatch},
        {objects + "/" + BarkTextureName, MakeBarkTexture},
        {objects + "/" + NeedlesTextureName, MakeNeedlesTexture},
        {objects + "/" + StoneTextureName, MakeStoneTexture},
        {objects + "/" + LogTextureName, MakeLogTexture},
        {objects + "/" + RoofTextureName, MakeRoofTexture},
        {objects + "/" + PlankTextureName, MakePlankTexture},
        {objects + "/" + TyreTextureName, MakeTyreTexture},
        {track + "/" + SnowTileName, MakeSnowTexture},
        {track + "/" + GrassTileName, MakeFrozenGrassTexture},
        {track + "/" + RockTileName, MakeRockTexture},
        {track + "/" + LampPatchName, MakeLampPatch},
        {track + "/" + LampFlareName, MakeLampFlare},
    };
    for (const auto& [path, make] : pictures)
        if (!picture(path, make)) return false;

    for (const int size : IconSizes) {
        const std::string apps =
            data + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        fs::create_directories(apps, ec);
        if (ec) {
            error = "cannot make the folder " + apps + ": " + ec.message();
            return false;
        }
        if (!picture(apps + "/cinderpike.png", [size] { return MakeGameIcon(size); }) ||
            !picture(apps + "/trackedit.png", [size] { return MakeEditorIcon(size); }))
            return false;
    }

    for (const TNamedModel& model : MakeObjectModels())
        if (!text(objects + "/" + model.FileName, model.Model.Text())) return false;

    if (!WriteCar(car, error)) return false;
    for (const char* name : {"mesh.x", "envmap.jpg", "shadow.bmp", "params.txt"})
        written.push_back(relative(car + "/" + name));

    const TTrackDesign design = TTrackDesign::Test2();
    const TTerrainPlan terrain = PlanTerrain(design);
    const std::vector<TPlacedObject> placed = PlaceObjects(design, terrain);
    const std::vector<TPlacedLight> lights = PlaceLights(design, terrain, placed);
    TTrackFiles files;
    {
        // The caches get back to what they held, so a host program (a test)
        // keeps no textures or models of a memory-only device.
        const int textures = TextureManager.Count(), meshes = MeshManager.Count();
        TMemoryDevice device;
        const bool formatted = FormatTrack(track, objects, design, terrain, placed, lights, files, error);
        while (TextureManager.Count() > textures) TextureManager.Delete(TextureManager.Count() - 1);
        while (MeshManager.Count() > meshes) MeshManager.Delete(MeshManager.Count() - 1);
        if (!formatted) return false;
    }
    return text(track + "/terrain.txt", files.Terrain) && text(track + "/vertices.txt", files.Vertices) &&
           text(track + "/lines.txt", files.Lines) && text(track + "/objects.txt", files.Objects) &&
           text(track + "/lights.txt", files.Lights);
}

} // namespace contentgen
