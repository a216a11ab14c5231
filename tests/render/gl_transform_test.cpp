// Geometry on the OpenGL device: transforms, culling, pretransformed vertices,
// depth testing, the lockable depth buffer and depth queries.
#include "tests/render/gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render_test {
namespace {

using namespace gfx;

// The clear colour each test starts from. In the first test, a pixel that differs from it at all
// counts as drawn.
constexpr uint32_t Background = 0xFF000000;
constexpr float Pi = 3.14159265f;

// Adds nothing to the shared device fixture; it only gives these tests their own suite name.
class GlTransformTest : public GlDeviceTest {};

// The expected positions come from Vec3Project with the device's own viewport and the same three
// matrices, so the test checks that the device agrees with that maths rather than with hand-placed
// pixels.
TEST_F(GlTransformTest, TriangleLandsWhereTheMatricesProjectIt) {
    Unlit();
    const Matrix world =
        MatrixMultiply(MatrixRotationYawPitchRoll(0.4f, 0.2f, 0.0f), MatrixTranslation(0.6f, 0.3f, 0.5f));
    const Matrix view = MatrixLookAtLH({0.5f, 1.0f, -6.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const Matrix projection = MatrixPerspectiveFovLH(Pi / 3, float(Width) / Height, 1.0f, 100.0f);
    Device->SetTransform(TransformType::World, world);
    Device->SetTransform(TransformType::View, view);
    Device->SetTransform(TransformType::Projection, projection);
    Matrix back;
    Device->GetTransform(TransformType::World, back);
    // Exact equality: the stored world matrix must come back unchanged, with no rounding.
    EXPECT_EQ(back.m[3][0], world.m[3][0]);

    // Red at the top vertex, green and blue below it.
    const ColorVertex triangle[3] = {{0.0f, 1.5f, 0.0f, 0xFFFF0000, 0, 0},
                                     {1.2f, -1.0f, 0.0f, 0xFF00FF00, 0, 0},
                                     {-1.2f, -1.0f, 0.0f, 0xFF0000FF, 0, 0}};
    ClearTo(Background);
    Device->SetVertexShader(ColorFvf);
    ASSERT_EQ(Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ColorVertex)), Ok);
    const Picture picture = Read();

    Viewport viewport;
    Device->GetViewport(viewport);
    Vector3 screen[3];
    for (int i = 0; i < 3; ++i)
        screen[i] =
            Vec3Project({triangle[i].X, triangle[i].Y, triangle[i].Z}, viewport, projection, view, world);

    // Just inside each corner (a fifth of the way towards the centroid) shows
    // that corner's colour most strongly; the projected bounding box holds
    // everything drawn.
    const float cx = (screen[0].x + screen[1].x + screen[2].x) / 3,
                cy = (screen[0].y + screen[1].y + screen[2].y) / 3;
    // Steps a fifth of the way from a vertex to the centroid. In screen space that point weighs
    // its own vertex at 0.8 + 0.2/3 ≈ 0.87 and each other vertex at about 0.07, so its channel
    // should reach roughly 220 of 255, well above 150.
    const auto inside = [&](int i) {
        return picture.At(uint32_t(screen[i].x + (cx - screen[i].x) * 0.2f),
                          uint32_t(screen[i].y + (cy - screen[i].y) * 0.2f));
    };
    EXPECT_GT(Red(inside(0)), 150) << std::hex << inside(0);
    EXPECT_GT(Green(inside(1)), 150) << std::hex << inside(1);
    EXPECT_GT(Blue(inside(2)), 150) << std::hex << inside(2);
    // Starts inverted so the first projected vertex sets every bound.
    float minX = Width, minY = Height, maxX = 0, maxY = 0;
    for (const Vector3& s : screen) {
        minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
    }
    int outside = 0, drawn = 0;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            // Tolerance 0, so any change from the clear colour, even from blending at an edge,
            // counts as lit.
            const bool lit = !Near(picture.At(x, y), Background, 0);
            drawn += lit;
            // Allows one pixel of slack on each side, because pixel x covers [x, x+1) and edge
            // pixels may light from coverage at their centres. Only lit pixels beyond that slack
            // are counted.
            outside += lit && (x + 1 < minX || x > maxX + 1 || y + 1 < minY || y > maxY + 1);
        }
    EXPECT_EQ(outside, 0);
    // Makes sure enough pixels were drawn for the zero count above to mean something.
    EXPECT_GT(drawn, 200);
}

// One cull mode and whether each winding should survive it.
struct CullCase {
    uint32_t Mode;
    bool ClockwiseVisible;
    bool CounterClockwiseVisible;
};

// Gives both the printed parameter and the test-name suffix. Any mode other than the two windings
// is named "None".
const char* CullName(uint32_t mode) {
    return mode == CULL_CCW ? "CounterClockwise" : mode == CULL_CW ? "Clockwise" : "None";
}

// Lets gtest print the case in failure messages instead of raw bytes.
void PrintTo(const CullCase& c, std::ostream* os) {
    *os << "cull " << CullName(c.Mode);
}

class GlCullTest : public GlDeviceTest, public ::testing::WithParamInterface<CullCase> {};

// Clockwise and counter-clockwise as the viewer sees them, drawn both in 3D
// (identity transforms, y up) and as pretransformed vertices (y down).
TEST_P(GlCullTest, CullModeDropsTheWindingDirect3DNames) {
    const CullCase c = GetParam();
    Device->SetRenderState(RenderState::Lighting, 0);
    Device->SetRenderState(RenderState::CullMode, c.Mode);
    // With identity transforms these are clip coordinates, y up: bottom-left, top, bottom-right is
    // clockwise on screen, in the left half. Using the 128 by 96 target implied by the clear test,
    // x spans about pixels 6 to 58 and y spans rows 24 to 72, so (32, 52) lies inside.
    const ColorVertex clockwise3d[3] = {{-0.9f, -0.5f, 0.5f, 0xFFFF0000, 0, 0},
                                        {-0.5f, 0.5f, 0.5f, 0xFFFF0000, 0, 0},
                                        {-0.1f, -0.5f, 0.5f, 0xFFFF0000, 0, 0}};
    const ColorVertex counter3d[3] = {{0.1f, -0.5f, 0.5f, 0xFF00FF00, 0, 0},
                                      {0.9f, -0.5f, 0.5f, 0xFF00FF00, 0, 0},
                                      {0.5f, 0.5f, 0.5f, 0xFF00FF00, 0, 0}};
    ClearTo(Background);
    Device->SetVertexShader(ColorFvf);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, clockwise3d, sizeof(ColorVertex));
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, counter3d, sizeof(ColorVertex));
    Picture picture = Read();
    EXPECT_EQ(Near(picture.At(32, 52), 0xFFFF0000), c.ClockwiseVisible);
    EXPECT_EQ(Near(picture.At(96, 52), 0xFF00FF00), c.CounterClockwiseVisible);

    // The same windings in pixels with y down: (10,80), (32,10), (54,80) is again bottom-left,
    // top, bottom-right. This checks that the flipped y of pretransformed vertices does not flip
    // the culling.
    const ScreenVertex clockwise2d[3] = {{10, 80, 0.5f, 1, 0xFFFF0000, 0, 0},
                                         {32, 10, 0.5f, 1, 0xFFFF0000, 0, 0},
                                         {54, 80, 0.5f, 1, 0xFFFF0000, 0, 0}};
    const ScreenVertex counter2d[3] = {{74, 80, 0.5f, 1, 0xFF00FF00, 0, 0},
                                       {118, 80, 0.5f, 1, 0xFF00FF00, 0, 0},
                                       {96, 10, 0.5f, 1, 0xFF00FF00, 0, 0}};
    ClearTo(Background);
    Device->SetVertexShader(ScreenFvf);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, clockwise2d, sizeof(ScreenVertex));
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, counter2d, sizeof(ScreenVertex));
    picture = Read();
    EXPECT_EQ(Near(picture.At(32, 60), 0xFFFF0000), c.ClockwiseVisible);
    EXPECT_EQ(Near(picture.At(96, 60), 0xFF00FF00), c.CounterClockwiseVisible);
}

// Culling counter-clockwise keeps only clockwise triangles, culling clockwise keeps only
// counter-clockwise ones, and no culling keeps both.
INSTANTIATE_TEST_SUITE_P(Modes, GlCullTest,
                         ::testing::Values(CullCase{CULL_CCW, true, false}, CullCase{CULL_CW, false, true},
                                           CullCase{CULL_NONE, true, true}),
                         [](const ::testing::TestParamInfo<CullCase>& test) {
                             return std::string(CullName(test.param.Mode));
                         });

// No cull state is set first, so this reads the value the fixture leaves on the device.
TEST_F(GlTransformTest, DefaultCullingDropsCounterClockwiseTriangles) {
    uint32_t cull = 0;
    Device->GetRenderState(RenderState::CullMode, cull);
    EXPECT_EQ(cull, CULL_CCW);
}

TEST_F(GlTransformTest, PretransformedRectangleCoversExactlyItsPixels) {
    ClearTo(Background);
    // Spans x 10 to 20 and y 30 to 50, so it should cover columns 10 to 19 and rows 30 to 49:
    // exactly 10 * 20 pixels. The checks below probe the last pixel in and the first pixel out on
    // each side.
    DrawScreenRect(10, 30, 20, 50, 0xFFFFFFFF);
    // Covers [100,101) by [5,6), so only pixel (100, 5) has its centre inside.
    DrawScreenRect(100.0f, 5.0f, 101.0f, 6.0f, 0xFF00FF00); // a single pixel
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFFFFFFFF), 10 * 20);
    EXPECT_TRUE(PixelNear(picture.At(10, 30), 0xFFFFFFFF));
    EXPECT_TRUE(PixelNear(picture.At(19, 49), 0xFFFFFFFF));
    EXPECT_TRUE(PixelNear(picture.At(9, 30), Background));
    EXPECT_TRUE(PixelNear(picture.At(20, 30), Background));
    EXPECT_TRUE(PixelNear(picture.At(10, 29), Background));
    EXPECT_TRUE(PixelNear(picture.At(10, 50), Background));
    EXPECT_EQ(picture.Count(0xFF00FF00), 1);
    EXPECT_TRUE(PixelNear(picture.At(100, 5), 0xFF00FF00));
}

TEST_F(GlTransformTest, ViewportPlacesAndClipsTheDrawing) {
    Unlit();
    ClearTo(Background);
    // The target pixels are columns 64 to 95 and rows 48 to 71, which the corner checks below
    // probe.
    const Viewport viewport{64, 48, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(Device->SetViewport(viewport), Ok);
    // Zero rectangles clears the whole viewport. Because the white triangle then covers all of it,
    // no blue left over means the clear stayed within the viewport.
    Device->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // A triangle far larger than clip space fills the viewport and no more.
    const ColorVertex big[3] = {
        {-3, -3, 0.5f, 0xFFFFFFFF, 0, 0}, {0, 3, 0.5f, 0xFFFFFFFF, 0, 0}, {3, -3, 0.5f, 0xFFFFFFFF, 0, 0}};
    Device->SetVertexShader(ColorFvf);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, big, sizeof(ColorVertex));
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFFFFFFFF), 32 * 24);
    EXPECT_TRUE(PixelNear(picture.At(64, 48), 0xFFFFFFFF));
    EXPECT_TRUE(PixelNear(picture.At(95, 71), 0xFFFFFFFF));
    EXPECT_TRUE(PixelNear(picture.At(63, 48), Background));
    EXPECT_EQ(picture.Count(0xFF0000FF), 0); // the clear stayed inside the viewport too
    // Rejected because 100 + 64 = 164 runs past the target's width.
    EXPECT_EQ(Device->SetViewport(Viewport{100, 0, 64, 10, 0, 1}), err::InvalidCall);
}

TEST_F(GlTransformTest, ClearRectanglesStayInsideTheViewport) {
    ClearTo(Background);
    const Rect rects[2] = {{0, 0, 10, 10}, {120, 90, 200, 200}};
    // The second rectangle reaches past the target and is clipped to columns 120 to 127 and rows
    // 90 to 95: 8 * 6 pixels, plus the 10 * 10 of the first.
    ASSERT_EQ(Device->Clear(2, rects, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), Ok);
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFFFF0000), 100 + 8 * 6);
    EXPECT_TRUE(PixelNear(picture.At(127, 95), 0xFFFF0000));
    // A count of one with no rectangle array is refused.
    EXPECT_EQ(Device->Clear(1, nullptr, CLEAR_TARGET, 0, 1.0f, 0), err::InvalidCall);
}

TEST_F(GlTransformTest, DepthTestKeepsTheNearerSurfaceUnlessDisabled) {
    ClearTo(Background);
    DrawScreenRect(0, 0, 64, 64, 0xFFFF0000, 0.3f);
    // Where the two overlap the stored depth is 0.3, so blue at 0.6 fails the test and (40, 40)
    // stays red.
    DrawScreenRect(32, 32, 96, 96, 0xFF0000FF, 0.6f); // behind: hidden where they overlap
    Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(40, 40), 0xFFFF0000));
    EXPECT_TRUE(PixelNear(picture.At(80, 80), 0xFF0000FF));

    // With greater-than, green at 0.9 passes over the stored 0.3 both in the overlap and in
    // red-only pixels such as (10, 10).
    Device->SetRenderState(RenderState::ZFunc, CMP_GREATER);
    DrawScreenRect(0, 0, 64, 64, 0xFF00FF00, 0.9f);
    picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(40, 40), 0xFF00FF00));
    EXPECT_TRUE(PixelNear(picture.At(10, 10), 0xFF00FF00));

    Device->SetRenderState(RenderState::ZFunc, CMP_LESSEQUAL);
    // White at 1.0 would fail less-or-equal against the stored 0.9. It shows only because depth
    // testing is off.
    Device->SetRenderState(RenderState::ZEnable, ZB_FALSE);
    DrawScreenRect(0, 0, 64, 64, 0xFFFFFFFF, 1.0f);
    EXPECT_TRUE(PixelNear(Read().At(40, 40), 0xFFFFFFFF));
}

TEST_F(GlTransformTest, LockedDepthIsDirect3DDepthTimes65535) {
    ClearTo(Background);
    // Pretransformed at a given depth, and a quad in 3D whose depth the
    // projection decides.
    DrawScreenRect(0, 0, 40, 40, 0xFFFFFFFF, 0.25f);
    Unlit();
    const Matrix projection = MatrixPerspectiveFovLH(Pi / 2, float(Width) / Height, 1.0f, 50.0f);
    Device->SetTransform(TransformType::Projection, projection);
    // The first strip triangle goes bottom-left, top-left, bottom-right with y up, which is
    // clockwise, so it survives default culling. It lies in view space right of centre at depth 4.
    const ColorVertex quad[4] = {{0.0f, -3.0f, 4.0f, 0xFFFFFFFF, 0, 0},
                                 {0.0f, 3.0f, 4.0f, 0xFFFFFFFF, 0, 0},
                                 {6.0f, -3.0f, 4.0f, 0xFFFFFFFF, 0, 0},
                                 {6.0f, 3.0f, 4.0f, 0xFFFFFFFF, 0, 0}};
    Device->SetVertexShader(ColorFvf);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ColorVertex));
    Viewport viewport;
    Device->GetViewport(viewport);
    const Vector3 projected =
        Vec3Project({1.0f, 0.0f, 4.0f}, viewport, projection, MatrixIdentity(), MatrixIdentity());

    SurfacePtr depth;
    ASSERT_EQ(Device->GetDepthStencilSurface(depth), Ok);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->GetDesc().Format, Format::D16Lockable);
    LockedRect locked;
    // Read as Left, Top, Right, Bottom. The lock returns Bits at (Left, Top) with rows Pitch bytes
    // apart, which is why at() subtracts the area's origin.
    const Rect area{10, 20, 100, 60};
    ASSERT_EQ(depth->LockRect(locked, &area, LOCK_READONLY), Ok);
    const auto at = [&](int x, int y) {
        return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.Bits) +
                                                 (y - area.Top) * locked.Pitch)[x - area.Left];
    };
    EXPECT_NEAR(at(20, 30), 0.25 * 65535, 1.0);
    EXPECT_NEAR(at(int(projected.x), int(projected.y)), std::lround(projected.z * 65535), 1.0);
    // (12, 58) lies below the 40-pixel rectangle and left of the quad, which starts at the screen
    // centre, so it still holds the cleared depth exactly.
    EXPECT_EQ(at(12, 58), 65535); // cleared to 1
    EXPECT_EQ(depth->UnlockRect(), Ok);
    // The surface is no longer locked, so a second unlock fails.
    EXPECT_EQ(depth->UnlockRect(), err::InvalidCall);
}

// A depth query tests its probes against the depth where it is issued in the
// command stream, with the verdict a lock of the depth gives, and hands the
// verdicts over later; the drawing around it goes on as if it were not there.
TEST_F(GlTransformTest, ADepthQueryTestsWhereItIsIssuedAsALockWould) {
    ClearTo(Background);
    DrawScreenRect(0, 0, 40, 40, 0xFFFFFFFF, 0.25f);
    DrawScreenRect(60, 0, 100, 40, 0xFF808080, 0.75f);
    SurfacePtr depth;
    ASSERT_EQ(Device->GetDepthStencilSurface(depth), Ok);
    // Locks a single pixel each call. A null Bits yields 0 so that a failed lock only fails an
    // expectation instead of crashing.
    const auto lockedAt = [&](int32_t x, int32_t y) {
        LockedRect locked;
        const Rect pixel{x, y, x + 1, y + 1};
        EXPECT_EQ(depth->LockRect(locked, &pixel, LOCK_READONLY), Ok);
        const uint16_t value = locked.Bits ? *static_cast<const uint16_t*>(locked.Bits) : 0;
        depth->UnlockRect();
        return value;
    };
    DepthQueryPtr query;
    ASSERT_EQ(Device->CreateDepthQuery(query), Ok);
    ASSERT_TRUE(query);
    uint8_t hidden[16] = {};
    // No probes have been issued yet, so there is nothing to fetch.
    EXPECT_EQ(query->GetData(hidden, 1, true), err::InvalidCall); // nothing issued

    // Depths a quarter step apart around what a lock reads, and the extremes.
    const uint16_t stored = lockedAt(20, 20);
    std::vector<DepthProbe> probes;
    std::vector<uint8_t> expected;
    // Thirteen probes at the stored value ±1.5 steps, a quarter step apart. A verdict is 1 when
    // the probe is not in front, e.g. quarter -1 gives stored - 0.25, which is 0, while quarter 0
    // gives 1. The expectation uses the same float expression as the probe.
    for (int quarter = -6; quarter <= 6; ++quarter) {
        const float z = (float(stored) + 0.25f * float(quarter)) / 65535.0f;
        probes.push_back({{20, 20}, z});
        expected.push_back(z * 65535.0f >= float(stored) ? 1 : 0);
    }
    // The far rectangle stores 0.75, so a probe at 0.5 is in front (0). A probe at 1.0 equals the
    // cleared depth (1), and -0.5 is in front of everything (0).
    probes.push_back({{80, 20}, 0.5f});  // in front of the far rectangle
    probes.push_back({{127, 95}, 1.0f}); // at the cleared depth
    probes.push_back({{0, 0}, -0.5f});   // before everything
    expected.insert(expected.end(), {0, 1, 0});
    ASSERT_EQ(probes.size(), 16u);
    const Picture before = Read();
    ASSERT_EQ(query->Issue(probes.data(), 16), Ok);
    // The probes draw nothing; what comes after them draws as usual, and does
    // not change their verdicts.
    EXPECT_EQ(Read().Pixels, before.Pixels);
    EXPECT_EQ(lockedAt(20, 20), stored);
    // This is nearer than every probe. Had the probes been tested after it, the probe at (80, 20)
    // with depth 0.5 would read 1 instead of 0.
    DrawScreenRect(0, 0, float(Width), float(Height), 0xFF00FF00, 0.1f);
    // A non-blocking fetch may or may not be ready yet; both answers are allowed.
    const Result early = query->GetData(hidden, 16, false);
    EXPECT_TRUE(early == Ok || early == err::WasStillDrawing) << early;
    ASSERT_EQ(query->GetData(hidden, 16, true), Ok);
    EXPECT_EQ(std::vector<uint8_t>(hidden, hidden + 16), expected);
    EXPECT_EQ(query->GetData(hidden, 3, true), err::InvalidCall); // not the issued count
    // The full-screen draw after the issue was not held back or masked by the query.
    EXPECT_EQ(Read().Count(0xFF00FF00), int(Width * Height));

    // What it cannot test.
    const DepthProbe outside[2] = {{{0, 0}, 0.5f}, {{int32_t(Width), 0}, 0.5f}};
    const DepthProbe above[1] = {{{0, -1}, 0.5f}};
    std::vector<DepthProbe> tooMany(DepthQuery::MaxProbes + 1);
    EXPECT_EQ(query->Issue(outside, 2), err::InvalidCall);
    EXPECT_EQ(query->Issue(above, 1), err::InvalidCall);
    EXPECT_EQ(query->Issue(probes.data(), 0), err::InvalidCall);
    EXPECT_EQ(query->Issue(tooMany.data(), uint32_t(tooMany.size())), err::InvalidCall);
    // The failed issues left no result, so even a one-probe fetch is refused.
    EXPECT_EQ(query->GetData(hidden, 1, true), err::InvalidCall); // a failed issue replaced the last
    // Value-initialised probes sit at (0, 0) with depth 0, in front of anything stored. The output
    // is pre-filled with 9 so that unwritten bytes would show.
    ASSERT_EQ(query->Issue(tooMany.data(), DepthQuery::MaxProbes), Ok);
    std::vector<uint8_t> all(DepthQuery::MaxProbes, 9);
    ASSERT_EQ(query->GetData(all.data(), DepthQuery::MaxProbes, true), Ok);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), DepthQuery::MaxProbes); // depth 0: in front

    // Nor without a depth surface, nor once the device is gone.
    SurfacePtr back;
    Device->GetBackBuffer(0, back);
    ASSERT_EQ(Device->SetRenderTarget(back, nullptr), Ok);
    // Without a depth surface there is nothing to test against.
    EXPECT_EQ(query->Issue(probes.data(), 1), err::InvalidCall);
    ASSERT_EQ(Device->SetRenderTarget(back, depth), Ok);
    EXPECT_EQ(query->Issue(probes.data(), 1), Ok);
    // Releases the fixture's device pointer; the query outlives it, and an issue is refused
    // afterwards.
    Device.reset();
    EXPECT_EQ(query->Issue(probes.data(), 1), err::InvalidCall);
}

} // namespace
} // namespace render_test
