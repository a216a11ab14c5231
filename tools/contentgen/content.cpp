/*
 * Builds the game's default data tree below root/data and lists each written file, relative to
 * root, in written. The fixed folders are made first; icon and track folders are made as their
 * loops reach them. The picture and text helpers share one pattern: write, set error and return
 * false on failure, otherwise record the relative path. Pictures, icons, sounds, object models,
 * the car and then each bundled track are written in that order, and the first failure ends the
 * run, with the files already written kept in written. Each track's files are formatted on the
 * current graphics device, or a memory-only one opened for the purpose, and the texture and mesh
 * caches are trimmed back afterwards.
 */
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
#include "tools/contentgen/sounds.h"
#include "tools/contentgen/track.h"
#include "tools/contentgen/trackfiles.h"
#include "tools/contentgen/tracks.h"

#include "platform/audio/wav.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace contentgen {

bool WriteContent(const std::string& root, std::vector<std::string>& written, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The base is made absolute so that every path built from it shares its prefix, which is what
    // lexically_relative needs in order to strip it.
    const fs::path base = fs::absolute(root, ec);
    const std::string data = (base / "data").string(), objects = data + "/objects", car = data + "/cars/toy",
                      sounds = data + "/sounds";
    // create_directories also makes data and data/cars on the way, so these three calls are enough
    // for every fixed folder.
    for (const std::string& folder : {objects, car, sounds}) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + folder + ": " + ec.message();
            return false;
        }
    }
    // With base /home/u/out, the path /home/u/out/data/splash.jpg becomes data/splash.jpg.
    const auto relative = [&base](const std::string& path) {
        return fs::path(path).lexically_relative(base).string();
    };
    // Taking a std::function lets the table's plain function pointers and the icon loop's
    // capturing lambdas share this helper; the canvas is made only when the file is about to be
    // saved.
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

    // The texture names come from models.h, the same constants the model materials reference, so
    // each saved picture matches the name a model asks for.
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
    };
    for (const auto& [path, make] : pictures)
        if (!picture(path, make)) return false;

    // Each size gets its own folder, for example data/icons/hicolor/16x16/apps, holding both
    // programs' icons; size is captured by value in the drawing lambdas.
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

    for (const TNamedSound& sound : GameSounds()) {
        const std::string path = sounds + "/" + sound.FileName;
        std::string why;
        // The WAV writer reports its own reason, which is appended after the path.
        if (!audio::WriteWavFile(path, sound.Make(), why)) {
            error = "cannot write " + path + ": " + why;
            return false;
        }
        written.push_back(relative(path));
    }

    for (const TNamedModel& model : MakeObjectModels())
        if (!text(objects + "/" + model.FileName, model.Model.Text())) return false;

    // WriteCar writes the four files itself; they are only listed after it succeeds, and these
    // names must match what it writes.
    if (!WriteCar(car, error)) return false;
    for (const char* name : {"mesh.x", "envmap.jpg", "shadow.bmp", "params.txt"})
        written.push_back(relative(car + "/" + name));

    for (const TBundledTrack& bundled : BundledTracks()) {
        // Every bundled track gets its own folder, and the five tile pictures are written again
        // into each one.
        const std::string track = data + "/tracks/" + bundled.Name;
        fs::create_directories(track, ec);
        if (ec) {
            error = "cannot make the folder " + track + ": " + ec.message();
            return false;
        }
        const std::pair<std::string, TCanvas (*)()> tiles[] = {
            {track + "/" + SnowTileName, MakeSnowTexture},
            {track + "/" + GrassTileName, MakeFrozenGrassTexture},
            {track + "/" + RockTileName, MakeRockTexture},
            {track + "/" + LampPatchName, MakeLampPatch},
            {track + "/" + LampFlareName, MakeLampFlare},
        };
        for (const auto& [path, make] : tiles)
            if (!picture(path, make)) return false;
        const TTrackDesign& design = bundled.Design;
        // The order matters: objects are placed on the planned terrain, and lights are placed
        // knowing both the terrain and the objects.
        const TTerrainPlan terrain = PlanTerrain(design, bundled.Style);
        const std::vector<TPlacedObject> placed = PlaceObjects(design, terrain, bundled.Style);
        const std::vector<TPlacedLight> lights = PlaceLights(design, terrain, placed, bundled.Style);
        TTrackFiles files;
        {
            // The caches get back to what they held, so a host program (a test)
            // keeps no textures or models of a memory-only device.
            const int textures = TextureManager.Count(), meshes = MeshManager.Count();
            // A memory-only device for the cache's textures and the meshes' buffers
            // while the track files are formatted, unless the host has a device.
            std::optional<TRecordingDeviceScope> device;
            if (!GetDevice()) device.emplace();
            // The result is held rather than returned at once so the caches are trimmed on failure
            // too; deleting from the last index keeps the entries that were there before at their
            // indices.
            const bool formatted = FormatTrack(track, objects, design, terrain, placed, lights, files, error);
            while (TextureManager.Count() > textures) TextureManager.Delete(TextureManager.Count() - 1);
            while (MeshManager.Count() > meshes) MeshManager.Delete(MeshManager.Count() - 1);
            if (!formatted) return false;
        }
        // The || chain stops at the first file that fails, so later files are not attempted.
        if (!text(track + "/terrain.txt", files.Terrain) || !text(track + "/vertices.txt", files.Vertices) ||
            !text(track + "/lines.txt", files.Lines) || !text(track + "/objects.txt", files.Objects) ||
            !text(track + "/lights.txt", files.Lights) || !text(track + "/race.txt", files.Race))
            return false;
    }
    return true;
}

} // namespace contentgen
