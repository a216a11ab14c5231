// What shows a player the road and the lap on every bundled track: barrier
// sections along every wall line with no gap longer than MaxBarrierGap, the
// start arch and the gate posts at race.txt's gates, painted kerbs and gate
// lines, and every placed object and light standing on the terrain.
#include "tools/contentgen/models.h"
#include "tools/contentgen/scenery.h"
#include "tools/contentgen/trackmarks.h"
#include "tools/contentgen/tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace contentgen;

// Holds one bundled track together with everything the generator makes for it. Track points at the
// element of BundledTracks() rather than holding a copy. Terrain, Objects and Lights are the
// planned results that the tests below inspect.
struct TPlacedTrack {
    const TBundledTrack* Track;
    TTerrainPlan Terrain;
    std::vector<TPlacedObject> Objects;
    std::vector<TPlacedLight> Lights;
};

// Generates all bundled tracks once, the first time any test calls this. A function-local static
// is initialised by an immediately invoked lambda, so later tests in the same process reuse the
// same terrain, objects and lights. The steps run in a fixed order because each consumes the one
// before: the terrain is planned first, objects are placed on that terrain, and lights are placed
// with both the terrain and the objects in hand.
const std::vector<TPlacedTrack>& PlacedTracks() {
    static const std::vector<TPlacedTrack> tracks = [] {
        std::vector<TPlacedTrack> list;
        for (const TBundledTrack& track : BundledTracks()) {
            // Objects and Lights start empty and are filled afterwards, because placing them needs
            // placed.Terrain, which only exists once this line has run.
            TPlacedTrack placed{&track, PlanTerrain(track.Design, track.Style), {}, {}};
            placed.Objects = PlaceObjects(track.Design, placed.Terrain, track.Style);
            placed.Lights = PlaceLights(track.Design, placed.Terrain, placed.Objects, track.Style);
            // Moving the entry avoids copying its terrain plan and object vectors. Track still
            // points into BundledTracks(), not into this list.
            list.push_back(std::move(placed));
        }
        return list;
    }();
    return tracks;
}

// Whether a barrier section covers the point p: p lies beside the section
// (along its length, allowing half the largest gap at each end) and no
// further from its centre across than its setback and a little.
bool Covers(const TPlacedObject& o, const TBarrierModel& model, const TPoint2& p) {
    // The offset from the section's centre to p, rotated into the section's own frame. Turn is its
    // heading, so along is measured down its length and across at right angles to it. For example,
    // with Turn = π/2 an offset of (0, 3) gives along 3 and across 0.
    const double dx = p.X - o.X, dy = p.Y - o.Y;
    const double along = dx * std::cos(o.Turn) + dy * std::sin(o.Turn);
    const double across = -dx * std::sin(o.Turn) + dy * std::cos(o.Turn);
    // Adding half of MaxBarrierGap at each end means two sections that are up to MaxBarrierGap
    // apart still cover the whole stretch between them. The 0.4 across is the slack allowed around
    // the setback.
    return std::fabs(along) <= model.Length / 2 + MaxBarrierGap / 2 &&
           std::fabs(across) <= model.Setback + 0.4;
}

// For each track, a sample every 0.25 along every wall line must be covered by at least one
// barrier section. Each section must also stand at the road's half width plus its own setback from
// the centre line.
TEST(TrackMarks, BarriersLineEveryWallWithoutGaps) {
    for (const TPlacedTrack& t : PlacedTracks()) {
        const TTrackDesign& d = t.Track->Design;
        std::vector<std::pair<const TPlacedObject*, const TBarrierModel*>> barriers;
        for (const TPlacedObject& o : t.Objects)
            if (const TBarrierModel* model = FindBarrierModel(o.Mesh)) barriers.push_back({&o, model});
        // An ASSERT inside the loop ends the whole test, so a track with 50 sections or fewer
        // stops the checks on every track after it.
        ASSERT_GT(barriers.size(), 50u) << t.Track->Name;

        // Lines holds pairs of indices into Vertices. Each pair is one straight wall segment from
        // the first vertex to the second.
        const TWallLayout walls = d.Walls(4.0);
        int uncovered = 0;
        for (const auto& [a, b] : walls.Lines) {
            const TPoint2 &p = walls.Vertices[static_cast<size_t>(a)],
                          &q = walls.Vertices[static_cast<size_t>(b)];
            const double length = std::hypot(q.X - p.X, q.Y - p.Y);
            for (double s = 0; s <= length; s += 0.25) {
                const TPoint2 at{p.X + (q.X - p.X) * s / length, p.Y + (q.Y - p.Y) * s / length};
                bool covered = false;
                // The || short-circuits, so Covers stops being called once one section has
                // matched.
                for (const auto& [o, model] : barriers) covered = covered || Covers(*o, *model, at);
                // Only the first four uncovered samples are reported one by one, which keeps a
                // badly broken track from flooding the log. The count keeps rising past four, so
                // the EXPECT_EQ below still reports the full total.
                if (!covered && ++uncovered < 5)
                    ADD_FAILURE() << t.Track->Name << ": a gap in the barriers at " << at.X << ", " << at.Y;
            }
        }
        EXPECT_EQ(uncovered, 0) << t.Track->Name;

        // Each section stands on a wall line, outside the road.
        for (const auto& [o, model] : barriers) {
            int nearest = 0;
            // The distance from the section's centre to the track's centre line. It must be
            // HalfWidth + Setback within 0.45: a half width of 6 and a setback of 1 give 7, so
            // 6.55 to 7.45 passes.
            const double fromCentre = d.DistanceToCentre(o->X, o->Y, &nearest);
            EXPECT_NEAR(fromCentre, d.HalfWidth + model->Setback, 0.45)
                << t.Track->Name << ": " << o->Mesh << " at " << o->X << ", " << o->Y;
        }
    }
}

// Gate 0 is the start line. It must carry exactly one arch at its midpoint, turned along the gate.
// Every other gate must have a post near each of its ends.
TEST(TrackMarks, TheArchSpansTheStartLineAndPostsMarkEveryOtherGate) {
    for (const TPlacedTrack& t : PlacedTracks()) {
        const auto gates = t.Track->Design.Gates();
        // A start line plus at least two more gates is needed for a lap.
        ASSERT_GE(gates.size(), 3u);
        std::vector<const TPlacedObject*> arches, posts;
        for (const TPlacedObject& o : t.Objects) {
            if (o.Mesh == "startarch.x") arches.push_back(&o);
            if (o.Mesh == "gatepost.x") posts.push_back(&o);
        }
        ASSERT_EQ(arches.size(), 1u) << t.Track->Name;
        const auto& [a, b] = gates[0];
        EXPECT_NEAR(arches[0]->X, (a.X + b.X) / 2, 0.02) << t.Track->Name;
        EXPECT_NEAR(arches[0]->Y, (a.Y + b.Y) / 2, 0.02) << t.Track->Name;
        // The arch's posts stand beyond both gate ends, outside the walls.
        EXPECT_GT(ArchHalfSpan, std::hypot(b.X - a.X, b.Y - a.Y) / 2);
        // The direction from gate end a to gate end b. The arch must turn this way, so an arch
        // reversed by π fails.
        const double across = std::atan2(b.Y - a.Y, b.X - a.X);
        // std::remainder with 2π folds the difference into [-π, π]. A Turn of 2π + 0.005 against a
        // gate direction of 0 therefore counts as 0.005 and passes.
        EXPECT_NEAR(std::remainder(arches[0]->Turn - across, 2 * M_PI), 0, 0.01) << t.Track->Name;

        // Two posts for each gate except the start line. Five gates need 8 posts.
        ASSERT_EQ(posts.size(), 2 * (gates.size() - 1)) << t.Track->Name;
        for (size_t k = 1; k < gates.size(); ++k)
            for (const TPoint2& end : {gates[k].first, gates[k].second}) {
                // The nearest post of any gate counts, not one matched to this end. It must sit
                // GatePostBeyond from the end, within 0.02.
                double nearest = 1e30;
                for (const TPlacedObject* p : posts)
                    nearest = std::min(nearest, std::hypot(p->X - end.X, p->Y - end.Y));
                EXPECT_NEAR(nearest, GatePostBeyond, 0.02) << t.Track->Name << " gate " << k;
            }
    }
}

// Distance from (x, y) to the segment a–b. t is the point's projection onto the segment as a
// fraction of its length, clamped to [0, 1] so that points past either end measure to that end.
// With a = (0,0), b = (4,0) and the point (6,3), t = 1.5 is clamped to 1, and the distance is
// hypot(2, 3) ≈ 3.61.
double SegmentDistance(double x, double y, const TPoint2& a, const TPoint2& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double t = std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - a.X - t * dx, y - a.Y - t * dy);
}

// Reads the vertex colours that the terrain plan painted: kerbs in a band along each road edge, a
// white start/finish line and amber lines at the other gates.
TEST(TrackMarks, KerbsAndGateLinesArePainted) {
    for (const TPlacedTrack& t : PlacedTracks()) {
        const TTrackDesign& d = t.Track->Design;
        // The spacing between vertex rows within a tile. Each tile has Cells + 1 vertices per
        // side, so a TileSize of 10 with 4 cells gives a step of 2.5 and 25 vertices.
        const double step = t.Terrain.TileSize / t.Terrain.Cells;
        // The vertices along the road's edges: orange kerb blocks and white ones.
        int orange = 0, white = 0, edge = 0;
        for (const TTilePlan& tile : t.Terrain.Tiles)
            for (int r = 0; r <= t.Terrain.Cells; ++r)
                for (int c = 0; c <= t.Terrain.Cells; ++c) {
                    // The vertex's world position is the tile's origin (grid index times TileSize)
                    // plus its row and column offset.
                    const double x = tile.GridX * t.Terrain.TileSize + c * step,
                                 y = tile.GridY * t.Terrain.TileSize + r * step;
                    const double fromCentre = d.DistanceToCentre(x, y);
                    // Keeps only vertices whose distance from the centre lies in [HalfWidth − 1.2,
                    // HalfWidth]. With a half width of 6 that band is 4.8 to 6.0.
                    if (std::fabs(fromCentre - (d.HalfWidth - 0.6)) > 0.6) continue;
                    // Colours are stored row by row with Cells + 1 entries per row, matching the
                    // loops above.
                    const uint32_t argb = tile.Colors[static_cast<size_t>(r * (t.Terrain.Cells + 1) + c)];
                    // Splits the ARGB word into its channels. Alpha is ignored.
                    const int R = (argb >> 16) & 255, G = (argb >> 8) & 255, B = argb & 255;
                    ++edge;
                    // A true comparison adds 1, so each counter tallies the edge vertices of its
                    // colour.
                    orange += R > 200 && G > 100 && G < 180 && B < 90;
                    white += R > 220 && G > 220 && B > 220;
                }
        // Each kerb colour must cover more than a fifth of the band. The division is integer
        // division, so with 12 edge vertices each colour needs at least 3.
        EXPECT_GT(orange, edge / 5) << t.Track->Name;
        EXPECT_GT(white, edge / 5) << t.Track->Name;
        // The start/finish line is white across the road, the other gates' lines amber.
        const auto gates = d.Gates();
        int finish = 0, amber = 0;
        for (const TTilePlan& tile : t.Terrain.Tiles)
            for (int r = 0; r <= t.Terrain.Cells; ++r)
                for (int c = 0; c <= t.Terrain.Cells; ++c) {
                    const double x = tile.GridX * t.Terrain.TileSize + c * step,
                                 y = tile.GridY * t.Terrain.TileSize + r * step;
                    // Only vertices at least 2.5 inside the road edge are tested, so kerb paint
                    // near the edges is never checked against gate colours.
                    if (d.DistanceToCentre(x, y) > d.HalfWidth - 2.5) continue;
                    const uint32_t argb = tile.Colors[static_cast<size_t>(r * (t.Terrain.Cells + 1) + c)];
                    const int R = (argb >> 16) & 255, G = (argb >> 8) & 255, B = argb & 255;
                    // A vertex within 0.8 of more than one gate line must satisfy each of those
                    // gates' colour tests.
                    for (size_t k = 0; k < gates.size(); ++k) {
                        if (SegmentDistance(x, y, gates[k].first, gates[k].second) > 0.8) continue;
                        if (k == 0) {
                            EXPECT_TRUE(R > 230 && G > 230 && B > 230)
                                << t.Track->Name << " at " << x << ", " << y;
                            ++finish;
                        } else {
                            // The amber test bounds only red and blue; green is left free.
                            EXPECT_TRUE(R > 170 && B < 120)
                                << t.Track->Name << " gate " << k << " at " << x << ", " << y;
                            ++amber;
                        }
                    }
                }
        // The amber count is a total over all gates, so together the gates need at least as many
        // amber vertices as there are gates.
        EXPECT_GE(finish, 3) << t.Track->Name;
        EXPECT_GE(amber, static_cast<int>(gates.size())) << t.Track->Name;
    }
}

TEST(TrackMarks, EveryObjectAndLightStandsOnTheTerrain) {
    for (const TPlacedTrack& t : PlacedTracks()) {
        // A point is on the terrain if it lies inside any tile's square, edges included.
        const auto onTerrain = [&t](double x, double y) {
            for (const TTilePlan& tile : t.Terrain.Tiles) {
                const double lx = x - tile.GridX * t.Terrain.TileSize,
                             ly = y - tile.GridY * t.Terrain.TileSize;
                if (lx >= 0 && ly >= 0 && lx <= t.Terrain.TileSize && ly <= t.Terrain.TileSize) return true;
            }
            return false;
        };
        for (const TPlacedObject& o : t.Objects) {
            EXPECT_TRUE(onTerrain(o.X, o.Y))
                << t.Track->Name << ": " << o.Mesh << " at " << o.X << ", " << o.Y;
            // The start arch may be up to 0.6 from the ground height at its centre; every other
            // object must be within 0.2.
            EXPECT_NEAR(o.Z, t.Terrain.HeightAt(o.X, o.Y), o.Mesh == "startarch.x" ? 0.6 : 0.2)
                << t.Track->Name << ": " << o.Mesh << " floats or sinks at " << o.X << ", " << o.Y;
        }
        for (const TPlacedLight& l : t.Lights) {
            EXPECT_TRUE(onTerrain(l.X, l.Y)) << t.Track->Name << ": light at " << l.X << ", " << l.Y;
            // Each light must hang more than 1 above the ground beneath it.
            EXPECT_GT(l.Z, t.Terrain.HeightAt(l.X, l.Y) + 1) << t.Track->Name;
        }
    }
}

} // namespace
