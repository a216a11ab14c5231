// car: the player's car and the exhaust smoke that all cars share.
//
// A car ties together a rigid body (moved by the physics step), the handling
// model with its parameters from "data\cars\toy\params.txt", a placed mesh
// object (owned by the global MeshObjects), two headlights (owned by the global
// LightList), a smoke emitter (owned by SmokeSystem) and a shadow quad. Each
// frame the session sets the key flags, clears the forces, calls Update (which
// stores this frame's force and torque and poses mesh, lights and exhaust from
// the state before the physics step), steps the physics, and later calls Render.
// Units: world units, seconds, radians; the mesh is modelled +Y forward, +X to
// the side and +Z up.
#pragma once

#include "engine/core/e_d3ddef.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_physics.h"
#include "game/car_physics.h"
#include "platform/gfx/device.h"

#include <memory>

class TTerrain;
class TEmitter;
class TLight;
class TMeshObject;
class TParticleSystem;

// The exhaust smoke of every car; made before the first car, freed at the end.
extern std::unique_ptr<TParticleSystem> SmokeSystem;
void CreateSmoke();
void FreeSmoke();

// The car's model (the ghost of the best lap draws it too).
inline constexpr const char* CarMeshFile = "data\\cars\\toy\\mesh.x";

// The car as drawn: where it stands, how it is tilted and where it faces.
struct TCarPose {
    float X = 0, Y = 0, Angle = 0, Ground = 0;
    TVector3D Up{0, 0, 1};
};

// The car's model rows for a body tilted to up and facing theta: the side,
// forward and up axes (the model is built +x to the side, +y forward, +z up).
gfx::Matrix CarRotation(const TVector3D& up, float theta);
// CarRotation placed at (x, y, height): the car model's world matrix.
gfx::Matrix CarWorld(const TVector3D& up, float theta, float x, float y, float height);

class TCar {
public:
    TCar();
    ~TCar();
    TCar(const TCar&) = delete;
    TCar& operator=(const TCar&) = delete;

    // Reads the keys, stores force and torque in Body.State, and places the
    // mesh, the headlights and the exhaust on the terrain. dt in seconds.
    void Update(const TTerrain& terrain, float dt);
    // Reads the keys and stores force and torque in Body.State, placing
    // nothing: the further physics steps of a frame that Update began.
    void ApplyControls(float dt);
    // Places the mesh, the headlights, the exhaust and the shadow for the car
    // at (x, y) on GroundHeight, tilted to SmoothUp, facing theta, and keeps
    // that as Pose. Update does it from the body; a replay from a recorded
    // frame.
    void Place(float x, float y, float theta);
    // Where the car was placed last.
    TCarPose Pose;
    // Draws the shadow quad, multiplying what lies under the car.
    void Render();

    TCarInput Input;
    gfx::TexturePtr ShadowTexture;
    TEngineQuad ShadowQuad;
    TEmitter* SmokeEmitter = nullptr; // owned by SmokeSystem
    float GroundHeight = 0;
    // Both start pointing up, so a car that starts off every terrain tile
    // stands upright until it reaches one (a zero start would collapse its
    // mesh matrix and hide it).
    TVector3D SmoothUp{0, 0, 1};
    TVector3D GroundNormal{0, 0, 1};
    bool KeyAccelerate = false;
    bool KeyBrake = false;
    bool KeySteerLeft = false;
    bool KeySteerRight = false;
    std::unique_ptr<TBody> Body;
    TLight* Headlight1 = nullptr;      // owned by LightList
    TLight* Headlight2 = nullptr;      // owned by LightList
    TMeshObject* MeshObject = nullptr; // owned by MeshObjects
    TCarParams Params;
    std::unique_ptr<TCarPhysics> Physics;

private:
    void ReadInputs();
    void PlaceShadow(float x, float y, float theta);
};
