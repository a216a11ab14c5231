/*
 * Builds and runs the player's car. The constructor gathers its parts from shared owners: the
 * model from MeshObjects (logging any load failures), handling parameters, the shadow picture, two
 * headlights added to LightList, and a smoke emitter only if SmokeSystem already exists. Each
 * frame ApplyControls turns the key flags into the body's force and torque. Update also samples
 * the terrain under the body, eases SmoothUp toward the ground normal and calls Place, which poses
 * the mesh, headlights, exhaust and shadow from one rotation. Render then darkens the ground under
 * the shadow quad.
 */
#include "game/car.h"

#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_particles.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/d3dx.h"

#include <cassert>
#include <cmath>
#include <numbers>

std::unique_ptr<TParticleSystem> SmokeSystem;

namespace {

// The shadow lies under the body, a little larger than its 5 by 3 outline.
constexpr float ShadowLength = 6.0f;
constexpr float ShadowWidth = 4.0f;

// One of the game's own pictures; one that does not load is named in the log,
// since the car or its effects then show without it.
gfx::TexturePtr OwnTexture(const char* name) {
    // A picture that fails to load comes back null and is still returned, so the car's fields may
    // hold null textures.
    gfx::TexturePtr texture = TextureManager.GetTexture(name);
    if (!texture) LogMessage(std::string(name) + ": the picture did not load" + TextureFailureNote(name));
    return texture;
}

} // namespace

namespace {

// The exhaust: orange puffs that blow backwards, rise, grow and darken.
TParticlePoolDescription SmokeDescription() {
    TParticlePoolDescription d;
    d.Texture = "data\\exsmokepuf01.tga";
    d.Capacity = 2000;
    d.StartColor = 0xFFB06030;
    d.EndColor = 0xFF000000;
    d.Lifetime = {3, 0};
    d.Size = {5, 1};
    d.Growth = {8, 0};
    d.Spin = {0, 1};
    d.SpeedX = {-30, 0};
    d.SpeedY = {-30, 0};
    d.SpeedZ = {20, 0};
    d.Accel = {0.1f, 5};
    d.AccelAngle = {0, 6.28f};
    d.Damping = 0.08f;
    d.SpawnInterval = 0.04f;
    return d;
}

} // namespace

void CreateSmoke() {
    // Emitters handed out by an earlier system belong to it and are destroyed with it here.
    SmokeSystem = std::make_unique<TParticleSystem>();
    SmokeSystem->AddPool(SmokeDescription());
}

void FreeSmoke() {
    // Cars keep raw SmokeEmitter pointers into this system, so it is freed only after the cars.
    SmokeSystem.reset();
}

TCar::TCar() {
    Physics = std::make_unique<TArcadeCarPhysics>();

    Body = std::make_unique<TBody>();
    ShapeCarBody(*Body);

    const char* const meshName = CarMeshFile;
    MeshObject = MeshObjects.AddMeshObject(meshName);
    assert(MeshObject);
    if (TXMesh* mesh = MeshObject->Mesh) {
        // Without its model the car would drive unseen: the log says why.
        if (!mesh->Mesh)
            LogMessage(std::string(meshName) + ": the car's model did not load (" + mesh->LoadError +
                       "); the car is not drawn");
        for (const std::string& note : mesh->Notes) LogMessage(std::string(meshName) + ": " + note);
        // An empty texture name means the material has no picture; only named pictures that failed
        // are logged, each with its reason.
        for (uint32_t i = 0; i < mesh->MaterialCount; ++i)
            if (!mesh->TextureNames[i].empty() && !mesh->Textures[i])
                LogMessage(mesh->TextureNames[i] + ": the car's picture did not load (" +
                           mesh->TextureFailures[i] + ")");
        mesh->EnvTexture = OwnTexture("data\\cars\\toy\\envmap.jpg");
    }

    std::vector<std::string> problems;
    // Each problem LoadCarParams reports is logged; Params keeps whatever the loader left in it.
    LoadCarParams("data\\cars\\toy\\params.txt", Params, &problems);
    for (const std::string& problem : problems) LogMessage(problem);

    ShadowTexture = OwnTexture("data\\cars\\toy\\shadow.bmp");

    const gfx::TexturePtr lightTexture = OwnTexture("data\\dir_light.bmp");
    const gfx::TexturePtr flareTexture = OwnTexture("data\\exlnzflar5.tga");
    // Both headlights get the same settings; the loop stores each new light through the address of
    // its member pointer.
    for (TLight** headlight : {&Headlight1, &Headlight2}) {
        TLight* light = LightList.AddLight();
        assert(light);
        light->Color = 0xFFFFFFFF;
        light->FlareSize = 70;
        light->ExtentX = 80;
        light->ExtentY = 40;
        light->LightTexture = lightTexture;
        light->FlareTexture = flareTexture;
        *headlight = light;
    }

    QuadInit(ShadowQuad);
    QuadSetColor(ShadowQuad, 0x111111);

    // A car made before CreateSmoke has no emitter, and every later use checks for that.
    if (SmokeSystem) SmokeEmitter = SmokeSystem->Emitters.Add();
}

TCar::~TCar() = default;

void TCar::ReadInputs() {
    assert(Body);
    Input.State = Body->State;
    // Smoke is emitted only while accelerate is held.
    if (SmokeEmitter) SmokeEmitter->Active = KeyAccelerate;
    // When both keys of a pair are held, accelerate beats brake and left beats right.
    Input.Throttle = KeyAccelerate ? 1.0f : KeyBrake ? -1.0f : 0.0f;
    Input.Steer = KeySteerLeft ? -1.0f : KeySteerRight ? 1.0f : 0.0f;
}

void TCar::ApplyControls(float dt) {
    assert(Body && Physics);
    ReadInputs();
    TVector2D force;
    float torque = 0;
    Physics->ComputeForces(Params, Input, dt, force, torque);
    Body->State.Force = force;
    Body->State.Torque = torque;
}

void TCar::Update(const TTerrain& terrain, float dt) {
    assert(Body && Physics && Headlight1 && Headlight2);
    ApplyControls(dt);

    const float x = Body->State.Position.X, y = Body->State.Position.Y;
    // The terrain is sampled at the position before this frame's physics step.
    terrain.HeightAt(GroundNormal, GroundHeight, x, y);

    // The body settles onto the ground's slope over a few frames.
    SmoothUp.X -= (SmoothUp.X - GroundNormal.X) / 9.5f;
    // Each call closes 1/9.5 of the gap, whatever dt is. Example: Z from 1 toward 0.9 becomes
    // about 0.9895; after 20 calls about 11% of the gap is left.
    SmoothUp.Y -= (SmoothUp.Y - GroundNormal.Y) / 9.5f;
    SmoothUp.Z -= (SmoothUp.Z - GroundNormal.Z) / 9.5f;
    Place(x, y, Body->State.Angle);
}

// Worked example: up (0,0,1) and theta 0 give back (-1,0,0), side (0,-1,0) and forward (1,0,0).
// The model's +y then faces along theta, and its +x faces the car's right.
gfx::Matrix CarRotation(const TVector3D& up, float theta) {
    const TVector3D back =
        Vec3Make(std::cos(theta + std::numbers::pi_v<float>), std::sin(theta + std::numbers::pi_v<float>), 0);
    TVector3D side = Vec3Cross(up, back);
    Vec3Normalize(side);
    TVector3D forward = Vec3Cross(up, side);
    Vec3Normalize(forward);
    gfx::Matrix pose = gfx::MatrixIdentity();
    const TVector3D rows[3] = {side, forward, up};
    for (int r = 0; r < 3; ++r) {
        pose.m[r][0] = rows[r].X;
        pose.m[r][1] = rows[r].Y;
        pose.m[r][2] = rows[r].Z;
        pose.m[r][3] = 0;
    }
    return pose;
}

gfx::Matrix CarWorld(const TVector3D& up, float theta, float x, float y, float height) {
    // The rotation comes first and the translation second, so the model turns about its own
    // origin; Place builds the same matrix inline.
    return gfx::MatrixMultiply(CarRotation(up, theta), gfx::MatrixTranslation(x, y, height));
}

void TCar::Place(float x, float y, float theta) {
    Pose = TCarPose{x, y, theta, GroundHeight, SmoothUp};
    const gfx::Matrix pose = CarRotation(SmoothUp, theta);
    if (MeshObject) MeshObject->World = gfx::MatrixMultiply(pose, gfx::MatrixTranslation(x, y, GroundHeight));

    const TVector3D origin = Vec3Make(x, y, GroundHeight);
    // Offsets are given in model space. They are rotated by the pose, which has no translation,
    // then added to the ground point under the car.
    const auto place = [&](float mx, float my, float mz) {
        const gfx::Vector3 offset = gfx::Vec3TransformCoord({mx, my, mz}, pose);
        return Vec3Add(origin, Vec3Make(offset.x, offset.y, offset.z));
    };
    const TVector3D lamp1 = place(0.8f, 2.2f, 0.9f);
    Headlight1->X = lamp1.X;
    Headlight1->Y = lamp1.Y;
    Headlight1->Z = lamp1.Z;
    // Each beam turns 0.4 radians toward its own side. Headlight1 sits at model +x, which is the
    // car's right.
    Headlight1->Angle = theta - 0.4f;
    const TVector3D lamp2 = place(-0.8f, 2.2f, 0.9f);
    Headlight2->X = lamp2.X;
    Headlight2->Y = lamp2.Y;
    Headlight2->Z = lamp2.Z;
    Headlight2->Angle = theta + 0.4f;

    if (SmokeEmitter) {
        // The exhaust sits 2 units behind the car and 1 unit down along the tilted up axis.
        SmokeEmitter->Position = place(0, -2, -1);
        SmokeEmitter->Angle = theta;
    }
    PlaceShadow(x, y, theta);
}

void TCar::PlaceShadow(float x, float y, float theta) {
    QuadSetRect(ShadowQuad, x, y, ShadowLength, ShadowWidth, theta);
    // The shadow stays flat at GroundHeight and does not tilt with SmoothUp.
    for (TEngineVertex& v : ShadowQuad.V) v.Z = GroundHeight;
}

void TCar::Render() {
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    device->SetRenderState(gfx::RenderState::ZEnable, 0);
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    // With ZERO and SRCCOLOR the result is destination times texture colour, so the shadow only
    // darkens. Depth testing is off, so it always covers the ground beneath.
    device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ZERO);
    device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_SRCCOLOR);
    device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
    device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    QuadDraw(ShadowQuad, *device, ShadowTexture);
    // ZEnable, Lighting and ColorOp are restored afterwards, but blending stays on with these
    // factors for later draws.
    device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TOP_MODULATE);
    device->SetRenderState(gfx::RenderState::ZEnable, 1);
    device->SetRenderState(gfx::RenderState::Lighting, 1);
}
