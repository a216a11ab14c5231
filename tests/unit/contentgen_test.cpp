// The default-content generator: the test2 circuit's geometry and walls, the
// scenery around it, the models, the toy car's handling, the programs' icons,
// and the written data tree (deterministic, readable by the engine's own
// readers).
#include "engine/world/e_control.h"
#include "engine/world/e_physics.h"
#include "game/car_physics.h"
#include "platform/audio/wav.h"
#include "tests/support/sound_analysis.h"
#include "tests/support/test_support.h"
#include "tools/contentgen/car.h"
#include "tools/contentgen/content.h"
#include "tools/contentgen/icons.h"
#include "tools/contentgen/models.h"
#include "tools/contentgen/scenery.h"
#include "tools/contentgen/sounds.h"
#include "tools/contentgen/track.h"
#include "tools/contentgen/trackmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>

namespace {

using namespace contentgen;

const TTrackDesign& Design() {
    static const TTrackDesign design = TTrackDesign::Test2();
    return design;
}

// The control layer the game would load from the design's walls.
std::unique_ptr<TControlLayer> WallLayer(const TWallLayout& walls) {
    auto layer = std::make_unique<TControlLayer>();
    for (const TPoint2& p : walls.Vertices)
        layer->Vertices->AddVertex(static_cast<float>(p.X), static_cast<float>(p.Y));
    for (const auto& [a, b] : walls.Lines)
        layer->Lines->AddLine(layer->Vertices->Vertex(a), layer->Vertices->Vertex(b));
    layer->Lines->UpdateNormals();
    return layer;
}

TEST(Test2Circuit, ClosesWithTheStartOnAStraightHeadingAlongX) {
    const TTrackDesign& d = Design();
    const TCentreSample& first = d.Samples.front();
    const TCentreSample end = d.At(d.Length - 1e-9);
    EXPECT_NEAR(end.X, first.X, 1e-6);
    EXPECT_NEAR(end.Y, first.Y, 1e-6);
    EXPECT_NEAR(std::remainder(end.Heading - first.Heading, 2 * std::numbers::pi), 0, 1e-9);
    int nearest = -1;
    EXPECT_LT(d.DistanceToCentre(StartX, StartY, &nearest), 1e-6);
    EXPECT_EQ(d.Samples[static_cast<size_t>(nearest)].Curvature, 0);
    EXPECT_NEAR(d.Samples[static_cast<size_t>(nearest)].Heading, StartHeading, 1e-9);
    EXPECT_GE(d.HalfWidth * 2, 14);
    EXPECT_LE(d.HalfWidth * 2, 18);
}

TEST(Test2Circuit, HasALongStraightSweepingBendsAndOneHairpin) {
    double longest = 0;
    int hairpins = 0, sweepers = 0;
    for (const TTrackPiece& p : Design().Pieces) {
        if (p.Radius == 0) longest = std::max(longest, p.Length);
        if (p.Radius > 0 && std::fabs(p.Degrees) >= 150 && p.Radius < 15) ++hairpins;
        if (p.Radius >= 25) ++sweepers;
        if (p.Radius > 0) {
            EXPECT_GT(p.Radius, Design().HalfWidth + 2) << "an inner edge would fold over";
        }
    }
    EXPECT_GE(longest, 80);
    EXPECT_EQ(hairpins, 1);
    EXPECT_GE(sweepers, 4);
}

TEST(Test2Circuit, StaysWhereTheCameraCanShowTheCarAndNeverTouchesItself) {
    const TTrackDesign& d = Design();
    for (const TCentreSample& s : d.Samples) {
        EXPECT_GE(s.X, 20);
        EXPECT_LE(s.X, 175);
        EXPECT_GE(s.Y, 15);
        EXPECT_LE(s.Y, 186);
    }
    // Parts of the road farther apart along the lap than a bend's worth keep
    // their walls apart.
    const size_t n = d.Samples.size();
    for (size_t i = 0; i < n; i += 2)
        for (size_t j = i + 1; j < n; j += 2) {
            const double along = std::min(d.Samples[j].Distance - d.Samples[i].Distance,
                                          d.Length - (d.Samples[j].Distance - d.Samples[i].Distance));
            if (along < 45) continue;
            ASSERT_GE(std::hypot(d.Samples[i].X - d.Samples[j].X, d.Samples[i].Y - d.Samples[j].Y),
                      2 * d.HalfWidth + 4)
                << "samples " << i << " and " << j;
        }
}

TEST(Test2Walls, FormTwoClosedLoopsWithShortLines) {
    const TWallLayout walls = Design().Walls(4.0);
    std::map<int, int> starts, ends;
    for (const auto& [a, b] : walls.Lines) {
        ++starts[a];
        ++ends[b];
        const TPoint2 &p = walls.Vertices[static_cast<size_t>(a)],
                      &q = walls.Vertices[static_cast<size_t>(b)];
        EXPECT_GT(std::hypot(q.X - p.X, q.Y - p.Y), 0.3);
        EXPECT_LE(std::hypot(q.X - p.X, q.Y - p.Y), 4.01);
    }
    // Every vertex ends exactly one line and starts the next: no gap anywhere.
    ASSERT_EQ(walls.Lines.size(), walls.Vertices.size());
    for (int v = 0; v < static_cast<int>(walls.Vertices.size()); ++v) {
        EXPECT_EQ(starts[v], 1) << v;
        EXPECT_EQ(ends[v], 1) << v;
    }
    for (const TPoint2& p : walls.Vertices) {
        EXPECT_GT(p.X, 0);
        EXPECT_LT(p.X, 200);
        EXPECT_GT(p.Y, 0);
        EXPECT_LT(p.Y, 210);
    }
}

TEST(Test2Walls, EveryNormalPointsToTheRoad) {
    const TTrackDesign& d = Design();
    const auto layer = WallLayer(d.Walls(4.0));
    for (int i = 0; i < layer->Lines->Count(); ++i) {
        const TLine& line = *layer->Lines->Line(i);
        const double mx = (line.V1->Position.X + line.V2->Position.X) / 2;
        const double my = (line.V1->Position.Y + line.V2->Position.Y) / 2;
        EXPECT_LT(d.DistanceToCentre(mx + line.Normal.X, my + line.Normal.Y), d.HalfWidth - 0.5)
            << "line " << i;
        EXPECT_GT(d.DistanceToCentre(mx - line.Normal.X, my - line.Normal.Y), d.HalfWidth + 0.5)
            << "line " << i;
    }
}

TEST(Test2Walls, StopACarDrivenStraightIntoThem) {
    // Flat out with the wheel straight from the start: the straight ends in
    // the first bend's outer wall, which must turn the car back.
    const auto layer = WallLayer(Design().Walls(4.0));
    TBody body;
    ShapeCarBody(body);
    TPhysics physics(layer.get());
    physics.Add(&body);
    body.State.Position = Vec2Make(90, 30);
    TCarParams params;
    params.engine = 30;
    TArcadeCarPhysics model;
    for (int frame = 0; frame < 300; ++frame) {
        TCarInput input;
        input.State = body.State;
        input.Throttle = 1;
        physics.ClearForces();
        model.ComputeForces(params, input, 1 / 60.0f, body.State.Force, body.State.Torque);
        physics.Step(1 / 60.0f);
        ASSERT_LT(Design().DistanceToCentre(body.State.Position.X, body.State.Position.Y), Design().HalfWidth)
            << "through the wall at frame " << frame;
    }
}

TEST(Test2Scenery, TheRoadIsFlatAndPaintedAndTheObjectsStandOffIt) {
    const TTrackDesign& d = Design();
    const TTerrainPlan terrain = PlanTerrain(d);
    for (size_t i = 0; i < d.Samples.size(); i += 3) {
        const TCentreSample& s = d.Samples[i];
        const double nx = -std::sin(s.Heading), ny = std::cos(s.Heading);
        const double left = terrain.HeightAt(s.X + nx * d.HalfWidth, s.Y + ny * d.HalfWidth);
        const double right = terrain.HeightAt(s.X - nx * d.HalfWidth, s.Y - ny * d.HalfWidth);
        EXPECT_LT(std::fabs(left - right), 0.5) << "the road leans at sample " << i;
        const TCentreSample ahead = d.At(s.Distance + 2);
        EXPECT_LT(std::fabs(terrain.HeightAt(ahead.X, ahead.Y) - terrain.HeightAt(s.X, s.Y)), 0.15) << i;
    }
    // Road vertices are painted darker than the snow around them.
    const auto brightness = [](uint32_t argb) {
        return ((argb >> 16) & 255) + ((argb >> 8) & 255) + (argb & 255);
    };
    int road = 0, snow = 0;
    for (const TTilePlan& tile : terrain.Tiles)
        for (size_t k = 0; k < tile.Colors.size(); ++k) {
            const size_t verts = static_cast<size_t>(terrain.Cells) + 1;
            const double step = terrain.TileSize / terrain.Cells;
            const double x = tile.GridX * terrain.TileSize + static_cast<double>(k % verts) * step;
            const double y = tile.GridY * terrain.TileSize + static_cast<double>(k / verts) * step;
            const double dist = d.DistanceToCentre(x, y);
            // The painted gate lines are the road's bright marks (track_marks_test).
            bool nearGate = false;
            for (const auto& [a, b] : d.Gates())
                nearGate =
                    nearGate || std::hypot(x - (a.X + b.X) / 2, y - (a.Y + b.Y) / 2) < d.HalfWidth + 2 &&
                                    std::fabs((x - a.X) * (b.Y - a.Y) - (y - a.Y) * (b.X - a.X)) /
                                            std::hypot(b.X - a.X, b.Y - a.Y) <
                                        1.5;
            if (nearGate) continue;
            if (dist < d.HalfWidth - 2) {
                EXPECT_LT(brightness(tile.Colors[k]), 500) << x << ", " << y;
                ++road;
            } else if (dist > d.HalfWidth + 2) {
                EXPECT_GT(brightness(tile.Colors[k]), 600) << x << ", " << y;
                ++snow;
            }
        }
    EXPECT_GT(road, 500);
    EXPECT_GT(snow, 5000);
    std::set<std::string> textures;
    for (const TTilePlan& tile : terrain.Tiles) textures.insert(tile.Texture);
    EXPECT_EQ(textures, (std::set<std::string>{SnowTileName, GrassTileName, RockTileName}));

    const std::vector<TPlacedObject> objects = PlaceObjects(d, terrain);
    EXPECT_GE(objects.size(), 40u);
    std::map<std::string, int> kinds;
    for (const TPlacedObject& o : objects) {
        ++kinds[o.Mesh];
        // Barriers stand on the walls and the start arch over the road
        // (track_marks_test); everything else off the road.
        if (FindBarrierModel(o.Mesh) || o.Mesh == "startarch.x") continue;
        EXPECT_GT(d.DistanceToCentre(o.X, o.Y), d.HalfWidth + 1)
            << o.Mesh << " on the road at " << o.X << ", " << o.Y;
        EXPECT_NEAR(o.Z, terrain.HeightAt(o.X, o.Y), 0.2) << o.Mesh << " floats or sinks";
    }
    for (const char* mesh : {"pine.x", "rock.x", "cabin.x", "lamppost.x", "fence.x", "tyres.x"})
        EXPECT_GE(kinds[mesh], 1) << mesh;

    const std::vector<TPlacedLight> lights = PlaceLights(d, terrain, objects);
    int warm = 0, coloured = 0;
    for (const TPlacedLight& l : lights) {
        const uint32_t r = (l.Color >> 16) & 255, g = (l.Color >> 8) & 255, b = l.Color & 255;
        (r > g && g > b ? warm : coloured) += 1;
        EXPECT_GT(l.FlareSize, 0);
    }
    EXPECT_EQ(warm, kinds["lamppost.x"]);
    EXPECT_GE(coloured, 3);
}

// Every face of a closed model is wound so that its cross product points the
// way its vertex normals do: out of the solid.
TEST(ContentModels, FacesPointOutwardAndObjectsStandOnTheGround) {
    std::vector<TNamedModel> models = MakeObjectModels();
    models.push_back({"car", MakeToyCar()});
    for (const TNamedModel& m : models) {
        int faces = 0;
        for (const TXPart& part : m.Model.Parts())
            for (const auto& f : part.Faces) {
                ASSERT_LT(std::max({f[0], f[1], f[2]}), part.Vertices.size());
                const TXVertex &a = part.Vertices[f[0]], &b = part.Vertices[f[1]], &c = part.Vertices[f[2]];
                const TVec3 n = Cross(Sub(b.P, a.P), Sub(c.P, a.P));
                if (Dot(n, n) < 1e-12) continue;
                EXPECT_GT(Dot(n, Add(Add(a.N, b.N), c.N)), 0)
                    << m.FileName << " " << part.Name << " face " << faces;
                ++faces;
            }
        EXPECT_GT(faces, 20) << m.FileName;
        TVec3 lo, hi;
        m.Model.Bounds(lo, hi);
        if (m.FileName == "rock.x" || m.FileName == "snowbank.x") {
            EXPECT_LT(lo.Z, 0) << "rocks and snow banks sit a little in the ground";
        } else {
            EXPECT_NEAR(lo.Z, 0, 1e-6) << m.FileName;
        }
        const std::string text = m.Model.Text();
        EXPECT_EQ(text.rfind("xof 0303txt 0032\r\n", 0), 0u);
        for (const char* section :
             {"Frame ", "FrameTransformMatrix", "MeshNormals", "MeshTextureCoords", "MeshMaterialList"})
            EXPECT_NE(text.find(section), std::string::npos) << m.FileName << " lacks " << section;
    }
    // The car: 5 long along +Y, 3 wide along +X, on its wheels.
    TVec3 lo, hi;
    MakeToyCar().Bounds(lo, hi);
    EXPECT_NEAR(hi.Y - lo.Y, 5, 0.15);
    EXPECT_NEAR(hi.X - lo.X, 3, 0.15);
    EXPECT_NEAR(lo.Z, 0, 1e-6);
}

// The toy car's params.txt through the game's own loader, then driven with
// the game's model on a flat, open plane at three frame rates.
class ToyCarHandlingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = Temp / "params.txt";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const std::string text = FormatCarParams(ToyCarHandling());
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ASSERT_TRUE(LoadCarParams(path, Params));
    }

    struct TRun {
        std::vector<TBodyState> States; // after each frame
        std::vector<bool> Contact;      // the frame's step met a wall
    };
    // keys(t) gives (steer, throttle) at time t seconds; walls, when given,
    // are the physics' control layer.
    template <typename F>
    TRun Drive(float dt, float seconds, F keys, const TControlLayer* walls = nullptr) const {
        TControlLayer noWalls;
        TBody body;
        ShapeCarBody(body);
        TPhysics physics(walls ? walls : &noWalls);
        physics.Add(&body);
        TArcadeCarPhysics model;
        TRun run;
        for (int frame = 0; frame * dt < seconds; ++frame) {
            TCarInput input;
            input.State = body.State;
            std::tie(input.Steer, input.Throttle) = keys(frame * dt);
            physics.ClearForces();
            model.ComputeForces(Params, input, dt, body.State.Force, body.State.Torque);
            // Where the step would leave the spin without a contact.
            const float free = body.State.AngularVelocity + body.State.Torque * dt * body.InvInertia;
            physics.Step(dt);
            run.States.push_back(body.State);
            run.Contact.push_back(std::fabs(body.State.AngularVelocity - free) > 1e-4f);
        }
        return run;
    }
    static double Speed(const TBodyState& s) { return std::hypot(s.Velocity.X, s.Velocity.Y); }
    static double Sideways(const TBodyState& s) {
        return -std::sin(s.Angle) * s.Velocity.X + std::cos(s.Angle) * s.Velocity.Y;
    }

    testing_support::TempDir Temp;
    TCarParams Params;
};

TEST_F(ToyCarHandlingTest, ScriptHoldsTheFifteenNumbers) {
    const TCarHandling h = ToyCarHandling();
    EXPECT_FLOAT_EQ(Params.engine, static_cast<float>(h.engine));
    EXPECT_FLOAT_EQ(Params.airdrag, static_cast<float>(h.airdrag));
    EXPECT_FLOAT_EQ(Params.grip, static_cast<float>(h.grip));
    EXPECT_FLOAT_EQ(Params.angleslip_max, static_cast<float>(h.angleslip_max));
    EXPECT_FLOAT_EQ(Params.slip_min, static_cast<float>(h.slip_min));
}

TEST_F(ToyCarHandlingTest, ReachesTopSpeedInSecondsBrakesAndReverses) {
    for (float dt : {1 / 30.0f, 1 / 60.0f, 1 / 120.0f}) {
        const TRun run = Drive(dt, 14, [](float t) { return std::pair{0.0f, t < 8 ? 1.0f : -1.0f}; });
        const int atEight = static_cast<int>(8 / dt) - 1;
        const double top = Speed(run.States[static_cast<size_t>(atEight)]);
        EXPECT_GE(top, 35) << dt;
        EXPECT_LE(top, 45) << dt;
        // 90 % of the top speed between 3 and 5 seconds.
        size_t reach = 0;
        while (Speed(run.States[reach]) < 0.9 * top) ++reach;
        EXPECT_GE((reach + 1) * dt, 2.5) << dt;
        EXPECT_LE((reach + 1) * dt, 5) << dt;
        // Braking stops it within two seconds, then it drives backwards.
        const TBodyState& braked = run.States[static_cast<size_t>(10 / dt)];
        EXPECT_LT(braked.Velocity.X, 0) << dt;
        EXPECT_LT(run.States.back().Velocity.X, -10) << dt;
    }
}

TEST_F(ToyCarHandlingTest, TurnsTightlySlowAndSlidesALittleFastWithoutSpinningOut) {
    for (float dt : {1 / 30.0f, 1 / 60.0f, 1 / 120.0f}) {
        // Slow: a quarter throttle, then full lock: a circle a few units across.
        const TRun slow = Drive(dt, 10, [](float t) { return std::pair{t > 2 ? 1.0f : 0.0f, 0.25f}; });
        const TBodyState& circling = slow.States.back();
        EXPECT_LT(Speed(circling) / std::fabs(circling.AngularVelocity), 6) << dt;
        // Fast: flat out, thrown into a one-second turn, then straight again.
        const TRun fast = Drive(dt, 10, [](float t) {
            return std::pair{t > 6 && t < 7 ? 1.0f : 0.0f, 1.0f};
        });
        double slide = 0;
        for (const TBodyState& s : fast.States) slide = std::max(slide, std::fabs(Sideways(s)));
        EXPECT_GT(slide, 3) << "no drift at all at " << dt;
        EXPECT_LT(slide, 18) << dt;
        const TBodyState& after = fast.States.back();
        EXPECT_LT(std::fabs(after.AngularVelocity), 0.05) << "still spinning at " << dt;
        EXPECT_LT(std::fabs(Sideways(after)), 0.5) << "still sliding at " << dt;
        EXPECT_GT(Speed(after), 30) << dt;
    }
}

// Flat out from rest into a long wall across the path at top speed, at several
// angles and frame steps: however the car is thrown into a spin, the spin
// falls below angleslip_max (where steering has faded) once two seconds have
// passed without a wall contact, whether the throttle stays down (the car may
// drive into the wall again) or every key is let go just before the hit.
TEST_F(ToyCarHandlingTest, ASpinFromAWallHitAtTopSpeedDiesDownWithinTwoSeconds) {
    const float fadedSpin = Params.angleslip_max;
    for (const float dt : {0.010f, 0.016f, 0.020f, 0.033f})
        for (const float degrees : {20.0f, 45.0f, 70.0f, 90.0f, 110.0f, 135.0f, 160.0f})
            for (const bool holdThrottle : {true, false}) {
                SCOPED_TRACE(testing::Message() << "step " << dt << " s, wall at " << degrees << " degrees, "
                                                << (holdThrottle ? "throttle held" : "keys let go"));
                const float a = degrees * std::numbers::pi_v<float> / 180;
                TControlLayer wall;
                wall.Vertices->AddVertex(300 - 400 * std::cos(a), -400 * std::sin(a));
                wall.Vertices->AddVertex(300 + 400 * std::cos(a), 400 * std::sin(a));
                wall.Lines->AddLine(wall.Vertices->Vertex(0), wall.Vertices->Vertex(1));
                wall.Lines->UpdateNormals();
                // Let go (when let go) a few units before the wall, near top speed.
                const TRun run = Drive(
                    dt, 14,
                    [&](float t) {
                        return std::pair{0.0f, holdThrottle || t < 8.3f ? 1.0f : 0.0f};
                    },
                    &wall);
                float lastContact = -1, spinAfter = 0;
                for (size_t i = 0; i < run.States.size(); ++i) {
                    const float t = static_cast<float>(i + 1) * dt;
                    if (run.Contact[i]) lastContact = t;
                    if (lastContact >= 0 && t > lastContact + 2)
                        spinAfter = std::max(spinAfter, std::fabs(run.States[i].AngularVelocity));
                }
                ASSERT_GT(lastContact, 8.0f) << "the car never reached the wall";
                EXPECT_LT(spinAfter, fadedSpin);
                // Let go, the car comes to rest away from the wall, not spinning.
                if (!holdThrottle) {
                    EXPECT_LT(lastContact, 12.0f);
                    EXPECT_LT(std::fabs(run.States.back().AngularVelocity), 0.5f);
                }
            }
}

TEST_F(ToyCarHandlingTest, FrameRateChangesThePathOnlySlightly) {
    const auto keys = [](float t) {
        return std::pair{t > 3 && t < 4.5f ? 1.0f : (t > 5 && t < 6 ? -1.0f : 0.0f), 1.0f};
    };
    const TRun a = Drive(1 / 30.0f, 8, keys), b = Drive(1 / 120.0f, 8, keys);
    const TBodyState &endA = a.States.back(), &endB = b.States.back();
    EXPECT_LT(std::hypot(endA.Position.X - endB.Position.X, endA.Position.Y - endB.Position.Y), 10);
    EXPECT_LT(std::fabs(endA.Angle - endB.Angle), 0.12);
}

// Mean luminance (0..1) of the opaque part of a picture.
double MeanLuminance(const TCanvas& canvas) {
    double sum = 0, weight = 0;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            const TColor& p = canvas.At(x, y);
            sum += p.A * (0.2126 * p.R + 0.7152 * p.G + 0.0722 * p.B);
            weight += p.A;
        }
    return weight > 0 ? sum / weight : 0;
}

TEST(ContentIcons, EverySizeIsARoundedSquareOnATransparentGround) {
    const std::pair<const char*, TCanvas (*)(int)> icons[] = {{"game", MakeGameIcon},
                                                              {"editor", MakeEditorIcon}};
    for (const auto& [name, make] : icons)
        for (const int size : IconSizes) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            const TCanvas icon = make(size);
            ASSERT_EQ(icon.Width(), size);
            ASSERT_EQ(icon.Height(), size);
            const int last = size - 1, middle = size / 2;
            for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
                EXPECT_EQ(icon.At(x, y).A, 0) << "corner " << x << "," << y;
            // Opaque from the margin in, along both middle lines.
            for (int i = size / 16 + 1; i < size - size / 16 - 1; ++i) {
                EXPECT_GT(icon.At(i, middle).A, 0.99) << i;
                EXPECT_GT(icon.At(middle, i).A, 0.99) << i;
            }
        }
    // Told apart at a glance at every size: the game's is a night picture, the
    // editor's a light one.
    for (const int size : {IconSizes.front(), IconSizes.back()}) {
        EXPECT_LT(MeanLuminance(MakeGameIcon(size)), 0.35) << size;
        EXPECT_GT(MeanLuminance(MakeEditorIcon(size)), 0.6) << size;
    }
}

TEST(ContentTree, IsWrittenTheSameEveryTimeAndReadsBackWithTheEngine) {
    testing_support::TempDir first, second;
    std::vector<std::string> filesA, filesB;
    std::string error;
    ASSERT_TRUE(WriteContent(first.Path().string(), filesA, error)) << error;
    ASSERT_TRUE(WriteContent(second.Path().string(), filesB, error)) << error;
    ASSERT_EQ(filesA, filesB);
    for (const char* required : {"data/splash.jpg",
                                 "data/exlnzflar1.tga",
                                 "data/exlnzflar5.tga",
                                 "data/exsmokepuf01.tga",
                                 "data/dir_light.bmp",
                                 "data/cars/toy/mesh.x",
                                 "data/cars/toy/envmap.jpg",
                                 "data/cars/toy/shadow.bmp",
                                 "data/cars/toy/params.txt",
                                 "data/tracks/test2/terrain.txt",
                                 "data/tracks/test2/vertices.txt",
                                 "data/tracks/test2/lines.txt",
                                 "data/tracks/test2/objects.txt",
                                 "data/tracks/test2/lights.txt",
                                 "data/icons/hicolor/16x16/apps/cinderpike.png",
                                 "data/icons/hicolor/256x256/apps/trackedit.png",
                                 "data/sounds/engine.wav",
                                 "data/sounds/slide.wav",
                                 "data/sounds/wind.wav",
                                 "data/sounds/wallhit.wav",
                                 "data/sounds/gate.wav",
                                 "data/sounds/lap.wav"})
        EXPECT_NE(std::find(filesA.begin(), filesA.end(), required), filesA.end()) << required;
    for (const std::string& file : filesA)
        EXPECT_EQ(testing_support::ReadFile(first / file), testing_support::ReadFile(second / file)) << file;
    for (const TNamedSound& named : GameSounds()) {
        audio::Sound sound;
        std::string why;
        EXPECT_TRUE(audio::LoadWavFile(first / ("data/sounds/" + named.FileName), sound, &why))
            << named.FileName << ": " << why;
        EXPECT_EQ(sound.Samples, named.Make().Samples) << named.FileName;
    }

    const std::string track = first / "data/tracks/test2";
    TControlLayer layer;
    layer.LoadFromFiles(track + "/vertices.txt", track + "/lines.txt");
    EXPECT_EQ(layer.Lines->Count(), static_cast<int>(Design().Walls(4.0).Lines.size()));
    EXPECT_EQ(FormatVertices(layer), testing_support::ReadFile(track + "/vertices.txt"));
    EXPECT_EQ(FormatLines(layer), testing_support::ReadFile(track + "/lines.txt"));
    // Every name in the track files is a file beside them (or a model in the
    // objects folder).
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            out.push_back(text.substr(start, at - start));
        return out;
    };
    for (const std::string& l : lines(testing_support::ReadFile(track + "/objects.txt")))
        EXPECT_TRUE(std::filesystem::exists(first / ("data/objects/" + l.substr(0, l.find(','))))) << l;
    for (const std::string& l : lines(testing_support::ReadFile(track + "/lights.txt"))) {
        const std::string flare = l.substr(l.rfind(',') + 1);
        EXPECT_TRUE(std::filesystem::exists(track + "/" + flare)) << l;
    }
    for (const std::string& l : lines(testing_support::ReadFile(track + "/terrain.txt"))) {
        if (l.rfind("tile:", 0) != 0) continue;
        EXPECT_TRUE(std::filesystem::exists(track + "/" + l.substr(5, l.find('|') - 5))) << l;
    }
}

// Whether a loop played round and round joins without a click: the
// second differences across its join (where a step or a kink shows) are no
// larger than all but the loop's largest thousandth, and the 5 ms across the
// join hold no more high-frequency energy (first differences) than the
// roughest 5 ms inside the loop.
testing::AssertionResult JoinsWithoutAClick(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> bends(n);
    for (size_t i = 0; i < n; ++i) bends[i] = std::fabs(x[(i + 1) % n] - 2 * x[i] + x[(i + n - 1) % n]);
    const double acrossJoin = std::max(bends[n - 1], bends[0]);
    std::nth_element(bends.begin(), bends.begin() + static_cast<long>(n - n / 1000), bends.end());
    if (acrossJoin > bends[n - n / 1000])
        return testing::AssertionFailure()
               << "a step or kink at the join: " << acrossJoin << " against " << bends[n - n / 1000];
    const size_t window = SoundSampleRate / 200;
    const auto energy = [&](size_t start) {
        double sum = 0;
        for (size_t k = 0; k < window; ++k) {
            const double d = x[(start + k + 1) % n] - x[(start + k) % n];
            sum += d * d;
        }
        return sum;
    };
    double roughest = 0;
    for (size_t start = 0; start + window < n; start += window / 2)
        roughest = std::max(roughest, energy(start));
    if (energy(n - window / 2) > roughest)
        return testing::AssertionFailure() << "the join is rougher than anything in the loop";
    return testing::AssertionSuccess();
}

TEST(ContentSounds, LoopsJoinWithoutAClickAndOneShotsStartAndEndSilent) {
    for (const TNamedSound& named : GameSounds()) {
        const audio::Sound sound = named.Make();
        ASSERT_EQ(sound.Channels, 1) << named.FileName;
        ASSERT_EQ(sound.SampleRate, SoundSampleRate) << named.FileName;
        ASSERT_GT(sound.Frames(), 1000u) << named.FileName;
        const std::vector<double> x = testing_support::ChannelOf(sound.Samples, 1, 0);
        if (named.Loops) {
            EXPECT_TRUE(JoinsWithoutAClick(x)) << named.FileName;
        } else {
            EXPECT_LT(std::fabs(x.front()), 0.01) << named.FileName;
            EXPECT_LT(std::fabs(x.back()), 0.01) << named.FileName;
        }
    }
    // The measure hears a join that is off by less than a millisecond.
    std::vector<double> engine = testing_support::ChannelOf(MakeEngineLoop().Samples, 1, 0);
    engine.resize(engine.size() - 37);
    EXPECT_FALSE(JoinsWithoutAClick(engine));
}

// The bands the game's mix relies on: the engine's strongest frequency is its
// fundamental, and the slide's energy lies above the engine's and the wind's.
TEST(ContentSounds, EachSoundKeepsToItsBand) {
    const auto mono = [](const audio::Sound& s) { return testing_support::ChannelOf(s.Samples, 1, 0); };
    const std::vector<double> engine = mono(MakeEngineLoop()), slide = mono(MakeSlideLoop()),
                              wind = mono(MakeWindLoop());
    const double rate = SoundSampleRate;
    EXPECT_NEAR(testing_support::PeakFrequency(engine, 0, 16384, rate, 20, 4000), EngineLoopHertz, 1);
    const auto share = [&](const std::vector<double>& x, double lo, double hi) {
        return testing_support::BandPower(x, 0, 32768, rate, lo, hi) /
               testing_support::BandPower(x, 0, 32768, rate, 0, rate / 2);
    };
    EXPECT_GT(share(engine, 0, 1200), 0.9);
    EXPECT_GT(share(slide, 1500, 5000), 0.8);
    EXPECT_GT(share(wind, 200, 1200), 0.8);
    EXPECT_LT(share(engine, 1500, 5000), 0.02);
    EXPECT_LT(share(wind, 1500, 5000), 0.05);
}

} // namespace
