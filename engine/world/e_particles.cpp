#include "engine/world/e_particles.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

uint32_t Seed = 0;

constexpr uint32_t VerticesPerSlot = 4;
constexpr uint32_t VerticesPerParticle = 3;

bool IsLive(const TParticle& p) {
    return !(p.Age > p.Lifetime);
}

// BillboardTriangle's triangle for every particle of a frame, with what the
// particles share worked out once: the corners are the radius r turned about
// the unit axis a by angle + k * 2pi/3, that is
//   c * r + s * (a x r) + (1 - c) * (a . r) * a,
// and the three angles come from one sine and cosine.
class TBillboards {
public:
    TBillboards(const TVector3D& radius, const TVector3D& axis)
        : R(radius), Q(Vec3Cross(axis, radius)),
          D(Vec3Scale(axis, axis.X * radius.X + axis.Y * radius.Y + axis.Z * radius.Z)) {
        static constexpr float TexCoords[3][2] = {{0.5f, 2.1f}, {-1.0f, -0.4f}, {2.0f, -0.4f}};
        for (int k = 0; k < 3; ++k) {
            Tri[k].U = TexCoords[k][0];
            Tri[k].V = TexCoords[k][1];
        }
    }

    // The triangle of one particle, all three corners in color.
    const TEngineVertex* Make(const TParticle& p, uint32_t color) {
        static constexpr float TurnCos[3] = {1.0f, -0.5f, -0.5f};
        static constexpr float TurnSin[3] = {0.0f, 0.866025404f, -0.866025404f};
        const float c = std::cos(p.Angle), s = std::sin(p.Angle);
        for (int k = 0; k < 3; ++k) {
            const float ck = (c * TurnCos[k] - s * TurnSin[k]) * p.Size;
            const float sk = (s * TurnCos[k] + c * TurnSin[k]) * p.Size;
            const float dk = p.Size - ck;
            Tri[k].X = p.Position.X + ck * R.X + sk * Q.X + dk * D.X;
            Tri[k].Y = p.Position.Y + ck * R.Y + sk * Q.Y + dk * D.Y;
            Tri[k].Z = p.Position.Z + ck * R.Z + sk * Q.Z + dk * D.Z;
            Tri[k].Color = color;
        }
        return Tri;
    }

private:
    TVector3D R, Q, D;
    TEngineVertex Tri[3];
};

} // namespace

double NextRandom() {
    Seed = Seed * 134775813u + 1u;
    return static_cast<double>(Seed) * (1.0 / 4294967296.0);
}

uint32_t RandomSeed() {
    return Seed;
}

void SetRandomSeed(uint32_t seed) {
    Seed = seed;
}

float RandomInRange(const TParticleRange& r) {
    const float product = static_cast<float>(NextRandom() * r.Spread * 2.0);
    return (r.Base + r.Spread) - product;
}

void SetRange(TParticleRange& r, float base, float spread) {
    r.Base = base;
    r.Spread = spread;
}

void TParticlePool::SetCapacity(int n) {
    Capacity = n;
    Particles.resize(static_cast<size_t>(std::max(n, 0)));
    VertexBuffer.reset();
    const uint64_t bytes = static_cast<uint64_t>(std::max(n, 0)) * VerticesPerSlot * EngineVertexSize;
    if (bytes == 0 || bytes > UINT32_MAX) return;
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    // Refilled from scratch every draw: a dynamic, write-only buffer.
    if (gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(bytes),
                                               gfx::USAGE_DYNAMIC | gfx::USAGE_WRITEONLY, EngineVertexFormat,
                                               gfx::Pool::Default, VertexBuffer)))
        VertexBuffer.reset();
}

TParticle* TParticlePool::FindSlot() {
    TParticle* oldest = nullptr;
    for (TParticle& p : Particles) {
        if (p.Age > p.Lifetime) return &p;
        if (p.Age > 0 && (!oldest || p.Age > oldest->Age)) oldest = &p;
    }
    return oldest;
}

void TParticlePool::Spawn(const TVector3D& p, float heading) {
    TParticle* slot = FindSlot();
    if (!slot) return;
    // The order of the draws is part of the behaviour: the same seed gives the
    // same particles.
    const float ox = RandomInRange(OffsetX);
    const float oy = RandomInRange(OffsetY);
    const float oz = RandomInRange(OffsetZ);
    slot->Position = {p.X + ox, p.Y + oy, p.Z + oz};
    slot->Size = RandomInRange(Size);
    slot->Growth = RandomInRange(Growth);
    slot->Lifetime = RandomInRange(Lifetime);
    slot->Age = 0;
    const float sx = RandomInRange(SpeedX);
    const float sy = RandomInRange(SpeedY);
    const float vz = RandomInRange(SpeedZ);
    slot->Velocity = {std::cos(heading) * sx, std::sin(heading) * sy, vz};
    const float a = RandomInRange(AccelAngle);
    const float m1 = RandomInRange(Accel);
    const float m2 = RandomInRange(Accel);
    slot->Acceleration = {std::cos(a) * m1, std::sin(a) * m2, 0};
    slot->Angle = RandomInRange(Rotation) + heading;
    slot->Spin = RandomInRange(Spin);
}

void TParticlePool::Update(float dt) {
    const float keep = 1 - Damping;
    for (TParticle& p : Particles) {
        if (p.Age > p.Lifetime) continue;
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
}

void TParticlePool::Render(gfx::Device& device) {
    assert(IsEngineDevice(device));
    ResetWorld();
    device.SetVertexShader(EngineVertexFormat);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_INVSRCCOLOR);
    device.SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
    device.SetRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetTextureStageState(0, gfx::TextureStageState::AddressU, gfx::TADDRESS_CLAMP);
    device.SetTextureStageState(0, gfx::TextureStageState::AddressV, gfx::TADDRESS_CLAMP);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TOP_MODULATE);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg2, gfx::TA_CURRENT);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG2);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg2, gfx::TA_CURRENT);

    // The camera's right vector and viewing direction: the view's first and
    // third columns.
    gfx::Matrix view;
    device.GetTransform(gfx::TransformType::View, view);
    const TVector3D right{view.m[0][0], view.m[1][0], view.m[2][0]};
    const TVector3D direction{view.m[0][2], view.m[1][2], view.m[2][2]};
    device.SetTexture(0, Texture);
    if (!VertexBuffer) return;

    // Only the part of the buffer that this frame's triangles fill is locked,
    // so only that much is uploaded.
    uint32_t live = 0;
    for (const TParticle& p : Particles) live += IsLive(p) ? 1 : 0;
    if (live == 0) return;
    const uint32_t triangleBytes = VerticesPerParticle * EngineVertexSize;
    uint8_t* data = nullptr;
    if (gfx::Failed(VertexBuffer->Lock(0, live * triangleBytes, data, gfx::LOCK_DISCARD)) || !data) return;
    TBillboards billboards(right, direction);
    uint32_t triangles = 0;
    for (const TParticle& p : Particles) {
        if (!IsLive(p)) continue;
        // A zero lifetime has no colour to interpolate: it draws as colour 0.
        uint32_t color = 0;
        if (p.Lifetime != 0)
            color = gfx::ColorToArgb(gfx::ColorLerp(StartColor, EndColor, p.Age / p.Lifetime));
        std::memcpy(data + triangles * triangleBytes, billboards.Make(p, color), triangleBytes);
        ++triangles;
    }
    VertexBuffer->Unlock();
    device.SetStreamSource(0, VertexBuffer, EngineVertexSize);
    device.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, triangles);
}

TParticlePool* TParticlePoolList::Add() {
    return GetObject(AddObject(std::make_unique<TParticlePool>()));
}

TEmitter* TEmitterList::Add() {
    return GetObject(AddObject(std::make_unique<TEmitter>()));
}

void TParticleSystem::Update(float dt) {
    for (int i = 0; i < Pools.Count(); ++i) Pools.Pool(i)->Update(dt);
    for (int e = 0; e < Emitters.Count(); ++e) {
        const TEmitter& emitter = *Emitters.Emitter(e);
        if (!emitter.Active) continue;
        for (int i = 0; i < Pools.Count(); ++i) {
            TParticlePool& pool = *Pools.Pool(i);
            if (pool.SpawnTimer >= pool.SpawnInterval) {
                pool.SpawnTimer = 0;
                pool.Spawn(emitter.Position, emitter.Angle);
            } else {
                pool.SpawnTimer += dt;
            }
        }
    }
}

void TParticleSystem::Render(gfx::Device& device) {
    for (int i = 0; i < Pools.Count(); ++i) Pools.Pool(i)->Render(device);
}
