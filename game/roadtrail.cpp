/*
 * Decides whether a point is on the road from the terrain and the nearest wall segment. Keeps a
 * ring buffer of recent on-road positions for putting the car back. Record is called every frame
 * to advance the trail's clock and add marks; Pick then chooses a mark by its age on that clock.
 */
#include "game/roadtrail.h"

#include "engine/world/e_control.h"
#include "engine/world/e_terrain.h"

#include <cmath>
#include <limits>

bool OnRoad(const TTerrain& terrain, const TControlLayer& walls, const TVector2D& point, float reach) {
    TVector3D normal;
    float height = 0;
    if (!terrain.HeightAt(normal, height, point.X, point.Y)) return false;
    static thread_local std::vector<int32_t> near; // kept: called every frame
    walls.Walls().Query(point.X - reach, point.Y - reach, point.X + reach, point.Y + reach, near);
    float nearest = std::numeric_limits<float>::infinity();
    bool inFront = true;
    for (const int32_t k : near) {
        const TLine* line = walls.Lines->Line(k);
        const TVector2D a = line->V1->Position, b = line->V2->Position;
        const TVector2D ab = Vec2Sub(b, a);
        const float lengthSq = Vec2LengthSq(ab);
        // Zero-length wall lines are skipped.
        if (!(lengthSq > 0)) continue;
        // t is the point's projection onto the segment, clamped to its ends, so the distance is to
        // the nearest point of the segment and not of the infinite line.
        const float t = std::fmax(0.0f, std::fmin(1.0f, Vec2Dot(Vec2Sub(point, a), ab) / lengthSq));
        const float distance = Vec2Length(Vec2Sub(point, Vec2Add(a, Vec2Scale(ab, t))));
        if (distance < nearest && distance <= reach) {
            nearest = distance;
            // Only the nearest wall within reach decides the side. With no wall in reach, inFront
            // stays true and the point counts as road.
            inFront = PointLineDistance(point, a, b) <= 0;
        }
    }
    return inFront;
}

void TRoadTrail::Record(const TVector2D& position, float heading, float forwardSpeed, bool onRoad,
                        float deltaTime) {
    // The clock advances on every call, so marks keep ageing while the car is off the road or
    // stopped.
    Clock += deltaTime;
    if (!onRoad || !(forwardSpeed > MovingSpeed) || !std::isfinite(heading)) return;
    if (Count > 0) {
        // The newest mark sits in the slot just before Next.
        const TMark& last = Marks[(Next + MarkCount - 1) % MarkCount];
        if (Clock - last.Time < MarkInterval) return;
    }
    Marks[Next] = TMark{position, heading, Clock};
    Next = (Next + 1) % MarkCount;
    if (Count < MarkCount) ++Count;
}

bool TRoadTrail::Pick(TMark& mark) const {
    if (Count == 0) return false;
    // Newest first.
    for (size_t k = 1; k <= Count; ++k) {
        const TMark& m = Marks[(Next + MarkCount - k) % MarkCount];
        if (Clock - m.Time >= SettleSeconds) {
            mark = m;
            return true;
        }
    }
    // This is the oldest mark held; when the ring is full it is the slot at Next.
    mark = Marks[(Next + MarkCount - Count) % MarkCount];
    return true;
}

void TRoadTrail::Clear() {
    // Only the ring is emptied; Clock keeps its value.
    Count = 0;
    Next = 0;
}
