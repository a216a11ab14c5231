/*
 * Plans the ground, objects and lights of a track from a TTrackDesign and a TTrackStyle.
 * PlanTerrain samples each vertex of a grid of tiles. Height comes from a swell plus hills and a
 * rising border that apply only away from the road, and colour from snow, road, kerbs and painted
 * lines. Each tile's texture depends on how near it comes to the road. PlaceObjects reads heights
 * back through HeightAt, so it needs the finished plan. PlaceLights needs the placed objects,
 * since lamps follow the lamp posts and glows keep clear of everything placed.
 */
#include "tools/contentgen/scenery.h"

#include "tools/contentgen/canvas.h"
#include "tools/contentgen/models.h"
#include "tools/contentgen/noise.h"
#include "tools/contentgen/trackmarks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace contentgen {

const char* const SnowTileName = "snow.bmp";
const char* const GrassTileName = "frozen_grass.bmp";
const char* const RockTileName = "rock.bmp";
const char* const LampPatchName = "lamp_light.bmp";
const char* const LampFlareName = "lamp_flare.tga";

namespace {

constexpr double Pi = std::numbers::pi;
// The playing area; the ground climbs outside it.
constexpr double AreaX0 = 0, AreaX1 = 200, AreaY0 = 0, AreaY1 = 210;
// Tile grid: columns -1 .. 10 and rows -1 .. 11 of 20-unit tiles.
constexpr int GridX0 = -1, GridX1 = 10, GridY0 = -1, GridY1 = 11;
// The start line lies across the start straight this far behind the start.
constexpr double StartLineX = StartX - 6;

double OutsideArea(double x, double y) {
    // Zero inside the playing area; otherwise the distance to its rectangle. A point at (210, 220)
    // is 10 out in both x and y, which gives 14.14.
    const double dx = std::max({AreaX0 - x, 0.0, x - AreaX1});
    const double dy = std::max({AreaY0 - y, 0.0, y - AreaY1});
    return std::hypot(dx, dy);
}

double Height(const TTrackDesign& design, const TTrackStyle& style, double x, double y, double roadDistance) {
    // The swell, at most ±1.1, applies everywhere, road included. Hills and the border rise only
    // as offRoad does, between 4 and 16 units beyond the road edge.
    const double swell = 0.6 * std::sin(x * 0.035 + 0.4) + 0.5 * std::cos(y * 0.03);
    const double offRoad = SmoothStep(design.HalfWidth + 4, design.HalfWidth + 16, roadDistance);
    const double hills = style.Hills * std::pow(FractalNoise(x / 40, y / 40, style.HillSeed, 4), 1.5);
    const double border = 12 * SmoothStep(0, 24, OutsideArea(x, y));
    return swell + offRoad * (hills + border);
}

uint32_t Argb(const TColor& c) {
    // Channels are clamped, rounded to 0..255 and packed as opaque ARGB: Rgb(1, 0.5, 0) becomes
    // 0xFFFF8000.
    const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(Clamp01(v) * 255)); };
    return 0xFF000000u | byte(c.R) << 16 | byte(c.G) << 8 | byte(c.B);
}

// Distance from (x, y) to the segment a-b.
double SegmentDistance(double x, double y, const TPoint2& a, const TPoint2& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y, len2 = dx * dx + dy * dy;
    // t projects the point onto the segment and is clamped to its ends; a zero-length segment
    // measures to a.
    const double t = len2 > 0 ? std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(x - a.X - t * dx, y - a.Y - t * dy);
}

// along: the distance along the centreline of the nearest road point.
uint32_t GroundColor(const TTrackDesign& design, const std::vector<std::pair<TPoint2, TPoint2>>& gates,
                     double x, double y, double roadDistance, double along) {
    const double grain = FractalNoise(x / 6, y / 6, 311, 3);
    const TColor snow = Scale(Rgb(0.95, 0.97, 1.0), 0.9 + 0.1 * grain);
    TColor road = Scale(Rgb(0.50, 0.53, 0.60), 0.92 + 0.16 * grain);
    // Gaussians 1.3 wide at 3.2 from the centre, one on each side, darken the road by up to 18%.
    const double wheelTracks = std::exp(-std::pow((roadDistance - 3.2) / 1.3, 2));
    road = Scale(road, 1 - 0.18 * wheelTracks);
    if (std::fabs(x - StartLineX) < 1.1 && std::fabs(y - StartY) < design.HalfWidth)
        road = Rgb(0.78, 0.14, 0.12);
    // Painted lines across the road at the gates: white at the start/finish,
    // amber at the others.
    for (size_t k = 0; k < gates.size(); ++k)
        if (SegmentDistance(x, y, gates[k].first, gates[k].second) < (k == 0 ? 1.2 : 0.9))
            road = Mix(road, k == 0 ? Rgb(0.98, 0.98, 0.98) : Rgb(0.95, 0.72, 0.2), k == 0 ? 1.0 : 0.75);
    // Kerbs along both edges, orange and white blocks eight units long
    // (orange, not red: the toy car is the one red thing on the road).
    const double hw = design.HalfWidth;
    // kerb rises between hw - 2 and hw - 1.4 from the centre and falls between hw + 0.2 and hw +
    // 0.8, a band straddling the road edge.
    const double kerb =
        SmoothStep(hw - 2.0, hw - 1.4, roadDistance) * (1 - SmoothStep(hw + 0.2, hw + 0.8, roadDistance));
    // Blocks switch every 8 units of along: 0 to 8 is orange, 8 to 16 white.
    const bool orange = static_cast<long>(std::floor(along / 8)) % 2 == 0;
    road = Mix(road, orange ? Rgb(0.95, 0.55, 0.1) : Rgb(0.97, 0.97, 0.97), kerb);
    // roadness is 1 inside hw - 1.2 and 0 beyond hw + 0.6. Adding kerb keeps the kerb opaque where
    // the road fades, and the min caps the sum at 1.
    const double roadness = SmoothStep(hw + 0.6, hw - 1.2, roadDistance) + kerb;
    return Argb(Mix(snow, road, std::min(1.0, roadness)));
}

double Round2(double v) {
    return std::round(v * 100) / 100;
}

bool InArea(double x, double y, double margin) {
    return x > AreaX0 - margin && x < AreaX1 + margin && y > AreaY0 - margin && y < AreaY1 + margin;
}

double ClosestObject(const std::vector<TPlacedObject>& objects, double x, double y) {
    // With no objects the result is 1e30, so every minimum-distance test passes.
    double best = 1e30;
    for (const TPlacedObject& o : objects) best = std::min(best, std::hypot(o.X - x, o.Y - y));
    return best;
}

} // namespace

double TTerrainPlan::HeightAt(double x, double y) const {
    // Tiles are tried in order, and the first whose square holds the point answers, so a point on
    // a shared edge goes to the earlier tile; a point outside every tile gets 0.
    for (const TTilePlan& tile : Tiles) {
        const double lx = x - tile.GridX * TileSize, ly = y - tile.GridY * TileSize;
        if (lx < 0 || ly < 0 || lx > TileSize || ly > TileSize) continue;
        const double gx = lx / TileSize * Cells, gy = ly / TileSize * Cells;
        // The min keeps a point on the far edge (lx equal to TileSize) in the last cell with fx =
        // 1, instead of indexing past the row.
        const int ix = std::min(Cells - 1, static_cast<int>(gx)),
                  iy = std::min(Cells - 1, static_cast<int>(gy));
        const double fx = gx - ix, fy = gy - iy;
        // Heights are row-major, Cells + 1 vertices per row, with rows running along y.
        const auto h = [&](int r, int c) { return static_cast<double>(tile.Heights[r * (Cells + 1) + c]); };
        return Lerp(Lerp(h(iy, ix), h(iy, ix + 1), fx), Lerp(h(iy + 1, ix), h(iy + 1, ix + 1), fx), fy);
    }
    return 0;
}

TTerrainPlan PlanTerrain(const TTrackDesign& design, const TTrackStyle& style) {
    TTerrainPlan plan;
    const int verts = plan.Cells + 1;
    const double step = plan.TileSize / plan.Cells;
    const auto gates = design.Gates();
    // Tiles are pushed row by row, which is the order HeightAt searches them.
    for (int gy = GridY0; gy <= GridY1; ++gy)
        for (int gx = GridX0; gx <= GridX1; ++gx) {
            TTilePlan tile;
            tile.GridX = gx;
            tile.GridY = gy;
            double nearestRoad = 1e30;
            for (int r = 0; r < verts; ++r)
                for (int c = 0; c < verts; ++c) {
                    // Both tiles sample a shared edge at the same world positions, so neighbouring
                    // heights and colours match.
                    const double x = gx * plan.TileSize + c * step, y = gy * plan.TileSize + r * step;
                    int nearest = 0;
                    const double d = design.DistanceToCentre(x, y, &nearest);
                    nearestRoad = std::min(nearestRoad, d);
                    tile.Heights.push_back(static_cast<float>(Round2(Height(design, style, x, y, d))));
                    // The kerb pattern uses the lap distance of the nearest centreline sample, so
                    // the blocks follow the lap.
                    tile.Colors.push_back(GroundColor(design, gates, x, y, d,
                                                      design.Samples[static_cast<size_t>(nearest)].Distance));
                }
            const double cx = (gx + 0.5) * plan.TileSize, cy = (gy + 0.5) * plan.TileSize;
            // A tile gets snow if any vertex is within 3 of the road edge, rock if its centre lies
            // outside the area, and grass otherwise.
            if (nearestRoad < design.HalfWidth + 3)
                tile.Texture = SnowTileName;
            else if (!InArea(cx, cy, 0))
                tile.Texture = RockTileName;
            else
                tile.Texture = GrassTileName;
            plan.Tiles.push_back(std::move(tile));
        }
    return plan;
}

std::vector<TPlacedObject> PlaceObjects(const TTrackDesign& design, const TTerrainPlan& terrain,
                                        const TTrackStyle& style) {
    std::vector<TPlacedObject> objects;
    const double hw = design.HalfWidth;
    const auto place = [&](const std::string& mesh, double x, double y, double turn) {
        // Each object stands 0.1 below the ground at its point, rounded to hundredths.
        objects.push_back({mesh, x, y, Round2(terrain.HeightAt(x, y) - 0.1), turn});
    };

    // Lamp posts every 50 units, alternating sides, outside the walls.
    int side = 1;
    // Starts 20 along the lap and stops 10 before its end, flipping side after each post.
    for (double s = 20; s < design.Length - 10; s += style.LampSpacing, side = -side) {
        const TCentreSample c = design.At(s);
        const double nx = -std::sin(c.Heading) * side, ny = std::cos(c.Heading) * side;
        const double x = c.X + nx * (hw + style.LampSetback), y = c.Y + ny * (hw + style.LampSetback);
        // A post is kept only if it is at least 2 beyond the road edge (another stretch of road
        // may pass nearby) and within 5 of the area.
        if (design.DistanceToCentre(x, y) >= hw + 2 && InArea(x, y, 5)) place("lamppost.x", x, y, c.Heading);
    }

    // Two cabins in the most open spots left and right of the middle.
    for (int half = 0; half < (style.Cabins ? 2 : 0); ++half) {
        // Each half searches a 4-unit grid for the point farthest from the road centre that is
        // more than 12 from every object so far, including the first cabin. The cabin takes the
        // heading of the nearest sample.
        double bestScore = 0, bx = 0, by = 0, turn = 0;
        for (double y = 15; y <= 195; y += 4)
            for (double x = half == 0 ? 15 : 100; x <= (half == 0 ? 100 : 185); x += 4) {
                int nearest = 0;
                const double d = design.DistanceToCentre(x, y, &nearest);
                if (d > bestScore && ClosestObject(objects, x, y) > 12) {
                    bestScore = d;
                    bx = x;
                    by = y;
                    turn = design.Samples[static_cast<size_t>(nearest)].Heading;
                }
            }
        // Without a spot at least hw + 9 from the centre, that half gets no cabin.
        if (bestScore >= hw + 9) place("cabin.x", bx, by, turn);
    }

    // Pines and rocks scattered off the road.
    TRandom rng(style.Seed);
    int pines = 0, rocks = 0;
    const int pineCount = style.Pines, rockCount = style.Rocks;
    // Attempts are capped at the larger of 6000 and 40 per requested object, so a crowded track
    // ends with fewer objects.
    for (int attempt = 0;
         attempt < std::max(6000, 40 * (pineCount + rockCount)) && (pines < pineCount || rocks < rockCount);
         ++attempt) {
        // Two thirds of the candidates line the road, where the camera looks.
        double x = rng.Range(-15, 215), y = rng.Range(-15, 225);
        // Every third attempt keeps the uniform point. The others move it 5 to 22 beyond the road
        // edge, on a random side of a random centreline sample.
        if (attempt % 3 != 0) {
            const TCentreSample c = design.At(rng.Range(0, design.Length));
            const double off = (rng.Uniform() < 0.5 ? -1 : 1) * rng.Range(hw + 5, hw + 22);
            x = c.X - std::sin(c.Heading) * off;
            y = c.Y + std::cos(c.Heading) * off;
        }
        // All of an attempt's draws come before the skip tests. The rock draw happens only while
        // rocks are still wanted.
        const bool rock = rocks < rockCount && rng.Uniform() < 0.2;
        const bool small = rng.Uniform() < 0.4;
        const double turn = rng.Range(0, 2 * Pi);
        // Once the pines are done, a candidate that came up as a pine is dropped, so later
        // attempts add only rocks.
        if (!rock && pines >= pineCount) continue;
        const double clearance = rock ? hw + 4 : (small ? hw + 4.5 : hw + 6);
        if (design.DistanceToCentre(x, y) < clearance) continue;
        double room = 1e30;
        for (const TPlacedObject& o : objects) {
            // Cabins need 10 of room and everything else 5; room goes negative when the point is
            // too close to any object.
            const double need = o.Mesh == "cabin.x" ? 10 : 5;
            room = std::min(room, std::hypot(o.X - x, o.Y - y) - need);
        }
        if (room < 0) continue;
        place(rock ? "rock.x" : (small ? "pine_small.x" : "pine.x"), x, y, turn);
        (rock ? rocks : pines) += 1;
    }

    // Barriers along the walls and the gates' arch and posts, placed last:
    // they stand clear of everything above.
    for (const std::vector<TPlacedObject>& marks :
         {PlaceBarriers(design, terrain, style.Barrier), PlaceGateMarkers(design, terrain)})
        objects.insert(objects.end(), marks.begin(), marks.end());
    return objects;
}

std::vector<TPlacedLight> PlaceLights(const TTrackDesign& design, const TTerrainPlan& terrain,
                                      const std::vector<TPlacedObject>& objects, const TTrackStyle& style) {
    std::vector<TPlacedLight> lights;
    int lamp = 0;
    for (const TPlacedObject& o : objects) {
        if (o.Mesh != "lamppost.x") continue;
        // Lamps alternate between two warm colours, in the order the posts were placed.
        const uint32_t warm = lamp++ % 2 == 0 ? 0xFFFFB050u : 0xFFFFD090u;
        lights.push_back(
            {o.X, o.Y, Round2(o.Z + LampFlareHeight), 0, warm, 30, 30, 60, LampPatchName, LampFlareName});
    }
    // Coloured glows beside the road: at a quarter, half, two thirds and near
    // the end of the lap, on the outside.
    const struct {
        double Fraction;
        uint32_t Color;
    } glows[] = {{0.12, 0xFF3050FFu},
                 {0.3, 0xFF30E0FFu},
                 {0.55, 0xFFFF30C0u},
                 {0.8, 0xFF30FF70u},
                 {0.93, 0xFFB040FFu}};
    for (const auto& glow : glows) {
        if (!style.Glows) break;
        // The glow point is hw + 4 from the centre, tried first on one side and then the other.
        // The first side at least hw + 3 from the road centre and 3 from every object gets the
        // light, and the break skips the other side.
        const TCentreSample c = design.At(glow.Fraction * design.Length);
        for (double side : {-1.0, 1.0}) {
            const double off = design.HalfWidth + 4;
            const double x = c.X - std::sin(c.Heading) * side * off,
                         y = c.Y + std::cos(c.Heading) * side * off;
            if (design.DistanceToCentre(x, y) < design.HalfWidth + 3 || ClosestObject(objects, x, y) < 3)
                continue;
            // Glow lights float 2.5 above the ground.
            lights.push_back({Round2(x), Round2(y), Round2(terrain.HeightAt(x, y) + 2.5), 0, glow.Color, 34,
                              34, 45, LampPatchName, LampFlareName});
            break;
        }
    }
    for (TPlacedLight& l : lights) {
        // This rounding covers the lamp lights, whose positions are copied from the objects
        // without rounding.
        l.X = Round2(l.X);
        l.Y = Round2(l.Y);
    }
    return lights;
}

} // namespace contentgen
