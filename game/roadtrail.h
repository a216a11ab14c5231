// roadtrail: where the car last drove on the road, so that R can put it back
// there after it left the road, got stuck or spun.
//
// "On the road" means on the terrain and in front of the nearest wall line
// (walls face the road; a track without walls is all road). The trail keeps a
// mark every MarkInterval seconds of forward driving on the road, up to
// MarkCount marks. Units: world units, seconds, radians.
#pragma once

#include "engine/core/kvvector2d.h"

#include <array>
#include <cstddef>
#include <vector>

class TControlLayer;
class TTerrain;

// (x, y) lies on the terrain and in front of the nearest wall line within
// reach (or no wall is that near).
bool OnRoad(const TTerrain& terrain, const TControlLayer& walls, const TVector2D& point, float reach = 20.0f);

class TRoadTrail {
public:
    struct TMark {
        TVector2D Position;
        float Heading = 0;
        double Time = 0; // seconds of the trail's clock
    };

    // Advances the trail's clock by deltaTime and, when the car drives forward
    // on the road and the last mark is MarkInterval old, marks where it is.
    void Record(const TVector2D& position, float heading, float forwardSpeed, bool onRoad, float deltaTime);
    // Where to put the car back: the newest mark at least SettleSeconds old
    // (the car may already have been on its way off the road after newer
    // ones), else the oldest; false before any mark.
    bool Pick(TMark& mark) const;
    void Clear();

    static constexpr float MarkInterval = 0.25f;
    static constexpr size_t MarkCount = 64;
    static constexpr float SettleSeconds = 1.5f;
    // Slower than this (world units a second, forward) is not driving.
    static constexpr float MovingSpeed = 2.0f;

private:
    std::array<TMark, MarkCount> Marks{};
    size_t Count = 0; // marks held, at most MarkCount
    size_t Next = 0;  // where the next mark goes
    double Clock = 0;
};
