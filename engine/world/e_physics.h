// e_physics: flat rigid bodies in the ground plane (world x and y; height plays
// no part), walls from the control layer, and contacts between bodies.
//
// Units: world units, seconds, radians (a positive angle turns +x toward +y).
// Each frame the game clears the forces, writes each body's force and torque
// into State, and calls Step, which integrates into NextState (explicit Euler,
// the new position from the old velocity), lets body vertices bounce off the
// control lines as one-sided walls, pushes crossing bodies apart and exchanges
// impulses, then makes NextState current, unless any of its numbers is not
// finite: the body then keeps its last finite position and heading, at rest,
// and the engine's log hears of it once. TPhysics refers to bodies; their
// creators own them. Walls are looked up in the control layer's wall grid, so a
// step visits only the lines near each body, in list order.
//
// A wall acts on a vertex less than WallDepth behind it. So that no speed lets a
// vertex jump that band within one step, the wall test also follows each
// vertex's path through the step: a vertex that was in front of the line (or in
// its band) and ends deeper than the band, having crossed the line between its
// ends, is put back just inside the band before the wall's impulse. A body whose
// centre already lay behind the line passes as before (the way back from
// outside a wall). The game splits a frame into sub-steps of at most
// MaxStepSeconds (SubStepCount), so forces and contacts behave alike at any
// frame rate.
#pragma once

#include "engine/core/kvvector2d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TBodyState {
    TVector2D Position;
    TVector2D Velocity;
    TVector2D Force;
    float Angle = 0;
    float AngularVelocity = 0;
    float Torque = 0;
};
static_assert(sizeof(TBodyState) == 9 * sizeof(float), "the state is nine floats, copied as one block");

class TBody {
public:
    bool Collided = false;
    TBodyState State;
    TBodyState NextState;
    TBodyState ResetState;
    bool ResetPending = false;
    float Restitution = 0;
    float InvMass = 0;
    float InvInertia = 0;
    float Radius = 0;
    bool CollideBodies = true;
    std::vector<TVector2D> LocalShape; // outline in body coordinates; edge i joins i and i + 1
    std::vector<TVector2D> WorldShape; // the outline placed in the world
    // The outline where the step started (placed from State by Integrate), for
    // the swept wall test; empty after a reset, which is a jump, not a path.
    std::vector<TVector2D> PreviousShape;
    // Set when a step would have made State non-finite (Commit then kept the
    // last finite position and heading, at rest, and logged it once).
    bool WentNonFinite = false;
    // The largest speed (world units a second) at which a vertex of the body
    // met a wall since the game last set it to 0; each wall impulse raises it
    // (the game's sound knocks by it).
    float WallHitSpeed = 0;

    void SetVertexCount(int n);
    void UpdateRadius();
    void UpdateWorldShape(const TBodyState& s);
};

constexpr float WallDepth = 1.0f;
constexpr float SeparationStep = 0.1f;

// The longest step a frame's simulation takes, in seconds: a frame of this or
// less is one step.
constexpr float MaxStepSeconds = 1.0f / 60.0f;
// The most steps one frame is split into. A longer frame (the program stalled)
// simulates only MaxSubSteps * MaxStepSeconds of it.
constexpr int MaxSubSteps = 60;
// The number of equal steps, each at most MaxStepSeconds, that simulate a frame
// of dt seconds: 1 for 16 ms, 2 for 33 ms, 6 for 100 ms; 1 for a dt that is not
// positive or not finite.
int SubStepCount(float dt);

class TControlLayer;

class TPhysics {
public:
    // Walls come from walls when given, else from the global ControlLayer.
    explicit TPhysics(const TControlLayer* walls = nullptr) : Walls(walls) {}

    void Add(TBody* body) { BodyList.push_back(body); }
    int Count() const { return static_cast<int>(BodyList.size()); }
    TBody* Bodies(int index) const { return BodyList.at(static_cast<size_t>(index)); }

    void ClearForces();
    // Integrate, collide, commit; dt in seconds.
    void Step(float dt);

    void Integrate(float dt);
    void Collide();
    void Commit();

private:
    const TControlLayer& WallLayer() const;

    const TControlLayer* Walls;
    std::vector<TBody*> BodyList;   // not owned
    std::vector<int32_t> NearLines; // the lines near the body in turn; kept to avoid allocating
};

// P lies within one segment length of both ends and less than WallDepth behind
// the line (on the side away from its normal).
bool VertexPenetratesLine(const TVector2D& a, const TVector2D& b, const TVector2D& p);
// A vertex moving from p0 to p1 in one step went through the wall a-b: it
// started in front of the line or in its band and ends deeper than the band,
// and it entered the band between the line's ends. depth receives how far p1
// lies behind the line.
bool VertexCrossedWall(const TVector2D& a, const TVector2D& b, const TVector2D& p0, const TVector2D& p1,
                       float& depth);
void ResolveLineContact(TBody& body, const TVector2D& p, const TVector2D& n);
// n points from b toward a; c is the contact point.
void ResolveBodyContact(TBody& a, TBody& b, const TVector2D& n, const TVector2D& c);
// The first crossing of an edge of a with an edge of b.
bool EdgesIntersect(const TBody& a, const TBody& b, TVector2D& crossing);
