// e_particles: clouds of small camera-facing textured triangles (the falling
// snow and the exhaust smoke of the game).
//
// A TParticleSystem owns pools and emitters. A pool is a fixed array of
// particle slots sharing one texture and one vertex buffer, with the random
// ranges new particles are drawn from; an emitter is a point with a heading
// that, while Active, makes every pool of its system spawn. The owner calls
// Update with the frame time and Render while drawing the scene; simulation and
// drawing are separate, and Render changes no particle.
//
// Units: world units, z up, headings in radians (a positive angle turns +x
// toward +y), times in seconds. A slot is live while Age <= Lifetime; slots
// that were never used are all zero and die at their first update. Random
// numbers come from NextRandom, one generator for the whole program that starts
// from seed 0, so every run produces the same particles.
#pragma once

#include "engine/core/e_sys.h"
#include "engine/core/kvvector3d.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <memory>
#include <vector>

// A value drawn from a range is uniform in (Base - Spread, Base + Spread].
struct TParticleRange {
    float Base = 0;
    float Spread = 0;
};

struct TParticle {
    float Age = 0;
    float Lifetime = 0;
    TVector3D Position;
    TVector3D Velocity;     // units per second
    TVector3D Acceleration; // units per second squared; Z stays 0
    float Angle = 0;        // about the viewing direction
    float Spin = 0;         // radians per second
    float Size = 0;         // distance of the corners from the centre
    float Growth = 0;       // size change per second
};
static_assert(sizeof(TParticle) == 15 * sizeof(float), "a particle is fifteen floats");

// One step of dt seconds: position by velocity, velocity by acceleration and
// then damped (keep = 1 - damping), angle by spin, size by growth, age by dt.
inline void AdvanceParticle(TParticle& p, float dt, float keep) {
    p.Position.X += p.Velocity.X * dt;
    p.Position.Y += p.Velocity.Y * dt;
    p.Position.Z += p.Velocity.Z * dt;
    p.Velocity.X = (p.Velocity.X + p.Acceleration.X * dt) * keep;
    p.Velocity.Y = (p.Velocity.Y + p.Acceleration.Y * dt) * keep;
    p.Velocity.Z = (p.Velocity.Z + p.Acceleration.Z * dt) * keep;
    p.Angle += p.Spin * dt;
    p.Size += p.Growth * dt;
    p.Age += dt;
}

// The next value of the program-wide generator, uniform in [0, 1):
// seed := seed * 134775813 + 1 (mod 2^32), value := seed / 2^32.
double NextRandom();
// The generator's seed; the game never sets it, tests and tools may.
uint32_t RandomSeed();
void SetRandomSeed(uint32_t seed);

// (Base + Spread) - NextRandom * Spread * 2; consumes one random number even
// when Spread is 0.
float RandomInRange(const TParticleRange& r);
void SetRange(TParticleRange& r, float base, float spread);

class TParticlePool {
public:
    // Resizes the slots (kept slots keep their values, new ones are zero) and
    // makes a new vertex buffer of n * 4 vertices on the current device; without
    // a device or with n <= 0 the pool has no buffer and draws nothing.
    void SetCapacity(int n);
    // Fills FindSlot's slot with a particle at p plus the offsets; nothing when
    // there is no slot.
    void Spawn(const TVector3D& p, float heading);
    // The first dead slot; else the live slot with the greatest Age above 0
    // (the earlier on ties); else nullptr.
    TParticle* FindSlot();
    void Update(float dt);
    // Draws every live particle as one triangle; sets its render states and
    // leaves them set. When every texel on the rim of the texture is black, the
    // parts of the triangle outside the texture square (which show only the
    // clamped rim, and black adds nothing in this blend) are left out: each
    // particle is then drawn as the texture square alone, two triangles of the
    // same plane, with the same pixels at a quarter of the fill.
    void Render(gfx::Device& device);

    float SpawnTimer = 0;
    int Capacity = 0;
    gfx::VertexBufferPtr VertexBuffer;
    std::vector<TParticle> Particles;
    gfx::TexturePtr Texture;
    TParticleRange Lifetime;
    TParticleRange Size;
    TParticleRange Rotation; // added to the emitter's heading
    TParticleRange Spin;
    TParticleRange Growth;
    TParticleRange SpeedX; // times cos(heading)
    TParticleRange SpeedY; // times sin(heading)
    TParticleRange SpeedZ;
    TParticleRange OffsetX, OffsetY, OffsetZ;
    TParticleRange Accel;      // horizontal, drawn once for x and again for y
    TParticleRange AccelAngle; // radians
    float Damping = 0;         // fraction of the velocity lost per update
    float SpawnInterval = 0;
    gfx::ColorValue StartColor;
    gfx::ColorValue EndColor; // at Age = Lifetime

private:
    // Whether the particles may be drawn as texture squares (see Render); the
    // answer is kept for the texture and mip filter it was found for.
    bool SquaresMatchTriangles(gfx::Device& device);

    gfx::IndexBufferPtr SquareIndices; // two triangles per slot, made by SetCapacity
    gfx::TexturePtr CheckedTexture;
    uint32_t CheckedMipFilter = 0;
    bool CheckedRimBlack = false;
};

class TEmitter {
public:
    TVector3D Position;
    float Angle = 0; // heading
    bool Active = true;
};

class TParticlePoolList : public TObjectList<TParticlePool> {
public:
    // A new empty pool, appended; owned by the list.
    TParticlePool* Add();
    TParticlePool* Pool(int index) const { return GetObject(index); }
};

class TEmitterList : public TObjectList<TEmitter> {
public:
    // A new active emitter at the origin, heading 0, appended; owned by the list.
    TEmitter* Add();
    TEmitter* Emitter(int index) const { return GetObject(index); }
};

// What a pool looks like, as data: the game's smoke and snow are each one of
// these. Colours are 32-bit ARGB; Texture is a texture cache name (empty for
// none).
struct TParticlePoolDescription {
    const char* Texture = "";
    int Capacity = 0;
    uint32_t StartColor = 0;
    uint32_t EndColor = 0;
    TParticleRange Lifetime, Size, Rotation, Spin, Growth;
    TParticleRange SpeedX, SpeedY, SpeedZ;
    TParticleRange OffsetX, OffsetY, OffsetZ;
    TParticleRange Accel, AccelAngle;
    float Damping = 0;
    float SpawnInterval = 0;
};

class TParticleSystem {
public:
    // A new pool set up as d says (its texture from the texture cache, its
    // buffer on the current device), appended to Pools and owned by them.
    TParticlePool* AddPool(const TParticlePoolDescription& d);

    // Pools first, then every active emitter spawns into every pool whose timer
    // has reached its interval (one timer per pool, shared by the emitters).
    void Update(float dt);
    void Render(gfx::Device& device);

    TParticlePoolList Pools;
    TEmitterList Emitters;
};
