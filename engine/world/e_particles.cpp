/*
 * Keeps particles in fixed-size pools, spawns them from emitters with one shared linear
 * congruential random sequence, and draws each live particle as a triangle facing the camera.
 * TParticleSystem::Update first advances every pool's live particles, then lets each active
 * emitter spawn into every pool whose timer has run out; Render then draws the pools in list
 * order. A pool's slots and buffers come from SetCapacity, which needs the current device; without
 * a vertex buffer the pool draws nothing. Each frame Render rebuilds the vertices from the view
 * matrix, writing a four-vertex square per particle instead of the triangle when the texture's rim
 * makes both give the same pixels.
 */
#include "engine/world/e_particles.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// The random state shared by every pool's Spawn; SetRandomSeed and RandomSeed let a caller restart
// or record the sequence.
uint32_t Seed = 0;

// Room the vertex buffer keeps per slot: four vertices for the square layout, which also holds the
// three of the triangle layout.
constexpr uint32_t VerticesPerSlot = 4;
constexpr uint32_t VerticesPerParticle = 3;

// Live until the age passes the lifetime, so an age equal to the lifetime still counts; a NaN age
// or lifetime also counts as live, since the comparison is then false.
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
    // R is the camera's right vector, Q the axis crossed with it and D its part along the axis;
    // Make scales all three by the particle's size, so the corners lie Size times the length of
    // radius from Position.
    TBillboards(const TVector3D& radius, const TVector3D& axis)
        : R(radius), Q(Vec3Cross(axis, radius)),
          D(Vec3Scale(axis, axis.X * radius.X + axis.Y * radius.Y + axis.Z * radius.Z)) {
        // These coordinates put the unit square wholly inside the triangle; they are set once,
        // since Make rewrites only positions and colours.
        static constexpr float TexCoords[3][2] = {{0.5f, 2.1f}, {-1.0f, -0.4f}, {2.0f, -0.4f}};
        for (int k = 0; k < 3; ++k) {
            Tri[k].U = TexCoords[k][0];
            Tri[k].V = TexCoords[k][1];
        }
    }

    // The triangle of one particle, all three corners in color.
    const TEngineVertex* Make(const TParticle& p, uint32_t color) {
        // Cosines and sines of 0, 120 and 240 degrees; the angle-sum identities turn the one cos
        // and sin of p.Angle into each corner's. Example: Angle 0 and Size 2 give ck 2, -1, -1 and
        // sk 0, 1.73, -1.73.
        static constexpr float TurnCos[3] = {1.0f, -0.5f, -0.5f};
        static constexpr float TurnSin[3] = {0.0f, 0.866025404f, -0.866025404f};
        const float c = std::cos(p.Angle), s = std::sin(p.Angle);
        for (int k = 0; k < 3; ++k) {
            const float ck = (c * TurnCos[k] - s * TurnSin[k]) * p.Size;
            const float sk = (s * TurnCos[k] + c * TurnSin[k]) * p.Size;
            // Size times (1 - cos), the weight of the along-axis term; with Angle 0 and Size 2 it
            // is 0, 3, 3.
            const float dk = p.Size - ck;
            Tri[k].X = p.Position.X + ck * R.X + sk * Q.X + dk * D.X;
            Tri[k].Y = p.Position.Y + ck * R.Y + sk * Q.Y + dk * D.Y;
            Tri[k].Z = p.Position.Z + ck * R.Z + sk * Q.Z + dk * D.Z;
            Tri[k].Color = color;
        }
        // Returns the object's own array, so each call overwrites the triangle the previous call
        // returned; Render copies it out before making the next one.
        return Tri;
    }

private:
    TVector3D R, Q, D;
    TEngineVertex Tri[3];
};

// The texture square of a billboard triangle: the points of the triangle's
// plane at texture coordinates (0, 0), (1, 0), (0, 1) and (1, 1), found from
// the affine map that the triangle's corners and their coordinates (0.5, 2.1),
// (-1, -0.4), (2, -0.4) define. Written in the engine quad's corner order.
void TextureSquare(const TEngineVertex* tri, TEngineVertex* square) {
    // With d1 = P1 - P0 and d2 = P2 - P0: d1 = -1.5 dPdu - 2.5 dPdv and
    // d2 = 1.5 dPdu - 2.5 dPdv.
    const float d1[3] = {tri[1].X - tri[0].X, tri[1].Y - tri[0].Y, tri[1].Z - tri[0].Z};
    const float d2[3] = {tri[2].X - tri[0].X, tri[2].Y - tri[0].Y, tri[2].Z - tri[0].Z};
    float du[3], dv[3];
    for (int k = 0; k < 3; ++k) {
        // Solving the two equations above: d2 - d1 = 3 dPdu and d1 + d2 = -5 dPdv.
        du[k] = (d2[k] - d1[k]) / 3.0f;
        dv[k] = -(d1[k] + d2[k]) / 5.0f;
    }
    static constexpr float Corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
        // Offsets from corner 0's coordinates (0.5, 2.1): the square corner (0, 0) lies -0.5 along
        // dPdu and -2.1 along dPdv from P0.
        const float u = Corners[c][0] - 0.5f, v = Corners[c][1] - 2.1f;
        TEngineVertex& out = square[c];
        // Copying corner 0 first carries its colour to every square corner; position and
        // coordinates are then overwritten.
        out = tri[0];
        out.X = tri[0].X + u * du[0] + v * dv[0];
        out.Y = tri[0].Y + u * du[1] + v * dv[1];
        out.Z = tri[0].Z + u * du[2] + v * dv[2];
        out.U = Corners[c][0];
        out.V = Corners[c][1];
    }
}

} // namespace

double NextRandom() {
    // A 32-bit linear congruential step that wraps modulo 2^32; dividing by 2^32 gives a value
    // from 0 up to, but not including, 1.
    Seed = Seed * 134775813u + 1u;
    return static_cast<double>(Seed) * (1.0 / 4294967296.0);
}

uint32_t RandomSeed() {
    return Seed;
}

void SetRandomSeed(uint32_t seed) {
    Seed = seed;
}

// Draws from Base + Spread down toward Base - Spread: the top is reachable, the bottom is not.
// Example: Base 10, Spread 2 and a draw of 0.25 give 12 - 1 = 11.
float RandomInRange(const TParticleRange& r) {
    const float product = static_cast<float>(NextRandom() * r.Spread * 2.0);
    return (r.Base + r.Spread) - product;
}

void SetRange(TParticleRange& r, float base, float spread) {
    r.Base = base;
    r.Spread = spread;
}

// Capacity keeps n as given, negative included, while the slots use it clamped at 0; slots kept by
// the resize keep their particles. Both buffers are freed first, so a zero size, a byte count past
// 32 bits or a missing device leaves slots but nothing to draw with.
void TParticlePool::SetCapacity(int n) {
    Capacity = n;
    Particles.resize(static_cast<size_t>(std::max(n, 0)));
    VertexBuffer.reset();
    SquareIndices.reset();
    // Sized for four vertices per slot, so either layout Render picks fits.
    const uint64_t bytes = static_cast<uint64_t>(std::max(n, 0)) * VerticesPerSlot * EngineVertexSize;
    if (bytes == 0 || bytes > UINT32_MAX) return;
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    // Refilled from scratch every draw: a dynamic, write-only buffer.
    if (!CreatedOrLogged(device->CreateVertexBuffer(static_cast<uint32_t>(bytes),
                                                    gfx::USAGE_DYNAMIC | gfx::USAGE_WRITEONLY,
                                                    EngineVertexFormat, gfx::Pool::Default, VertexBuffer),
                         "The particles' vertex buffer"))
        VertexBuffer.reset();
    // The squares' triangles (0, 1, 2) and (1, 2, 3) of each slot's four
    // vertices, while 16-bit indices reach them all.
    const uint64_t vertices = static_cast<uint64_t>(n) * VerticesPerSlot;
    // Squares need 16-bit indices to reach every vertex, so only pools of up to 16,384 slots get
    // an index buffer; larger pools always draw triangles.
    if (!VertexBuffer || vertices > 65536) return;
    // Six 2-byte indices per slot: for 100 slots, 400 vertices give 400 / 4 * 6 * 2 = 1,200 bytes.
    if (!CreatedOrLogged(device->CreateIndexBuffer(static_cast<uint32_t>(vertices / 4 * 6 * 2),
                                                   gfx::USAGE_WRITEONLY, gfx::Format::Index16,
                                                   gfx::Pool::Managed, SquareIndices),
                         "The particles' index buffer")) {
        SquareIndices.reset();
        return;
    }
    uint8_t* data = nullptr;
    // A lock size of 0 takes the whole buffer; on failure the vertex buffer stays and the pool
    // draws triangles.
    if (gfx::Failed(SquareIndices->Lock(0, 0, data, 0)) || !data) {
        SquareIndices.reset();
        return;
    }
    uint16_t* index = reinterpret_cast<uint16_t*>(data);
    for (uint32_t first = 0; first < vertices; first += 4) {
        for (uint32_t k : {0u, 1u, 2u, 1u, 2u, 3u}) *index++ = static_cast<uint16_t>(first + k);
    }
    SquareIndices->Unlock();
}

// With clamped addressing, the triangle's area outside its texture square samples the rim texels;
// Render's blend gives src times alpha plus dest times one minus src colour, so a black rim leaves
// what lies behind unchanged and the square draws the same pixels as the triangle.
bool TParticlePool::SquaresMatchTriangles(gfx::Device& device) {
    if (!Texture || !SquareIndices) return false;
    // With mipmaps sampled, the rims of the smaller levels show too.
    uint32_t mipFilter = gfx::TEXF_NONE;
    device.GetTextureStageState(0, gfx::TextureStageState::MipFilter, mipFilter);
    // Cached per texture and mip filter, so texels are read again only when either changes; a
    // failed check stays cached as false.
    if (Texture == CheckedTexture && mipFilter == CheckedMipFilter) return CheckedRimBlack;
    CheckedTexture = Texture;
    CheckedMipFilter = mipFilter;
    CheckedRimBlack = true;
    // Without mip filtering only the top level is sampled, so only it is checked.
    const uint32_t levels = mipFilter == gfx::TEXF_NONE ? 1 : Texture->GetLevelCount();
    for (uint32_t level = 0; level < levels && CheckedRimBlack; ++level) {
        gfx::SurfaceDesc desc;
        gfx::LockedRect locked;
        if (gfx::Failed(Texture->GetLevelDesc(level, desc)) || desc.Width == 0 || desc.Height == 0 ||
            gfx::Failed(Texture->LockRect(level, locked, nullptr, gfx::LOCK_READONLY)) || !locked.Bits) {
            CheckedRimBlack = false;
            break;
        }
        // Reads each texel as 4 bytes and keeps the low 24 bits: the stage takes alpha from the
        // vertex, so texture alpha never enters the blend.
        const auto texel = [&](uint32_t x, uint32_t y) {
            uint32_t value;
            std::memcpy(&value, static_cast<const uint8_t*>(locked.Bits) + size_t{y} * locked.Pitch + x * 4,
                        4);
            return value & 0x00FFFFFF;
        };
        // Only each level's edges are read: top and bottom rows, then left and right columns.
        for (uint32_t x = 0; x < desc.Width && CheckedRimBlack; ++x)
            CheckedRimBlack = texel(x, 0) == 0 && texel(x, desc.Height - 1) == 0;
        for (uint32_t y = 0; y < desc.Height && CheckedRimBlack; ++y)
            CheckedRimBlack = texel(0, y) == 0 && texel(desc.Width - 1, y) == 0;
        Texture->UnlockRect(level);
    }
    return CheckedRimBlack;
}

// Takes the first dead slot; while every slot is live, the oldest with a positive age, the first
// of equal ages. Slots aged 0 or less are never taken, so a pool of only just-spawned particles
// gives nullptr and Spawn adds nothing.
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
    // x takes cos(heading) and y sin(heading) with separate speed draws, so the ground velocity
    // points along heading only when the two draws are equal.
    slot->Velocity = {std::cos(heading) * sx, std::sin(heading) * sy, vz};
    const float a = RandomInRange(AccelAngle);
    const float m1 = RandomInRange(Accel);
    const float m2 = RandomInRange(Accel);
    // The acceleration stays on the ground plane; its angle is not turned by heading, and x and y
    // take separate magnitudes.
    slot->Acceleration = {std::cos(a) * m1, std::sin(a) * m2, 0};
    slot->Angle = RandomInRange(Rotation) + heading;
    slot->Spin = RandomInRange(Spin);
}

void TParticlePool::Update(float dt) {
    const float keep = 1 - Damping;
    for (TParticle& p : Particles) {
        // Dead particles keep their state untouched until FindSlot reuses their slot.
        if (p.Age > p.Lifetime) continue;
        AdvanceParticle(p, dt, keep);
    }
}

void TParticlePool::Render(gfx::Device& device) {
    assert(IsEngineDevice(device));
    ResetWorld();
    device.SetVertexShader(EngineVertexFormat);
    // The states each pool's draw relies on: blending with no depth test or culling, no lighting,
    // clamped addressing, colour from texture times vertex colour and alpha from the vertex alone.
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
    // Set before the checks below, so stage 0 keeps this pool's texture even when the pool draws
    // nothing.
    device.SetTexture(0, Texture);
    if (!VertexBuffer) return;

    // Only the part of the buffer that this frame's particles fill is locked,
    // so only that much is uploaded.
    uint32_t live = 0;
    for (const TParticle& p : Particles) live += IsLive(p) ? 1 : 0;
    if (live == 0) return;
    // Decided every frame, as the texture or mip filter may change; it fixes the vertex stride
    // written and the draw call made.
    const bool squares = SquaresMatchTriangles(device);
    const uint32_t particleBytes = (squares ? VerticesPerSlot : VerticesPerParticle) * EngineVertexSize;
    uint8_t* data = nullptr;
    // The locked size never exceeds the buffer: live is at most the slot count and particleBytes
    // at most four vertices.
    if (gfx::Failed(VertexBuffer->Lock(0, live * particleBytes, data, gfx::LOCK_DISCARD)) || !data) return;
    // Corners come from turning the right vector about the viewing direction, so each particle
    // lies in a plane facing the camera.
    TBillboards billboards(right, direction);
    uint32_t drawn = 0;
    for (const TParticle& p : Particles) {
        if (!IsLive(p)) continue;
        // A zero lifetime has no colour to interpolate: it draws as colour 0.
        uint32_t color = 0;
        if (p.Lifetime != 0)
            color = gfx::ColorToArgb(gfx::ColorLerp(StartColor, EndColor, p.Age / p.Lifetime));
        const TEngineVertex* triangle = billboards.Make(p, color);
        if (squares)
            TextureSquare(triangle, reinterpret_cast<TEngineVertex*>(data + drawn * particleBytes));
        else
            std::memcpy(data + drawn * particleBytes, triangle, particleBytes);
        ++drawn;
    }
    VertexBuffer->Unlock();
    device.SetStreamSource(0, VertexBuffer, EngineVertexSize);
    if (squares) {
        device.SetIndices(SquareIndices, 0);
        // Each square uses 4 vertices and 2 triangles from the indices SetCapacity wrote; drawn
        // equals live, as both use IsLive.
        device.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, drawn * VerticesPerSlot, 0,
                                    drawn * 2);
    } else {
        device.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, drawn);
    }
}

TParticlePool* TParticlePoolList::Add() {
    return GetObject(AddObject(std::make_unique<TParticlePool>()));
}

TEmitter* TEmitterList::Add() {
    return GetObject(AddObject(std::make_unique<TEmitter>()));
}

TParticlePool* TParticleSystem::AddPool(const TParticlePoolDescription& d) {
    TParticlePool* pool = Pools.Add();
    // An empty name leaves the pool without a texture, so SquaresMatchTriangles is false and its
    // particles always draw as triangles.
    if (*d.Texture) pool->Texture = TextureManager.GetTexture(d.Texture);
    pool->SetCapacity(d.Capacity);
    pool->StartColor = gfx::ColorFromArgb(d.StartColor);
    pool->EndColor = gfx::ColorFromArgb(d.EndColor);
    pool->Lifetime = d.Lifetime;
    pool->Size = d.Size;
    pool->Rotation = d.Rotation;
    pool->Spin = d.Spin;
    pool->Growth = d.Growth;
    pool->SpeedX = d.SpeedX;
    pool->SpeedY = d.SpeedY;
    pool->SpeedZ = d.SpeedZ;
    pool->OffsetX = d.OffsetX;
    pool->OffsetY = d.OffsetY;
    pool->OffsetZ = d.OffsetZ;
    pool->Accel = d.Accel;
    pool->AccelAngle = d.AccelAngle;
    pool->Damping = d.Damping;
    pool->SpawnInterval = d.SpawnInterval;
    return pool;
}

void TParticleSystem::Update(float dt) {
    // Every pool advances before any spawning, so a particle spawned this frame first moves on the
    // next update.
    for (int i = 0; i < Pools.Count(); ++i) Pools.Pool(i)->Update(dt);
    for (int e = 0; e < Emitters.Count(); ++e) {
        const TEmitter& emitter = *Emitters.Emitter(e);
        if (!emitter.Active) continue;
        for (int i = 0; i < Pools.Count(); ++i) {
            TParticlePool& pool = *Pools.Pool(i);
            // A pool's timer is shared by all active emitters: each in turn either spawns one
            // particle and resets it, or adds dt. With one emitter, SpawnInterval 0.5 and dt 0.25,
            // the timer goes from 0 to 0.25, then 0.5, then spawns and returns to 0, giving a
            // spawn every third frame.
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
    // With no depth test, later pools' particles blend over earlier pools'.
    for (int i = 0; i < Pools.Count(); ++i) Pools.Pool(i)->Render(device);
}
