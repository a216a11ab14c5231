// chasecamera: the view from behind the car (F8). The eye trails the car along
// its heading, turning with it through a smoothed heading so that a spin does
// not whip the view round, and looks at a point ahead of the car so the next
// bend shows; the eye never goes below the ground under it. It works on any
// track: nothing is clamped to a region.
//
// Units: world units, seconds, radians. The camera's Offset gives the trail:
// Offset.y is the distance behind the car, Offset.z the height above its
// ground, so the camera keys move this view as they move the others. The view
// looks along the ground, so the camera's up vector is +z.
#pragma once

#include "engine/core/kvvector2d.h"

class TCamera;
class TTerrain;
struct TBodyState;

class TChaseCamera {
public:
    // Places the camera's Eye, LookAt and Up after the car's state; the first
    // call after Restart takes the car's heading at once.
    void Follow(TCamera& camera, const TBodyState& car, const TTerrain& terrain, float deltaTime);
    // The next Follow starts from the car's own heading (a new view or a car
    // put back on the road).
    void Restart() { Placed = false; }

    // How far ahead of the car the view looks, world units.
    static constexpr float LookAhead = 9.0f;
    // How quickly the view's heading follows the car's: it closes this share
    // of the difference per second (an exponential approach, the same at any
    // frame rate).
    static constexpr float TurnRate = 4.0f;
    // The eye keeps at least this far above the ground beneath it.
    static constexpr float Clearance = 1.5f;

    float Heading = 0; // the smoothed heading, radians

private:
    bool Placed = false;
};
