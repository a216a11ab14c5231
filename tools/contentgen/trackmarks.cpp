/*
 * Places the scenery that marks the road and the lap: barrier sections along both wall loops and
 * markers at the race gates. PlaceBarriers rebuilds the walls at the spacing the track files use,
 * splits the vertices into the right and the left loop, and walks each as a TLoop, choosing per
 * section between the requested model and tyre stacks by how much the loop turns ahead.
 * PlaceGateMarkers sets an arch over the first gate and two posts for each other gate. Positions,
 * heights and headings are rounded to two decimals, and heights sit 0.1 below the terrain.
 */
#include "tools/contentgen/trackmarks.h"

#include "tools/contentgen/models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace contentgen {
namespace {

constexpr double Pi = std::numbers::pi;
// The wall spacing the track files are written with.
constexpr double WallSpacing = 4.0;

const TBarrierModel BarrierModels[] = {
    {"fence.x", FenceLength, 0.2},
    {"snowbank.x", SnowBankLength, 0.9},
    {"tyres.x", TyreStackLength, 0.7},
};

// Rounds to two decimals: 3.14159 becomes 314.159, then 314, then 3.14.
double Round2(double v) {
    return std::round(v * 100) / 100;
}

// A closed polyline walked by distance along it.
class TLoop {
public:
    // Along[i] is the distance from the first point to point i, with one extra entry for the
    // closing line: a 10 by 10 square gives 0, 10, 20, 30, 40.
    explicit TLoop(std::vector<TPoint2> points) : Points(std::move(points)) {
        Along.push_back(0);
        for (size_t i = 0; i < Points.size(); ++i) {
            const TPoint2 &a = Points[i], &b = Points[(i + 1) % Points.size()];
            Along.push_back(Along.back() + std::hypot(b.X - a.X, b.Y - a.Y));
        }
    }
    double Length() const { return Along.back(); }
    // The point at distance s (wrapping) and the heading of its line.
    TPoint2 At(double s, double* heading = nullptr) const {
        // Wraps s into [0, Length): on a loop of 40, s = 45 becomes 5 and s = -3 becomes 37.
        s = std::fmod(s, Length());
        if (s < 0) s += Length();
        const size_t i =
            std::min(Points.size() - 1, static_cast<size_t>(std::upper_bound(Along.begin(), Along.end(), s) -
                                                            Along.begin() - 1));
        const TPoint2 &a = Points[i], &b = Points[(i + 1) % Points.size()];
        const double span = Along[i + 1] - Along[i], t = span > 0 ? (s - Along[i]) / span : 0;
        if (heading) *heading = std::atan2(b.Y - a.Y, b.X - a.X);
        return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
    }
    // The turn of the line over [s, s + length], in radians, either way.
    double Turn(double s, double length) const {
        double h0 = 0, h1 = 0, hm = 0;
        At(s, &h0);
        At(s + length / 2, &hm);
        At(s + length, &h1);
        // Folding into [-pi, pi] before taking the size means a heading going from 3.1 to -3.1
        // counts as a turn of about 0.08, not 6.2.
        const auto fold = [](double a) { return std::fabs(std::remainder(a, 2 * Pi)); };
        // Twice the larger half's turn: turning 0.2 in the first half and 0.1 in the second gives
        // 0.4.
        return std::max(fold(hm - h0), fold(h1 - hm)) * 2;
    }

private:
    std::vector<TPoint2> Points;
    std::vector<double> Along;
};

} // namespace

const TBarrierModel* FindBarrierModel(const std::string& mesh) {
    for (const TBarrierModel& model : BarrierModels)
        if (model.Mesh == mesh) return &model;
    return nullptr;
}

std::vector<TPlacedObject> PlaceBarriers(const TTrackDesign& design, const TTerrainPlan& terrain,
                                         const std::string& mesh) {
    const TBarrierModel* wide = FindBarrierModel(mesh);
    const TBarrierModel* tight = FindBarrierModel("tyres.x");
    // A mesh not in the table gives no barriers at all; tight is always found, since tyres.x is in
    // BarrierModels.
    if (!wide) return {};
    const TWallLayout walls = design.Walls(WallSpacing);
    // The right loop's vertices come first, then the left's; cutting at half the count takes both
    // loops to have the same number of vertices.
    const size_t n = walls.Vertices.size() / 2;
    std::vector<TPlacedObject> placed;
    for (int side = 0; side < 2; ++side) {
        // Both loops run in driving order; the right edge's outside is to the
        // right of it, the left edge's to the left.
        const TLoop loop(std::vector<TPoint2>(walls.Vertices.begin() + static_cast<long>(side * n),
                                              walls.Vertices.begin() + static_cast<long>((side + 1) * n)));
        // The normal built below is the heading turned +90 degrees, to its left, so on the right
        // edge it is flipped to point outward.
        const double outward = side == 0 ? -1 : 1;
        double s = 0;
        while (s < loop.Length() - 0.05) {
            // An arc of length L and radius R turns L / R radians, so a turn above wide->Length /
            // TightBarrierRadius means a radius under TightBarrierRadius: with a 6-long model the
            // threshold is 6 / 18, about 0.33 radians.
            const bool bend = loop.Turn(s, wide->Length) > wide->Length / TightBarrierRadius;
            const TBarrierModel& model = bend ? *tight : *wide;
            // A little overlap between sections; the last one may overlap the first.
            const double pitch = model.Length - 0.1;
            const TPoint2 a = loop.At(s), b = loop.At(s + pitch);
            const double heading = std::atan2(b.Y - a.Y, b.X - a.X);
            const double nx = -std::sin(heading) * outward, ny = std::cos(heading) * outward;
            const double x = Round2((a.X + b.X) / 2 + nx * model.Setback),
                         y = Round2((a.Y + b.Y) / 2 + ny * model.Setback);
            // The height is read at the rounded position and set 0.1 below the ground so the
            // section's base sits into the terrain.
            placed.push_back({model.Mesh, x, y, Round2(terrain.HeightAt(x, y) - 0.1), Round2(heading)});
            s += pitch;
        }
    }
    return placed;
}

std::vector<TPlacedObject> PlaceGateMarkers(const TTrackDesign& design, const TTerrainPlan& terrain) {
    std::vector<TPlacedObject> placed;
    const auto gates = design.Gates();
    for (size_t k = 0; k < gates.size(); ++k) {
        const auto& [a, b] = gates[k];
        const double across = std::atan2(b.Y - a.Y, b.X - a.X), length = std::hypot(b.X - a.X, b.Y - a.Y);
        const double ux = (b.X - a.X) / length, uy = (b.Y - a.Y) / length;
        if (k == 0) {
            const double x = Round2((a.X + b.X) / 2), y = Round2((a.Y + b.Y) / 2);
            // The arch stands level with its lower post on the ground.
            const double ground = std::min(terrain.HeightAt(x - ux * ArchHalfSpan, y - uy * ArchHalfSpan),
                                           terrain.HeightAt(x + ux * ArchHalfSpan, y + uy * ArchHalfSpan));
            // The first gate is the start/finish line; it gets one arch at its midpoint, turned
            // across the road, and no posts.
            placed.push_back({"startarch.x", x, y, Round2(ground - 0.1), Round2(across)});
            continue;
        }
        for (const double end : {-1.0, 1.0}) {
            const TPoint2& p = end < 0 ? a : b;
            // end -1 steps GatePostBeyond back past a and end +1 forward past b, so each post
            // stands just outside its own end of the gate.
            const double x = Round2(p.X + ux * end * GatePostBeyond),
                         y = Round2(p.Y + uy * end * GatePostBeyond);
            placed.push_back({"gatepost.x", x, y, Round2(terrain.HeightAt(x, y) - 0.1), Round2(across)});
        }
    }
    return placed;
}

} // namespace contentgen
