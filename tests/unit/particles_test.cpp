// Particles: the program-wide generator, spawning, slots, the update and the
// triangles a pool draws, on the recording device.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_particles.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/recording/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

using EngineDevice = TRecordingDeviceScope;

// Restores the generator after a test that sets it.
class RandomFixture : public ::testing::Test {
protected:
    // The generator is shared by the whole program, so each test puts back the seed it found.
    void SetUp() override { Saved = RandomSeed(); }
    void TearDown() override { SetRandomSeed(Saved); }
    uint32_t Saved = 0;
};

using Random = RandomFixture;

TEST_F(Random, StartsFromSeedZero) {
    SetRandomSeed(0);
    // From seed 0 the next seed is 0 × 134775813 + 1 = 1, and the value is the new seed over 2^32,
    // here 2^-32.
    EXPECT_EQ(NextRandom(), std::ldexp(1.0, -32));
    // The next seed is 134775814, and 134775814 / 2^32 ≈ 0.0313799.
    EXPECT_NEAR(NextRandom(), 0.0313799, 1e-7);
    EXPECT_EQ(RandomSeed(), 134775813u + 1u);
}

TEST_F(Random, NeverReachesOne) {
    // The seed before 2^32 - 1: (2^32 - 2) times the multiplier's inverse.
    uint32_t inverse = 1;
    // This is Newton's iteration for the inverse modulo 2^32: 1 is correct to 1 bit because the
    // multiplier is odd, and each step doubles the correct bits, giving 2, 4, 8, 16 and then 32
    // after five steps.
    for (int i = 0; i < 5; ++i) inverse *= 2 - 134775813u * inverse;
    ASSERT_EQ(134775813u * inverse, 1u);
    // The next seed becomes (2^32 − 2) + 1 = 2^32 − 1, the largest a uint32_t holds.
    SetRandomSeed(0xFFFFFFFEu * inverse);
    const double value = NextRandom();
    EXPECT_EQ(RandomSeed(), 0xFFFFFFFFu);
    // Even the largest seed over 2^32 stays below 1.
    EXPECT_LT(value, 1.0);
}

TEST_F(Random, RangesStayInsideAndAZeroSpreadStillConsumesOne) {
    SetRandomSeed(12345);
    const TParticleRange five{5, 1};
    float low = 10, high = 0;
    for (int i = 0; i < 20000; ++i) {
        const float v = RandomInRange(five);
        // A value is Base + Spread − r × 2 × Spread with r in [0, 1), so it lies in (4, 6].
        EXPECT_GT(v, 4.0f);
        EXPECT_LE(v, 6.0f);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // 20000 draws come within 0.01 of both ends.
    EXPECT_LT(low, 4.01f);
    EXPECT_GT(high, 5.99f);

    TParticleRange fixed;
    SetRange(fixed, 5, 0);
    EXPECT_EQ(fixed.Base, 5);
    EXPECT_EQ(fixed.Spread, 0);
    const uint32_t before = RandomSeed();
    EXPECT_EQ(RandomInRange(fixed), 5.0f);
    // A zero spread still steps the seed once, so the draws that follow stay aligned whatever the
    // ranges hold.
    EXPECT_EQ(RandomSeed(), before * 134775813u + 1u);

    // Counted down from Base + Spread.
    SetRandomSeed(1);
    const double r = NextRandom();
    SetRandomSeed(1);
    // The value is counted down from the top: 2 + 3 − r × 6, where r is the value seed 1 gives.
    EXPECT_EQ(RandomInRange({2, 3}), 5.0f - static_cast<float>(r * 6.0));
}

TEST(ParticleSlots, FindSlotPrefersTheFirstDeadThenTheOldestLive) {
    struct Case {
        std::vector<std::pair<float, float>> AgeAndLifetime;
        int Expected; // -1: no slot
    };
    // Slot rules read off these cases: a slot is dead once Age > Lifetime and the first dead slot
    // wins; otherwise the live slot with the greatest age above 0 is taken, the earlier on a tie;
    // a slot at age 0 or below is never taken.
    const Case cases[] = {
        {{{1, 5}, {6, 5}, {7, 5}}, 1},          // first dead
        {{{9, 5}, {0.1f, 0}, {0, 0}}, 0},       // dead beats live and older
        {{{0.5f, 5}, {0.9f, 5}, {0.9f, 5}}, 1}, // oldest live; the earlier of a tie
        {{{0, 5}, {0, 5}}, -1},                 // all live at age 0
        {{{0, 0}, {0, 0}, {0, 0}}, -1},         // a new pool
        {{{0, 5}, {0.25f, 5}, {0, 5}}, 1},
        {{{-1, 5}, {0, 5}}, -1}, // ages below 0 never count
        {{}, -1},
    };
    for (const Case& c : cases) {
        TParticlePool pool;
        for (const auto& [age, lifetime] : c.AgeAndLifetime) {
            TParticle p;
            p.Age = age;
            p.Lifetime = lifetime;
            pool.Particles.push_back(p);
        }
        TParticle* slot = pool.FindSlot();
        // The pointer difference gives the slot's index.
        EXPECT_EQ(slot ? static_cast<int>(slot - pool.Particles.data()) : -1, c.Expected)
            << "case " << (&c - cases);
    }
}

// One pool under one emitter, without a device (no vertex buffer).
class PoolTest : public RandomFixture {
protected:
    void SetUp() override {
        RandomFixture::SetUp();
        Pool = System.Pools.Add();
        Emitter = System.Emitters.Add();
    }

    int Spawned() const {
        int n = 0;
        // A fresh slot has lifetime 0, so a positive lifetime marks a slot that has been spawned.
        for (const TParticle& p : Pool->Particles) n += p.Lifetime > 0 ? 1 : 0;
        return n;
    }

    TParticleSystem System;
    TParticlePool* Pool = nullptr;
    TEmitter* Emitter = nullptr;
};

TEST_F(PoolTest, NewPoolsAndEmitters) {
    EXPECT_EQ(Pool->Capacity, 0);
    EXPECT_TRUE(Pool->Particles.empty());
    // With no device, no vertex buffer is made.
    EXPECT_FALSE(Pool->VertexBuffer);
    EXPECT_EQ(Pool->SpawnInterval, 0);
    EXPECT_TRUE(Emitter->Active);
    EXPECT_EQ(Emitter->Angle, 0);
    EXPECT_EQ(Emitter->Position.X, 0);
    EXPECT_EQ(System.Pools.Pool(0), Pool);
    EXPECT_EQ(System.Emitters.Emitter(0), Emitter);
    // Asking for a missing index gives null.
    EXPECT_EQ(System.Emitters.Emitter(1), nullptr);
}

TEST_F(PoolTest, SetCapacityKeepsSlotsAndZeroesNewOnes) {
    Pool->SetCapacity(2);
    Pool->Particles[1].Age = 3;
    Pool->SetCapacity(4);
    EXPECT_EQ(Pool->Capacity, 4);
    ASSERT_EQ(Pool->Particles.size(), 4u);
    EXPECT_EQ(Pool->Particles[1].Age, 3);
    // Slots added by growing start zeroed.
    EXPECT_EQ(Pool->Particles[3].Age, 0);
    EXPECT_EQ(Pool->Particles[3].Size, 0);
    Pool->SetCapacity(1);
    EXPECT_EQ(Pool->Particles.size(), 1u);
    // A negative capacity empties the pool, just as 0 would.
    Pool->SetCapacity(-5);
    EXPECT_TRUE(Pool->Particles.empty());
}

TEST_F(PoolTest, ACapacityThreePoolFillsItsSlotsInOrder) {
    Pool->SetCapacity(3);
    SetRange(Pool->Lifetime, 5, 0);
    const float dt = 0.02f;
    // Update ages live slots first, then spawns: the new pool's slots (age 0, lifetime 0) all age
    // to dt and so turn dead, and slot 0, the first dead slot, is filled at age 0.
    System.Update(dt);
    EXPECT_EQ(Pool->Particles[0].Age, 0);
    EXPECT_EQ(Pool->Particles[0].Lifetime, 5);
    EXPECT_EQ(Pool->Particles[1].Age, dt);
    EXPECT_EQ(Pool->Particles[2].Age, dt);
    // Slot 0 ages to dt, and slot 1, dead since the first update and not aged, is the first dead
    // slot and is filled.
    System.Update(dt);
    EXPECT_EQ(Pool->Particles[0].Age, dt);
    EXPECT_EQ(Pool->Particles[1].Age, 0);
    EXPECT_EQ(Pool->Particles[1].Lifetime, 5);
    // The third update fills slot 2, and the fourth finds all three live at 3dt, 2dt and dt.
    System.Update(dt);
    System.Update(dt);
    // Every slot live: the oldest (slot 0) is replaced.
    EXPECT_EQ(Pool->Particles[0].Age, 0);
    EXPECT_FLOAT_EQ(Pool->Particles[1].Age, 2 * dt);
}

TEST_F(PoolTest, SpawnTimersAdvancePerEmitterAndDropTheSurplus) {
    struct Case {
        const char* Name;
        float Interval, Dt;
        std::vector<bool> Active;
        int Updates;
        std::vector<int> SpawnUpdates; // 1-based updates that spawn
    };
    // The cases fit a pool timer that is compared before it grows: an active emitter finding the
    // timer at the interval spawns and sets it to 0, and otherwise adds dt. At 60 per second the
    // timer reads 0, 1/60, 2/60, 3/60 on updates 1 to 4, and only 0.05 reaches 0.04; the 0.01 over
    // the interval is dropped, not carried. With two emitters each takes a turn, so the timer
    // moves twice per update.
    const Case cases[] = {
        {"smoke at 60 per second", 0.04f, 1.0f / 60, {true}, 12, {4, 8, 12}},
        {"smoke at 30 per second", 0.04f, 1.0f / 30, {true}, 6, {3, 6}},
        {"interval 0", 0, 0.01f, {true}, 3, {1, 2, 3}},
        {"no active emitter", 0, 0.01f, {false}, 3, {}},
        {"two emitters share one timer", 0.04f, 1.0f / 60, {true, true}, 4, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TParticleSystem system;
        TParticlePool* pool = system.Pools.Add();
        pool->SetCapacity(100);
        SetRange(pool->Lifetime, 100, 0);
        pool->SpawnInterval = c.Interval;
        for (const bool active : c.Active) system.Emitters.Add()->Active = active;
        std::vector<int> spawnUpdates;
        int before = 0;
        for (int update = 1; update <= c.Updates; ++update) {
            system.Update(c.Dt);
            int now = 0;
            for (const TParticle& p : pool->Particles) now += p.Lifetime > 0 ? 1 : 0;
            // Every newly spawned slot is credited to this update; capacity 100 and lifetime 100
            // mean that no slot dies or is reused during the run.
            for (int k = before; k < now; ++k) spawnUpdates.push_back(update);
            before = now;
        }
        EXPECT_EQ(spawnUpdates, c.SpawnUpdates);
    }
}

TEST_F(PoolTest, InactiveEmittersLeaveTimersStillAndParticlesMoving) {
    Pool->SetCapacity(2);
    SetRange(Pool->Lifetime, 5, 0);
    SetRange(Pool->SpeedZ, 1, 0);
    Pool->SpawnInterval = 1;
    // The timer starts at the interval, so the first update spawns at once.
    Pool->SpawnTimer = 1;
    System.Update(0.5f);
    ASSERT_EQ(Spawned(), 1);
    Emitter->Active = false;
    System.Update(0.5f);
    // The spawn set the timer to 0, and an inactive emitter adds nothing to it.
    EXPECT_EQ(Pool->SpawnTimer, 0);
    // The particle spawned at age 0 after the first update's aging, so this second update moves it
    // 0.5 at its drawn SpeedZ of 1.
    EXPECT_EQ(Pool->Particles[0].Position.Z, 0.5f);
    EXPECT_EQ(Pool->Particles[0].Age, 0.5f);
}

TEST_F(PoolTest, SpawnDrawsEveryRangeInItsOrder) {
    Pool->SetCapacity(1);
    Pool->Particles[0].Age = 1; // dead: the slot to fill
    // Range i has base 100 * i and spread i, so each field shows which draw it
    // took: draw k of the generator gives base + spread - r_k * spread * 2.
    TParticleRange* const order[] = {&Pool->OffsetX, &Pool->OffsetY,    &Pool->OffsetZ, &Pool->Size,
                                     &Pool->Growth,  &Pool->Lifetime,   &Pool->SpeedX,  &Pool->SpeedY,
                                     &Pool->SpeedZ,  &Pool->AccelAngle, &Pool->Accel,   &Pool->Rotation,
                                     &Pool->Spin};
    for (int i = 0; i < 13; ++i)
        SetRange(*order[i], 100.0f * static_cast<float>(i + 1), static_cast<float>(i + 1));
    SetRandomSeed(777);
    double r[14];
    // The 14 values that seed 777 gives, taken in advance to predict what Spawn draws.
    for (double& value : r) value = NextRandom();
    // Draw number draw applied to range number range, whose base is 100 × (range + 1) and whose
    // spread is range + 1.
    const auto drawn = [&](int draw, int range) {
        const float spread = static_cast<float>(range + 1);
        return (100.0f * spread + spread) - static_cast<float>(r[draw] * spread * 2.0);
    };
    // Spawn must use up exactly these 14 draws and leave the seed here.
    const uint32_t seedAfter = RandomSeed();
    SetRandomSeed(777);
    const float heading = 0.5f;
    Pool->Spawn({1, 2, 3}, heading);
    const TParticle& p = Pool->Particles[0];
    EXPECT_EQ(p.Position.X, 1 + drawn(0, 0));
    EXPECT_EQ(p.Position.Y, 2 + drawn(1, 1));
    EXPECT_EQ(p.Position.Z, 3 + drawn(2, 2));
    EXPECT_EQ(p.Size, drawn(3, 3));
    EXPECT_EQ(p.Growth, drawn(4, 4));
    EXPECT_EQ(p.Lifetime, drawn(5, 5));
    EXPECT_EQ(p.Age, 0);
    // The heading's cos and sin turn SpeedX and SpeedY, but SpeedZ is left unturned.
    EXPECT_FLOAT_EQ(p.Velocity.X, std::cos(heading) * drawn(6, 6));
    EXPECT_FLOAT_EQ(p.Velocity.Y, std::sin(heading) * drawn(7, 7));
    EXPECT_EQ(p.Velocity.Z, drawn(8, 8));
    // AccelAngle is used as drawn, without the heading.
    const float a = drawn(9, 9);
    EXPECT_FLOAT_EQ(p.Acceleration.X, std::cos(a) * drawn(10, 10));
    // Accel is drawn twice, once per axis, which is why 13 ranges take 14 draws.
    EXPECT_FLOAT_EQ(p.Acceleration.Y, std::sin(a) * drawn(11, 10));
    EXPECT_EQ(p.Acceleration.Z, 0);
    // Rotation alone is offset by the heading.
    EXPECT_EQ(p.Angle, drawn(12, 11) + heading);
    EXPECT_EQ(p.Spin, drawn(13, 12));
    EXPECT_EQ(RandomSeed(), seedAfter);
}

TEST(ParticleUpdate, MovesWithTheOldVelocityThenAcceleratesAndDamps) {
    TParticlePool pool;
    pool.Damping = 0.25f;
    TParticle p;
    p.Lifetime = 10;
    p.Velocity = {4, -8, 2};
    p.Acceleration = {2, 4, 0};
    p.Spin = 1;
    p.Growth = -2;
    p.Size = 3;
    pool.Particles.push_back(p);
    pool.Update(0.5f);
    const TParticle& q = pool.Particles[0];
    // Position moves by the old velocity times dt: 4 × 0.5 = 2, −8 × 0.5 = −4, 2 × 0.5 = 1.
    EXPECT_EQ(q.Position.X, 2);
    EXPECT_EQ(q.Position.Y, -4);
    EXPECT_EQ(q.Position.Z, 1);
    // The new velocity is (v + a × dt) × (1 − damping): (4 + 2 × 0.5) × 0.75.
    EXPECT_EQ(q.Velocity.X, (4 + 1) * 0.75f);
    EXPECT_EQ(q.Velocity.Y, (-8 + 2) * 0.75f);
    EXPECT_EQ(q.Velocity.Z, 2 * 0.75f);
    // Angle grows by spin × dt and size by growth × dt: 3 − 2 × 0.5 = 2.
    EXPECT_EQ(q.Angle, 0.5f);
    EXPECT_EQ(q.Size, 2);
    EXPECT_EQ(q.Age, 0.5f);
}

TEST(ParticleUpdate, DampingIsPerUpdateSoMoreUpdatesLoseMoreSpeed) {
    const auto speedAfterOneSecond = [](int updatesPerSecond) {
        TParticlePool pool;
        pool.Damping = 0.08f;
        TParticle p;
        p.Lifetime = 10;
        p.Velocity = {10, 0, 0};
        pool.Particles.push_back(p);
        for (int i = 0; i < updatesPerSecond; ++i) pool.Update(1.0f / static_cast<float>(updatesPerSecond));
        return pool.Particles[0].Velocity.X;
    };
    // Each update multiplies by 0.92 whatever dt is, so 60 updates leave less speed than 30.
    EXPECT_NEAR(speedAfterOneSecond(30), 10 * std::pow(0.92, 30), 1e-4);
    EXPECT_NEAR(speedAfterOneSecond(60), 10 * std::pow(0.92, 60), 1e-4);
}

TEST(ParticleUpdate, AParticleAtItsLifetimeStillMovesAndAgesAndADeadOneDoesNot) {
    TParticlePool pool;
    TParticle atEnd;
    atEnd.Age = atEnd.Lifetime = 2;
    atEnd.Velocity = {1, 0, 0};
    TParticle dead = atEnd;
    dead.Age = 2.5f;
    pool.Particles = {atEnd, dead};
    pool.Update(0.25f);
    // Age equal to lifetime still counts as live, so the particle moves and ages.
    EXPECT_EQ(pool.Particles[0].Position.X, 0.25f);
    EXPECT_EQ(pool.Particles[0].Age, 2.25f);
    // Age 2.5 is past lifetime 2, so the particle stays put.
    EXPECT_EQ(pool.Particles[1].Position.X, 0);
    EXPECT_EQ(pool.Particles[1].Age, 2.5f);
}

// Drawing a pool on the recording device.
class PoolRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the recording device in scope, the pool has a vertex buffer after this call.
        Pool.SetCapacity(4);
        Pool.StartColor = gfx::ColorFromArgb(0xFFFFFFFF);
        Pool.EndColor = gfx::ColorFromArgb(0x00FF0000);
        // A camera at (0, 0, -10) looking down +z: right is +x.
        Device.SetTransform(gfx::TransformType::View, gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0}));
    }

    TParticle& Live(int slot, float age, float lifetime, TVector3D position, float size) {
        TParticle& p = Pool.Particles[static_cast<size_t>(slot)];
        p.Age = age;
        p.Lifetime = lifetime;
        p.Position = position;
        p.Size = size;
        return p;
    }

    // Draws the pool; the triangles drawn, read back from its vertex buffer.
    std::vector<std::array<TEngineVertex, 3>> Draw() {
        Device.BeginScene();
        // The log is cleared after BeginScene so that it holds only the pool's own calls.
        Device.ClearLog();
        Pool.Render(Device);
        Device.EndScene();
        std::vector<std::array<TEngineVertex, 3>> triangles;
        const std::vector<gfx::CallRecord> draws = Device.CallsOf(gfx::CallKind::DrawPrimitive);
        // With no draw call there is nothing to read back, and the list stays empty.
        if (draws.empty()) return triangles;
        EXPECT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Outcome, gfx::Ok);
        EXPECT_EQ(draws[0].Args[0], static_cast<uint32_t>(gfx::PrimitiveType::TriangleList));
        EXPECT_EQ(draws[0].Args[1], 0u);
        uint8_t* data = nullptr;
        EXPECT_EQ(Pool.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY), gfx::Ok);
        // Args[2] gives the triangle count, which is read from the start of the buffer.
        triangles.resize(draws[0].Args[2]);
        std::memcpy(triangles.data(), data, triangles.size() * sizeof(triangles[0]));
        Pool.VertexBuffer->Unlock();
        return triangles;
    }

    EngineDevice Engine{64, 48};
    gfx::RecordingDevice& Device = *Engine.Device;
    TParticlePool Pool;
};

TEST_F(PoolRenderTest, TheBufferHoldsFourVerticesPerSlot) {
    ASSERT_TRUE(Pool.VertexBuffer);
    const gfx::VertexBufferDesc desc = Pool.VertexBuffer->GetDesc();
    // 4 slots of 144 bytes, which is four 36-byte vertices per slot, the stride the stream test
    // expects.
    EXPECT_EQ(desc.Size, 4u * 144u);
    EXPECT_EQ(desc.Fvf, 0x152u);
}

TEST_F(PoolRenderTest, EachLiveParticleIsOneTriangleAroundItInItsColour) {
    Live(0, 1, 4, {1, 2, 3}, 2).Angle = 0.3f;
    Live(2, 4, 4, {-5, 0, 1}, 1); // at its lifetime: still drawn, in the end colour
    Live(3, 0, 0, {0, 0, 0}, 1);  // zero lifetime: colour 0
    Pool.Particles[1].Age = 1;    // dead (lifetime 0)
    const auto triangles = Draw();
    // One triangle per live slot, in slot order, with dead slot 1 skipped.
    ASSERT_EQ(triangles.size(), 3u);

    // Slot 0 is at age 1 of 4, a quarter of the way from the start colour to the end colour.
    const uint32_t quarter = gfx::ColorToArgb(gfx::ColorLerp(Pool.StartColor, Pool.EndColor, 0.25f));
    const uint32_t colors[] = {quarter, 0x00FF0000, 0};
    const TVector3D centres[] = {{1, 2, 3}, {-5, 0, 1}, {0, 0, 0}};
    const float sizes[] = {2, 1, 1};
    for (size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        TVector3D centre;
        for (const TEngineVertex& v : triangles[t]) {
            EXPECT_EQ(v.Color, colors[t]);
            centre.X += v.X / 3;
            centre.Y += v.Y / 3;
            centre.Z += v.Z / 3;
            const float dx = v.X - centres[t].X, dy = v.Y - centres[t].Y, dz = v.Z - centres[t].Z;
            // Every corner lies at the particle's size from its position.
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), sizes[t], 1e-5);
            EXPECT_NEAR(dz, 0, 1e-6) << "facing the camera";
        }
        // The triangle's centroid is the particle's position.
        EXPECT_NEAR(centre.X, centres[t].X, 1e-5);
        EXPECT_NEAR(centre.Y, centres[t].Y, 1e-5);
        EXPECT_NEAR(centre.Z, centres[t].Z, 1e-5);
        // Corner 0 always carries texture coordinates (0.5, 2.1).
        EXPECT_EQ(triangles[t][0].U, 0.5f);
        EXPECT_EQ(triangles[t][0].V, 2.1f);
    }
    // The first triangle's corner 0: the right vector (+x) scaled by the size and
    // turned by the particle's angle.
    TEngineVertex expected[3];
    // The arguments are the camera's right vector, its viewing direction, the position, the angle
    // and the size.
    BillboardTriangle(expected, {1, 0, 0}, {0, 0, 1}, 1, 2, 3, 0.3f, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(triangles[0][k].X, expected[k].X, 1e-5);
        EXPECT_NEAR(triangles[0][k].Y, expected[k].Y, 1e-5);
    }
}

TEST_F(PoolRenderTest, TrianglesAreBillboardTrianglesOfTheCamerasRightVector) {
    const gfx::Matrix view = gfx::MatrixLookAtLH({30, -40, 20}, {1, 2, 0}, {0, -1, 0});
    Device.SetTransform(gfx::TransformType::View, view);
    // Column 0 of a left-handed look-at view matrix is the camera's right vector in world space,
    // and column 2 is its viewing direction.
    const TVector3D right{view.m[0][0], view.m[1][0], view.m[2][0]};
    const TVector3D direction{view.m[0][2], view.m[1][2], view.m[2][2]};
    const float angles[] = {0, 1, -2.5f, 10};
    for (int i = 0; i < 4; ++i)
        Live(i, 0, 1, {float(i), 2.0f * float(i), -1}, 0.5f + float(i)).Angle = angles[i];
    const auto triangles = Draw();
    ASSERT_EQ(triangles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const TParticle& p = Pool.Particles[static_cast<size_t>(i)];
        TEngineVertex expected[3];
        BillboardTriangle(expected, right, direction, p.Position.X, p.Position.Y, p.Position.Z, p.Angle,
                          p.Size);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "particle " << i << " corner " << k);
            EXPECT_NEAR(triangles[i][k].X, expected[k].X, 2e-5);
            EXPECT_NEAR(triangles[i][k].Y, expected[k].Y, 2e-5);
            EXPECT_NEAR(triangles[i][k].Z, expected[k].Z, 2e-5);
            EXPECT_EQ(triangles[i][k].U, expected[k].U);
            EXPECT_EQ(triangles[i][k].V, expected[k].V);
        }
    }
}

TEST_F(PoolRenderTest, StatesTextureAndStream) {
    ASSERT_EQ(gfx::Ok,
              Device.CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, Pool.Texture));
    Live(0, 0, 1, {0, 0, 0}, 1);
    Draw();
    uint32_t value = 0;
    const std::pair<gfx::RenderState, uint32_t> states[] = {
        {gfx::RenderState::AlphaBlendEnable, 1},
        {gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA},
        {gfx::RenderState::DestBlend, gfx::BLEND_INVSRCCOLOR},
        {gfx::RenderState::ZEnable, gfx::ZB_FALSE},
        {gfx::RenderState::CullMode, gfx::CULL_NONE},
        {gfx::RenderState::Lighting, 0},
    };
    for (const auto& [state, expected] : states) {
        Device.GetRenderState(state, value);
        EXPECT_EQ(value, expected) << static_cast<uint32_t>(state);
    }
    const std::pair<gfx::TextureStageState, uint32_t> stages[] = {
        {gfx::TextureStageState::AddressU, gfx::TADDRESS_CLAMP},
        {gfx::TextureStageState::AddressV, gfx::TADDRESS_CLAMP},
        {gfx::TextureStageState::ColorOp, gfx::TOP_MODULATE},
        {gfx::TextureStageState::ColorArg1, gfx::TA_TEXTURE},
        {gfx::TextureStageState::ColorArg2, gfx::TA_CURRENT},
        {gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG2},
        {gfx::TextureStageState::AlphaArg2, gfx::TA_CURRENT},
    };
    for (const auto& [state, expected] : stages) {
        Device.GetTextureStageState(0, state, value);
        EXPECT_EQ(value, expected) << static_cast<uint32_t>(state);
    }
    gfx::TexturePtr bound;
    Device.GetTexture(0, bound);
    EXPECT_EQ(bound, Pool.Texture);
    const std::vector<gfx::CallRecord> streams = Device.CallsOf(gfx::CallKind::SetStreamSource);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].Args[1], gfx::RecordingDevice::IdOf(Pool.VertexBuffer.get()));
    // 36 bytes per vertex.
    EXPECT_EQ(streams[0].Args[2], 36u);
    gfx::Matrix world;
    Device.GetTransform(gfx::TransformType::World, world);
    const gfx::Matrix identity = gfx::MatrixIdentity();
    // The world transform is identity, since the vertices are already in world space.
    EXPECT_EQ(std::memcmp(&world, &identity, sizeof world), 0);
}

TEST_F(PoolRenderTest, NothingIsDrawnWithoutLiveParticlesOrABuffer) {
    // Age 1 against lifetime 0 marks every slot dead.
    for (TParticle& p : Pool.Particles) p.Age = 1;
    EXPECT_TRUE(Draw().empty());
    Live(0, 0, 1, {0, 0, 0}, 1);
    Pool.VertexBuffer.reset();
    EXPECT_TRUE(Draw().empty());
    // Without a buffer the live particle is skipped, and no draw is issued at all.
    EXPECT_EQ(Device.CountOf(gfx::CallKind::DrawPrimitive), 0u);
}

TEST(ParticleSystem, RendersEveryPoolInOrder) {
    EngineDevice engine(64, 48);
    gfx::RecordingDevice& device = *engine.Device;
    TParticleSystem system;
    for (int i = 0; i < 2; ++i) {
        TParticlePool* pool = system.Pools.Add();
        pool->SetCapacity(2);
        // One live slot per pool, so each pool draws.
        pool->Particles[0].Lifetime = 1;
    }
    device.BeginScene();
    device.ClearLog();
    system.Render(device);
    device.EndScene();
    const std::vector<gfx::CallRecord> streams = device.CallsOf(gfx::CallKind::SetStreamSource);
    // Each pool binds its own buffer, pool 0 first.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].Args[1], gfx::RecordingDevice::IdOf(system.Pools.Pool(0)->VertexBuffer.get()));
    EXPECT_EQ(streams[1].Args[1], gfx::RecordingDevice::IdOf(system.Pools.Pool(1)->VertexBuffer.get()));
    EXPECT_EQ(device.CountOf(gfx::CallKind::DrawPrimitive), 2u);
}

// With a texture whose rim is black (on every level the stage samples) each
// particle is drawn as the square of its triangle that the texture covers:
// four vertices in the triangle's plane at texture coordinates 0 and 1,
// indexed as two triangles.
TEST_F(PoolRenderTest, ABlackRimmedTextureIsDrawnAsTheTextureSquareOfEachTriangle) {
    // Fills every level with 0xFF808080, and on level 0 only paints the one-texel border in the
    // rim colour.
    const auto texture = [&](uint32_t rim, uint32_t levels) {
        gfx::TexturePtr t;
        EXPECT_EQ(gfx::Ok,
                  Device.CreateTexture(4, 4, levels, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, t));
        for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
            gfx::SurfaceDesc desc;
            t->GetLevelDesc(level, desc);
            gfx::LockedRect locked;
            EXPECT_EQ(gfx::Ok, t->LockRect(level, locked, nullptr, 0));
            for (uint32_t y = 0; y < desc.Height; ++y)
                for (uint32_t x = 0; x < desc.Width; ++x) {
                    const bool edge = x == 0 || y == 0 || x + 1 == desc.Width || y + 1 == desc.Height;
                    static_cast<uint32_t*>(locked.Bits)[y * locked.Pitch / 4 + x] =
                        edge && level == 0 ? rim : 0xFF808080;
                }
            t->UnlockRect(level);
        }
        return t;
    };
    Live(0, 1, 4, {1, 2, 3}, 2).Angle = 0.3f;
    Live(2, 0, 4, {-5, 0, 1}, 1);
    struct Case {
        const char* Name;
        uint32_t Rim;
        uint32_t Levels;
        uint32_t MipFilter;
        bool Squares;
    };
    // Only the colour channels must be zero, so alpha may be anything; with a mip filter the
    // smaller levels, whose borders are grey, are sampled too, and the plain triangles are drawn.
    const Case cases[] = {
        {"black rim", 0xFF000000, 1, gfx::TEXF_NONE, true},
        {"black rim, transparent", 0x00000000, 1, gfx::TEXF_NONE, true},
        {"dark but not black", 0xFF010000, 1, gfx::TEXF_NONE, false},
        {"black rim, smaller levels not sampled", 0xFF000000, 3, gfx::TEXF_NONE, true},
        {"black rim, smaller levels sampled", 0xFF000000, 3, gfx::TEXF_LINEAR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Pool.Texture = texture(c.Rim, c.Levels);
        Device.SetTextureStageState(0, gfx::TextureStageState::MipFilter, c.MipFilter);
        Device.BeginScene();
        Device.ClearLog();
        Pool.Render(Device);
        Device.EndScene();
        EXPECT_EQ(Device.CountOf(gfx::CallKind::DrawIndexedPrimitive), c.Squares ? 1u : 0u);
        EXPECT_EQ(Device.CountOf(gfx::CallKind::DrawPrimitive), c.Squares ? 0u : 1u);
        if (!c.Squares) continue;
        const gfx::CallRecord draw = Device.CallsOf(gfx::CallKind::DrawIndexedPrimitive).at(0);
        EXPECT_EQ(draw.Outcome, gfx::Ok);
        EXPECT_EQ(draw.Args[0], static_cast<uint32_t>(gfx::PrimitiveType::TriangleList));
        EXPECT_EQ(draw.Args[2], 16u); // four vertices for each of the four live slots
        EXPECT_EQ(draw.Args[4], 8u);  // and two triangles

        uint8_t* data = nullptr;
        ASSERT_EQ(Pool.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY), gfx::Ok);
        TEngineVertex square[4];
        // The first four vertices belong to slot 0.
        std::memcpy(square, data, sizeof square);
        Pool.VertexBuffer->Unlock();
        // The triangle's affine map from texture coordinates to the plane.
        TEngineVertex tri[3];
        BillboardTriangle(tri, {1, 0, 0}, {0, 0, 1}, 1, 2, 3, 0.3f, 2);
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            const float u = corners[k][0], v = corners[k][1];
            // Barycentric weights of (u, v) in (0.5, 2.1), (-1, -0.4), (2, -0.4).
            const float w1 = ((2.0f - u) * 2.5f - (v + 0.4f) * 1.5f) / 7.5f;
            const float w2 = ((u + 1.0f) * 2.5f - (v + 0.4f) * 1.5f) / 7.5f;
            const float w0 = 1 - w1 - w2;
            EXPECT_NEAR(square[k].X, w0 * tri[0].X + w1 * tri[1].X + w2 * tri[2].X, 1e-5);
            EXPECT_NEAR(square[k].Y, w0 * tri[0].Y + w1 * tri[1].Y + w2 * tri[2].Y, 1e-5);
            // The camera looks down +z, so the triangle's plane is z = 3.
            EXPECT_NEAR(square[k].Z, 3, 1e-5);
            EXPECT_EQ(square[k].U, u);
            EXPECT_EQ(square[k].V, v);
            // The square keeps the colour of the triangle it replaces.
            EXPECT_EQ(square[k].Color,
                      gfx::ColorToArgb(gfx::ColorLerp(Pool.StartColor, Pool.EndColor, 0.25f)));
        }
    }
    // The mip filter is device state the last case left set, so it is put back.
    Device.SetTextureStageState(0, gfx::TextureStageState::MipFilter, gfx::TEXF_NONE);
}
} // namespace
