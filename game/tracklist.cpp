/*
 * Finds the tracks under the search roots and makes each track's map picture. FindTracks lists
 * each root's folders that hold a terrain.txt, sorts them by name, checks each listed terrain and
 * reads its best lap. TrackThumbnail returns the kept PNG named by the track's hash, or calls
 * DrawTrackMap. DrawTrackMap loads the terrain, fits its extent into the picture through TMapView,
 * shades the ground pixel by pixel, then uses DrawLine to draw the walls, gates and start arrow on
 * top.
 */
#include "game/tracklist.h"

#include "engine/world/e_control.h"
#include "engine/world/e_race.h"
#include "engine/world/e_terrain.h"
#include "game/records.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> TrackRoots() {
    return {os::DataFolder() + "data/tracks", UserDataFolder() + "/tracks"};
}

std::vector<TTrackEntry> FindTracks(const std::vector<std::string>& roots, size_t limit) {
    std::vector<TTrackEntry> tracks;
    for (const std::string& root : roots) {
        std::vector<TTrackEntry> found;
        std::error_code error;
        // An error opening or advancing a root silently ends that root's listing; the next root is
        // still searched.
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            // The cap applies while collecting, before sorting, so a root with more folders than
            // limit keeps whichever ones the directory yields first.
            if (found.size() >= limit) break;
            const fs::path folder = it->path();
            std::error_code code;
            // A terrain.txt that is not a plain file is listed, marked with the reason.
            if (!fs::is_directory(folder, code) || !fs::exists(folder / "terrain.txt", code)) continue;
            TTrackEntry entry;
            entry.Name = folder.filename().string();
            entry.Folder = folder.lexically_normal().string();
            found.push_back(std::move(entry));
        }
        // Each root is sorted on its own, so all of the first root's tracks come before any of the
        // second's.
        std::sort(found.begin(), found.end(),
                  [](const TTrackEntry& a, const TTrackEntry& b) { return a.Name < b.Name; });
        // The total across roots is capped here: with limit 256, a first root of 200 tracks and a
        // second of 100 give all 200, then the first 56 of the second by name. Only appended
        // entries are checked and have their records read.
        for (TTrackEntry& entry : found) {
            if (tracks.size() >= limit) break;
            entry.Problem = TerrainFileProblem(entry.Folder + "/terrain.txt");
            TTrackRecords records;
            std::string problem;
            // A best lap is read only for a track without a problem whose records load; otherwise
            // BestLap stays 0.
            if (entry.Problem.empty() && LoadRecords(RecordsFile(entry.Folder), records, problem))
                entry.BestLap = records.BestLap;
            tracks.push_back(std::move(entry));
        }
    }
    return tracks;
}

std::string ThumbnailFile(const std::string& trackFolder) {
    return RecordsFolder() + "/" + TrackHash(trackFolder) + ".png";
}

namespace {

// Blends each colour channel from a to b by t, clamped to 0..1, and rounds; alpha is always
// opaque. Example: t 0.5 between 0 and 0xFF gives 127.5, rounded to 128.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    const auto channel = [&](int shift) {
        const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(std::lround(x + (y - x) * std::clamp(t, 0.0f, 1.0f))) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// The map's transform from the ground plane to pixels: the terrain's extent
// fitted into the picture with a margin, x to the right and y upward.
struct TMapView {
    float MinX = 0, MinY = 0, Scale = 1, OffsetX = 0, OffsetY = 0;
    uint32_t Height = 0;
    // The y flip puts low ground y near the bottom of the picture. Example: Height 144, OffsetY 26
    // and y equal to MinY give py 118.
    void Pixel(float x, float y, float& px, float& py) const {
        px = OffsetX + (x - MinX) * Scale;
        py = static_cast<float>(Height) - (OffsetY + (y - MinY) * Scale);
    }
};

void DrawLine(gfx::Image& image, const TMapView& view, TVector2D a, TVector2D b, uint32_t color, int width) {
    float x0, y0, x1, y1;
    view.Pixel(a.X, a.Y, x0, y0);
    view.Pixel(b.X, b.Y, x1, y1);
    // There is one step per pixel along the longer axis, capped at 4096, so a line reaching far
    // outside the picture costs bounded time; i runs to steps inclusive, so both ends are drawn.
    const float length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    const int steps = static_cast<int>(std::min(4096.0f, std::ceil(length))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const int cx = static_cast<int>(x0 + (x1 - x0) * t), cy = static_cast<int>(y0 + (y1 - y0) * t);
        // The square brush spans width pixels: width 1 draws only offset 0, width 2 draws -1 and
        // 0, and width 3 draws -1 to 1. Pixels outside the image are skipped.
        for (int dy = -(width / 2); dy <= (width - 1) / 2; ++dy)
            for (int dx = -(width / 2); dx <= (width - 1) / 2; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x >= 0 && y >= 0 && x < static_cast<int>(image.Width) &&
                    y < static_cast<int>(image.Height))
                    image.Pixels[static_cast<size_t>(y) * image.Width + static_cast<size_t>(x)] = color;
            }
    }
}

} // namespace

bool DrawTrackMap(const std::string& trackFolder, gfx::Image& image, std::string& error) {
    const std::string folder = trackFolder + "/";
    TTerrain terrain;
    try {
        terrain.LoadFromFile(folder + "terrain.txt");
    } catch (const ETerrainFileError& e) {
        error = e.what();
        return false;
    }
    // A terrain without tiles would leave the extent infinite, so it is reported as an error.
    if (terrain.Tiles.Count() == 0) {
        error = trackFolder + "/terrain.txt holds no tile of ground";
        return false;
    }
    image.Width = ThumbnailWidth;
    image.Height = ThumbnailHeight;
    image.HasAlpha = false;
    // Pixels where no ground is found keep this background colour.
    image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0xFF202028);

    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY, minZ = INFINITY,
          maxZ = -INFINITY;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile& tile = *terrain.Tiles.Tile(i);
        minX = std::min(minX, tile.OriginX);
        minY = std::min(minY, tile.OriginY);
        maxX = std::max(maxX, tile.OriginX + tile.SizeX);
        maxY = std::max(maxY, tile.OriginY + tile.SizeY);
        minZ = std::min(minZ, tile.MinZ);
        maxZ = std::max(maxZ, tile.MaxZ);
    }
    // A zero or negative extent would make Scale infinite or negative, so the background-only
    // picture is returned as drawn.
    if (!(maxX > minX && maxY > minY)) return true;
    const float margin = 4;
    TMapView view;
    view.MinX = minX;
    view.MinY = minY;
    view.Height = image.Height;
    // The smaller of the two fits keeps the map's proportions with at least the 4-pixel margin,
    // and the leftover space is split evenly. Example: 200 by 100 units gives Scale min(184/200,
    // 136/100) = 0.92, OffsetX 4 and OffsetY 26.
    view.Scale = std::min((static_cast<float>(image.Width) - 2 * margin) / (maxX - minX),
                          (static_cast<float>(image.Height) - 2 * margin) / (maxY - minY));
    view.OffsetX = (static_cast<float>(image.Width) - (maxX - minX) * view.Scale) / 2;
    view.OffsetY = (static_cast<float>(image.Height) - (maxY - minY) * view.Scale) / 2;

    // The ground: green low, brown high, lit from the upper left by its slope.
    const float span = maxZ > minZ ? maxZ - minZ : 1;
    for (uint32_t py = 0; py < image.Height; ++py)
        for (uint32_t px = 0; px < image.Width; ++px) {
            // These lines invert TMapView::Pixel at each pixel's centre; where HeightAt finds no
            // ground, the pixel keeps the background.
            const float x = minX + (static_cast<float>(px) + 0.5f - view.OffsetX) / view.Scale;
            const float y = minY + (static_cast<float>(image.Height - py) - 0.5f - view.OffsetY) / view.Scale;
            TVector3D normal{0, 0, 1};
            float height = 0;
            if (!terrain.HeightAt(normal, height, x, y)) continue;
            // A flat normal gives 0.75; Mix clamps its factor to 1, so any light above 1 shows the
            // ground colour as it is.
            const float light = std::clamp(0.75f + 0.6f * (-normal.X * 0.6f + normal.Y * 0.6f), 0.3f, 1.2f);
            // The ground goes from green at the lowest tile minimum to brown at the highest tile
            // maximum; span 1 avoids dividing by zero on flat ground.
            const uint32_t ground = Mix(0xFF4C7A3A, 0xFFA08458, (height - minZ) / span);
            image.Pixels[static_cast<size_t>(py) * image.Width + px] = Mix(0xFF000000, ground, light);
        }

    TControlLayer walls;
    walls.LoadFromFiles(folder + "vertices.txt", folder + "lines.txt");
    if (walls.Lines)
        for (int i = 0; i < walls.Lines->Count(); ++i) {
            const TLine& line = *walls.Lines->Line(i);
            // Lines missing either vertex are skipped.
            if (line.V1 && line.V2)
                DrawLine(image, view, line.V1->Position, line.V2->Position, 0xFF1A1A1A, 2);
        }
    TRaceLayout race;
    race.LoadFromFile(folder + "race.txt");
    // The first gate is drawn white and 3 pixels wide; the others are yellow and 1 pixel wide.
    for (size_t i = 0; i < race.Gates.size(); ++i)
        DrawLine(image, view, race.Gates[i].A, race.Gates[i].B, i == 0 ? 0xFFFFFFFF : 0xFFFFE040,
                 i == 0 ? 3 : 1);
    if (race.HasStart) {
        // 12 / Scale world units come back as a 12-pixel arrow along the start heading, whatever
        // the terrain's size.
        const TVector2D tip{race.Start.X + 12 / view.Scale * std::cos(race.StartHeading),
                            race.Start.Y + 12 / view.Scale * std::sin(race.StartHeading)};
        DrawLine(image, view, race.Start, tip, 0xFFFF3030, 3);
    }
    return true;
}

bool TrackThumbnail(const std::string& trackFolder, gfx::Image& image, std::string& error) {
    const std::string file = ThumbnailFile(trackFolder);
    // A kept picture of another size is not used; the map is drawn again and the file overwritten.
    if (gfx::LoadImageFile(file, image) && image.Width == ThumbnailWidth && image.Height == ThumbnailHeight)
        return true;
    if (!DrawTrackMap(trackFolder, image, error)) return false;
    std::error_code code;
    // Errors creating the folder are ignored; the drawn picture is returned whether or not it is
    // kept.
    fs::create_directories(RecordsFolder(), code);
    gfx::WriteImageFile(file, image); // a picture that cannot be kept is drawn again next time
    return true;
}
