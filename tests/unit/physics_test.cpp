// Rigid bodies: integration, walls of the control layer, body contacts.
#include "engine/core/e_error.h"
#include "engine/world/e_control.h"
#include "engine/world/e_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A square body of half size 1 at the origin.
TBody MakeBox(float restitution = 1.0f) {
    TBody body;
    body.SetVertexCount(4);
    body.LocalShape = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    body.WorldShape.resize(4);
    body.UpdateRadius();
    body.InvMass = 1;
    body.InvInertia = 1;
    body.Restitution = restitution;
    return body;
}

TEST(RigidBody, NewBodiesAndShapes) {
    TBody body;
    EXPECT_TRUE(body.CollideBodies);
    EXPECT_EQ(body.Radius, 0);
    body.UpdateRadius();
    EXPECT_EQ(body.Radius, 0);
    body.SetVertexCount(2);
    body.LocalShape[0] = {3, 4};
    body.SetVertexCount(3);
    EXPECT_EQ(body.LocalShape[0].X, 3);
    EXPECT_EQ(body.LocalShape[2].X, 0);
    body.UpdateRadius();
    EXPECT_EQ(body.Radius, 5);
    TBodyState s;
    s.Position = {10, 0};
    s.Angle = 3.14159265f / 2;
    body.UpdateWorldShape(s);
    EXPECT_NEAR(body.WorldShape[0].X, 6, 1e-5);
    EXPECT_NEAR(body.WorldShape[0].Y, 3, 1e-5);
}

TEST(RigidBody, ExplicitEulerUsesTheOldVelocityAndCarriesForcesOver) {
    TControlLayer noWalls;
    TPhysics physics(&noWalls);
    TBody body = MakeBox();
    physics.Add(&body);
    body.State.Force = {2, 0};
    physics.Step(0.5f);
    EXPECT_EQ(body.State.Position.X, 0);
    EXPECT_EQ(body.State.Velocity.X, 1);
    // NextState's own force (zero) is what the state carries after the step.
    EXPECT_EQ(body.State.Force.X, 0);
    body.State.Force = {2, 0};
    body.State.Torque = 4;
    physics.Step(0.5f);
    EXPECT_EQ(body.State.Position.X, 0.5f);
    EXPECT_EQ(body.State.Velocity.X, 2);
    EXPECT_EQ(body.State.AngularVelocity, 2);
    EXPECT_EQ(body.State.Angle, 0);
    physics.ClearForces();
    EXPECT_EQ(body.State.Force.X, 0);
    EXPECT_EQ(body.State.Torque, 0);
}

TEST(RigidBody, APendingResetReplacesTheStepAndClears) {
    TControlLayer noWalls;
    TPhysics physics(&noWalls);
    TBody body = MakeBox();
    physics.Add(&body);
    body.State.Velocity = {5, 5};
    body.ResetState.Position = {42, 7};
    body.ResetState.Angle = 1;
    body.ResetPending = true;
    physics.Step(0.1f);
    EXPECT_FALSE(body.ResetPending);
    EXPECT_EQ(body.State.Position.X, 42);
    EXPECT_EQ(body.State.Velocity.X, 0);
    EXPECT_EQ(body.State.Angle, 1);
}

// A force too large for the step never reaches the state: the body keeps its
// last finite place and heading, at rest, and the log hears of it once.
TEST(RigidBody, AStepThatWouldGoNonFiniteKeepsTheLastFiniteStateAndWarnsOnce) {
    std::vector<std::string> log;
    const TMessageSink previous = SetMessageSink([&](const std::string& text) { log.push_back(text); });
    TControlLayer noWalls;
    TPhysics physics(&noWalls);
    TBody body = MakeBox();
    physics.Add(&body);
    body.State.Velocity = {1, 0};
    physics.Step(1);
    const float inf = std::numeric_limits<float>::infinity();
    for (const TVector2D force : {TVector2D{inf, 0}, TVector2D{std::nanf(""), 0}, TVector2D{3e38f, 0}}) {
        body.State.Force = force;
        body.State.Velocity = {3e38f, 0}; // the last finite velocity, about to overflow the position too
        physics.Step(10);
        EXPECT_EQ(body.State.Position.X, 1);
        EXPECT_EQ(body.State.Velocity.X, 0);
        EXPECT_EQ(body.State.AngularVelocity, 0);
        EXPECT_TRUE(std::isfinite(body.WorldShape[0].X));
    }
    EXPECT_TRUE(body.WentNonFinite);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("not finite"), std::string::npos) << log[0];
    // It can move again.
    body.State.Force = {2, 0};
    physics.Step(1);
    EXPECT_EQ(body.State.Velocity.X, 2);
    SetMessageSink(previous);
}

TEST(Walls, TheBandBehindALine) {
    const TVector2D a{0, 0}, b{10, 0}; // normal (0, 1): stops vertices coming from +y
    struct Case {
        TVector2D P;
        bool Reacts;
    };
    const Case cases[] = {
        {{5, -0.5f}, true},    {{5, 0}, false},    {{5, -1}, false},
        {{5, -1.5f}, false},   {{5, 0.5f}, false}, {{10.5f, -0.5f}, false},
        {{0.5f, -0.5f}, true}, {{0, -0.5f}, false}}; // (0, -0.5) is more than a length from B
    for (const Case& c : cases) EXPECT_EQ(VertexPenetratesLine(a, b, c.P), c.Reacts) << c.P.X << "," << c.P.Y;
}

TEST(Walls, ImpulseReversesHalfTheIncomingSpeed) {
    TBody body = MakeBox(1.0f);
    body.InvInertia = 0; // k plays no part
    body.NextState.Velocity = {0, -2};
    ResolveLineContact(body, {0, -1}, {0, 1});
    EXPECT_FLOAT_EQ(body.NextState.Velocity.Y, 1.0f); // j = 3
    // Already leaving: no impulse.
    body.NextState.Velocity = {0, 1};
    ResolveLineContact(body, {0, -1}, {0, 1});
    EXPECT_FLOAT_EQ(body.NextState.Velocity.Y, 1.0f);
}

TEST(Walls, ABodyDrivenIntoAWallBouncesBack) {
    TControlLayer layer;
    TVertex* v1 = layer.Vertices->AddVertex(10, -20);
    TVertex* v2 = layer.Vertices->AddVertex(10, 20);
    layer.Lines->AddLine(v1, v2)->UpdateNormal(); // normal (-1, 0): faces the body coming from -x
    TPhysics physics(&layer);
    TBody body = MakeBox(1.0f);
    body.State.Position = {0, 0};
    body.State.Velocity = {20, 0};
    physics.Add(&body);
    float maxX = -100;
    for (int i = 0; i < 120; ++i) {
        physics.ClearForces();
        physics.Step(1.0f / 60);
        maxX = std::max(maxX, body.State.Position.X);
    }
    EXPECT_LT(maxX + 1, 10 + WallDepth); // the front never got through the wall band
    EXPECT_LT(body.State.Velocity.X, 0); // and it is moving away
}

TEST(Walls, APathThroughTheBandIsCaught) {
    const TVector2D a{0, 0}, b{10, 0}; // normal (0, 1): the front is +y
    struct Case {
        TVector2D From, To;
        bool Crossed;
        float Depth;
    };
    const Case cases[] = {
        {{5, 2}, {5, -3}, true, 3},           // from the front to well behind
        {{5, 0.1f}, {5, -1}, true, 1},        // just reaching the back of the band counts
        {{5, 2}, {5, -0.5f}, false, 0},       // ends in the band: the band's own test takes it
        {{5, -0.5f}, {5, -1.5f}, true, 1.5f}, // from inside the band out of its back
        {{5, -1.5f}, {5, -3}, false, 0},      // already behind: passes as before
        {{5, -3}, {5, 2}, false, 0},          // from behind to the front
        {{12, 2}, {12, -3}, false, 0},        // beside the line's end
        {{-3, 4}, {3, -4}, true, 4},          // slanting through near A
        {{10, 2}, {10, -3}, true, 3},         // through the end point itself
        {{5, 2}, {5.5f, 2}, false, 0},        // along the front
    };
    for (const Case& c : cases) {
        float depth = 0;
        EXPECT_EQ(VertexCrossedWall(a, b, c.From, c.To, depth), c.Crossed) << c.From.X << "," << c.From.Y;
        if (c.Crossed) {
            EXPECT_NEAR(depth, c.Depth, 1e-5) << c.From.X << "," << c.From.Y;
        }
    }
    float depth = 0;
    EXPECT_FALSE(VertexCrossedWall(a, a, {0, 2}, {0, -3}, depth)) << "a line of no length is no wall";
}

TEST(Walls, SubStepsSplitAFrameIntoStepsOfAtMostASixtieth) {
    struct Case {
        float Dt;
        int Steps;
    };
    const Case cases[] = {{0.010f, 1},
                          {0.016f, 1},
                          {1.0f / 60, 1},
                          {0.017f, 2},
                          {0.033f, 2},
                          {0.050f, 3},
                          {0.076f, 5},
                          {0.100f, 6},
                          {0.250f, 15},
                          {10.0f, MaxSubSteps},
                          {0, 1},
                          {-1, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) EXPECT_EQ(SubStepCount(c.Dt), c.Steps) << c.Dt;
}

// A body far faster than any car runs into a wall in single steps of any
// length: it never ends behind the wall, and bounces off it.
TEST(Walls, NoSpeedOrStepTakesABodyThroughAWall) {
    TControlLayer layer;
    TVertex* v1 = layer.Vertices->AddVertex(10, 40);
    TVertex* v2 = layer.Vertices->AddVertex(10, -40);
    layer.Lines->AddLine(v1, v2)->UpdateNormal(); // (0, -80) turned +90 degrees: it faces +x
    ASSERT_GT(layer.Lines->Line(0)->Normal.X, 0);
    for (const float dt : {1.0f / 60, 0.05f, 0.1f, 0.25f}) {
        for (const float speed : {20.0f, 60.0f, 200.0f, 1000.0f}) {
            TPhysics physics(&layer);
            TBody body = MakeBox(1.0f);
            body.State.Position = {14, 3};
            body.State.Velocity = {-speed, 0};
            body.State.AngularVelocity = 0.5f;
            physics.Add(&body);
            for (int i = 0; i < 40; ++i) {
                physics.ClearForces();
                physics.Step(dt);
                // The centre stays in front; no corner goes deeper than the band.
                ASSERT_GT(body.State.Position.X, 10) << "dt " << dt << " speed " << speed << " step " << i;
                for (const TVector2D& corner : body.WorldShape)
                    ASSERT_GT(corner.X, 10 - WallDepth) << "dt " << dt << " speed " << speed << " step " << i;
            }
            EXPECT_GT(body.State.Velocity.X, 0) << "dt " << dt << " speed " << speed;
        }
    }
}

// A body whose centre is already behind a wall drives back through it to the
// front, as it always could.
TEST(Walls, ABodyBehindAWallComesBackThroughIt) {
    TControlLayer layer;
    TVertex* v1 = layer.Vertices->AddVertex(10, 40);
    TVertex* v2 = layer.Vertices->AddVertex(10, -40);
    layer.Lines->AddLine(v1, v2)->UpdateNormal(); // faces +x
    TPhysics physics(&layer);
    TBody body = MakeBox(1.0f);
    body.State.Position = {5, 0}; // behind
    body.State.Velocity = {120, 0};
    physics.Add(&body);
    for (int i = 0; i < 10; ++i) {
        physics.ClearForces();
        physics.Step(0.1f);
    }
    EXPECT_GT(body.State.Position.X, 50);
}

TEST(Bodies, CrossingOutlinesArePushedApartByRestitution) {
    struct Case {
        float RestitutionA, RestitutionB, MoveA, MoveB;
    };
    const Case cases[] = {{1, 1, -0.1f, 0}, {0.5f, 0.5f, -0.05f, 0.05f}};
    for (const Case& c : cases) {
        TControlLayer noWalls;
        TPhysics physics(&noWalls);
        TBody a = MakeBox(c.RestitutionA), b = MakeBox(c.RestitutionB);
        b.State.Position = {1.5f, 0};
        b.CollideBodies = false; // only a's turn looks for contacts
        physics.Add(&a);
        physics.Add(&b);
        physics.Step(0);
        EXPECT_NEAR(a.State.Position.X, c.MoveA, 1e-6f);
        EXPECT_NEAR(b.State.Position.X, 1.5f + c.MoveB, 1e-6f);
        EXPECT_TRUE(a.Collided);
        EXPECT_TRUE(b.Collided);
    }
}

TEST(Bodies, OverlappingCirclesWithoutCrossingEdgesAreLeftAlone) {
    TControlLayer noWalls;
    TPhysics physics(&noWalls);
    TBody a = MakeBox(), b = MakeBox();
    b.State.Position = {2.5f, 0.5f}; // radii 1.41 each overlap, squares do not touch
    physics.Add(&a);
    physics.Add(&b);
    physics.Step(0);
    EXPECT_EQ(a.State.Position.X, 0);
    EXPECT_FALSE(a.Collided);
    // A square wholly inside another crosses no edge either.
    TBody big = MakeBox();
    big.LocalShape = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    big.UpdateRadius();
    big.UpdateWorldShape(big.State);
    a.UpdateWorldShape(a.State);
    TVector2D c;
    EXPECT_FALSE(EdgesIntersect(big, a, c));
}

TEST(Bodies, HeadOnContactExchangesVelocities) {
    TBody a = MakeBox(1), b = MakeBox(1);
    a.InvInertia = b.InvInertia = 0;
    a.NextState.Position = {-1, 0};
    b.NextState.Position = {1, 0};
    a.NextState.Velocity = {2, 0};
    b.NextState.Velocity = {0, 0};
    ResolveBodyContact(a, b, {-1, 0}, {0, 0});
    EXPECT_FLOAT_EQ(a.NextState.Velocity.X, 0);
    EXPECT_FLOAT_EQ(b.NextState.Velocity.X, 2);
}

} // namespace
