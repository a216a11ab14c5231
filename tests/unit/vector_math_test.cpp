// Vector maths, rounding and the editor's grid hit tests.
#include "engine/core/e_math.h"
#include "engine/core/kvvector2d.h"
#include "engine/core/kvvector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Pi to float precision. The rotation checks use a 1e-6 tolerance because the float sine and
// cosine of these angles are not exactly 0 or 1.
constexpr float Pi = 3.14159265358979f;

// A zero vector has no direction, so normalizing it must give (0, 0) rather than dividing by a
// zero length. A length of 1e-6 is still non-zero and must scale up to a unit vector, so no
// small-length cutoff may swallow it.
TEST(Vector2D, NormalizeZeroGivesZeroAndTinyVectorsStillDivide) {
    const TVector2D zero = Vec2Normalize(Vec2Make(0, 0));
    EXPECT_EQ(zero.X, 0.0f);
    EXPECT_EQ(zero.Y, 0.0f);
    const TVector2D tiny = Vec2Normalize(Vec2Make(1e-6f, 0));
    EXPECT_FLOAT_EQ(tiny.X, 1.0f);
}

// A quarter turn sends (1, 0) to (0, 1), so positive angles turn from x toward y. Vec2Perp gives
// that same quarter turn. The cross of the x and y axes is +1. Polar angle Pi with length 2 points
// to (-2, 0).
TEST(Vector2D, RotatePerpCrossAndPolar) {
    TVector2D v = Vec2Make(1, 0);
    Vec2Rotate(v, Pi / 2);
    EXPECT_NEAR(v.X, 0.0f, 1e-6f);
    EXPECT_NEAR(v.Y, 1.0f, 1e-6f);

    const TVector2D perp = Vec2Perp(Vec2Make(1, 0));
    EXPECT_EQ(perp.X, 0.0f); // -0 compares equal to 0
    EXPECT_EQ(perp.Y, 1.0f);
    EXPECT_EQ(Vec2Cross(Vec2Make(1, 0), Vec2Make(0, 1)), 1.0f);

    TVector2D polar;
    Vec2FromPolar(polar, Pi, 2.0f);
    EXPECT_NEAR(polar.X, -2.0f, 1e-6f);
    EXPECT_NEAR(polar.Y, 0.0f, 1e-6f);
}

TEST(Vector2D, RotateUsesTheOldComponentsForBoth) {
    // A half-updated rotation would compute Y from the new X.
    TVector2D v = Vec2Make(3, 4);
    Vec2Rotate(v, 0.5f);
    // The expected values come from the standard rotation formula. For (3, 4) at 0.5 rad they are
    // about (0.715, 4.949), and the length is still 5.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    EXPECT_FLOAT_EQ(v.X, c * 3 - s * 4);
    EXPECT_FLOAT_EQ(v.Y, s * 3 + c * 4);
}

// Building a matrix with Mat2Rotation and applying it with Vec2Transform must agree with
// Vec2Rotate to float precision, so either path can be used for the same angle.
TEST(Vector2D, RotationMatrixMatchesRotate) {
    TMatrix2D m;
    Mat2Rotation(m, 1.1f);
    const TVector2D byMatrix = Vec2Transform(Vec2Make(2, -1), m);
    TVector2D byRotate = Vec2Make(2, -1);
    Vec2Rotate(byRotate, 1.1f);
    EXPECT_FLOAT_EQ(byMatrix.X, byRotate.X);
    EXPECT_FLOAT_EQ(byMatrix.Y, byRotate.Y);
}

// The sign tells which side of the line a→b the point is on. For the x axis, a point at y 1 gives
// -1 and one at y -2 gives +2. When both ends are equal there is no line, and the answer is 0
// rather than a division by a zero length.
TEST(Vector2D, PointLineDistanceSign) {
    const TVector2D a = Vec2Make(0, 0), b = Vec2Make(1, 0);
    EXPECT_FLOAT_EQ(PointLineDistance(Vec2Make(0, 1), a, b), -1.0f);
    EXPECT_FLOAT_EQ(PointLineDistance(Vec2Make(0, -2), a, b), 2.0f);
    EXPECT_EQ(PointLineDistance(Vec2Make(5, 5), a, a), 0.0f);
}

// Conversion drops the fraction toward zero: -1.9 gives -1 and 2.99 gives 2, not floor values.
// Out-of-range inputs saturate at the int32 limits, and NaN gives 0.
TEST(Vector2D, TruncationTowardZero) {
    EXPECT_EQ(Vec2TruncX(Vec2Make(-1.9f, 0)), -1);
    EXPECT_EQ(Vec2TruncY(Vec2Make(0, 2.99f)), 2);
    EXPECT_EQ(TruncToInt32(1e20f), INT32_MAX);
    EXPECT_EQ(TruncToInt32(-1e20f), INT32_MIN);
    EXPECT_EQ(TruncToInt32(std::nanf("")), 0);
}

// Cross products worked out by hand: the axes follow one another (x, y, z in
// turn), swapping the operands turns the result round, parallel vectors give
// zero, and a general pair gives the determinant's three minors.
TEST(Vector3D, CrossProductsWorkedOutByHand) {
    // Each case states that A × B must equal Expected. The vector A is streamed on failure so the
    // broken case can be identified.
    struct Case {
        TVector3D A, B, Expected;
    };
    const Case cases[] = {
        {Vec3Make(1, 0, 0), Vec3Make(0, 1, 0), Vec3Make(0, 0, 1)},
        {Vec3Make(0, 1, 0), Vec3Make(0, 0, 1), Vec3Make(1, 0, 0)},
        {Vec3Make(0, 0, 1), Vec3Make(1, 0, 0), Vec3Make(0, 1, 0)},
        {Vec3Make(0, 1, 0), Vec3Make(1, 0, 0), Vec3Make(0, 0, -1)},
        {Vec3Make(2, 4, 6), Vec3Make(1, 2, 3), Vec3Make(0, 0, 0)},
        // (2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4)
        {Vec3Make(1, 2, 3), Vec3Make(-4, 5, 0.5f), Vec3Make(-14, -12.5f, 13)},
    };
    for (const Case& c : cases) {
        const TVector3D r = Vec3Cross(c.A, c.B);
        EXPECT_FLOAT_EQ(r.X, c.Expected.X) << c.A.X << "," << c.A.Y << "," << c.A.Z;
        EXPECT_FLOAT_EQ(r.Y, c.Expected.Y) << c.A.X << "," << c.A.Y << "," << c.A.Z;
        EXPECT_FLOAT_EQ(r.Z, c.Expected.Z) << c.A.X << "," << c.A.Y << "," << c.A.Z;
    }
}

// Normalizing the zero vector leaves its length at 0. Vec3Assign both sets v and returns the new
// value, and the second normalize relies on that. (0, 3, 4) has length 5, so it becomes (0, 0.6,
// 0.8).
TEST(Vector3D, NormalizeAndAssign) {
    TVector3D v = Vec3Make(0, 0, 0);
    Vec3Normalize(v);
    EXPECT_EQ(Vec3Length(v), 0.0f);
    const TVector3D assigned = Vec3Assign(v, 0, 3, 4);
    EXPECT_EQ(assigned.Y, 3.0f);
    Vec3Normalize(v);
    EXPECT_FLOAT_EQ(v.Y, 0.6f);
    EXPECT_FLOAT_EQ(v.Z, 0.8f);
}

// A quarter turn about each axis carries the next axis round in cyclic order, following the
// right-hand rule. About z, x goes to y; about x, y goes to z; about y, z goes to x.
TEST(Vector3D, AxisRotationTurnsCounterClockwiseSeenFromTheAxisTip) {
    struct Case {
        TVector3D Axis, In, Expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        TMatrix3D m;
        Mat3AxisRotation(m, c.Axis, Pi / 2);
        TVector3D v = c.In;
        Vec3Transform(v, m);
        EXPECT_NEAR(v.X, c.Expected.X, 1e-6f);
        EXPECT_NEAR(v.Y, c.Expected.Y, 1e-6f);
        EXPECT_NEAR(v.Z, c.Expected.Z, 1e-6f);
    }
}

// Mat3Put fills the nine entries row by row with 1..9, so index 5 holds 6. Transforming (1, 1, 1)
// then gives the row sums 6, 15 and 24. An in-place update that reused the new X would give Y =
// 4·6 + 5 + 6 = 35 instead.
TEST(Vector3D, TransformComputesAllRowsFromTheOldVector) {
    TMatrix3D m;
    for (int k = 0; k < 9; ++k) Mat3Put(m, k, static_cast<float>(k + 1));
    EXPECT_EQ(Mat3Get(m, 5), 6.0f);
    TVector3D v = Vec3Make(1, 1, 1);
    Vec3Transform(v, m);
    EXPECT_EQ(v.X, 6.0f);
    EXPECT_EQ(v.Y, 15.0f);
    EXPECT_EQ(v.Z, 24.0f);
}

// Exact halves go to the even integer: 0.5→0, 2.5→2, -2.5→-2, -1.5→-2. Other values round to the
// nearest integer. 1e10 is beyond int32 and saturates at INT32_MAX.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const std::pair<float, int> cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2},  {3.5f, 4},   {-2.5f, -2},
                                           {2.4f, 2}, {2.6f, 3}, {-0.5f, 0}, {-1.5f, -2}, {1e10f, INT32_MAX}};
    for (const auto& [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(GridHitTests, PointInSquareEdges) {
    struct Case {
        float X, Y;
        bool Inside;
    };
    const Case cases[] = {
        {8, 8, true}, {12, 10, false}, {10, 12, false}, {11.99f, 8, true}, {7.99f, 10, false}};
    for (const Case& c : cases) EXPECT_EQ(PointInSquare(c.X, c.Y, 10, 10, 2), c.Inside) << c.X << "," << c.Y;
}

// From (0, 0) to (4, 2), LineDDA makes four calls: the start but not the end. The minor coordinate
// gains 0.5 per step, and the expected y values 0, 0, 1, 1 match dropping its fraction.
TEST(GridHitTests, LineDdaVisitsStartButNotEnd) {
    std::vector<std::pair<int, int>> points;
    LineDDA(0, 0, 4, 2, [&](int32_t x, int32_t y) { points.emplace_back(x, y); });
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    EXPECT_EQ(points, expected);

    points.clear();
    // A zero-length line makes no calls at all, not even for its start.
    LineDDA(3, 3, 3, 3, [&](int32_t x, int32_t y) { points.emplace_back(x, y); });
    EXPECT_TRUE(points.empty());

    points.clear();
    // Here y is the major axis, with 3 steps, so there are three points. The last y is -2, one
    // short of the end at -3.
    LineDDA(0, 0, -2, -3, [&](int32_t x, int32_t y) { points.emplace_back(x, y); });
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points.front(), std::make_pair(0, 0));
    EXPECT_EQ(points.back().second, -2);
}

// For every direction, including axis-aligned lines, the call count equals the larger of |dx| and
// |dy|. Each step moves at most one cell on either axis.
TEST(GridHitTests, LineDdaStepsOneCellAtATimeAlongEveryDirection) {
    const std::pair<int, int> ends[] = {{7, 3}, {3, 7}, {-7, 3}, {3, -7}, {-5, -5}, {6, 0}, {0, -6}};
    for (const auto& [ex, ey] : ends) {
        std::vector<std::pair<int, int>> points;
        LineDDA(0, 0, ex, ey, [&](int32_t x, int32_t y) { points.emplace_back(x, y); });
        ASSERT_EQ(points.size(), static_cast<size_t>(std::max(std::abs(ex), std::abs(ey))));
        for (size_t i = 1; i < points.size(); ++i) {
            EXPECT_LE(std::abs(points[i].first - points[i - 1].first), 1);
            EXPECT_LE(std::abs(points[i].second - points[i - 1].second), 1);
        }
        // The last visited point is one step short of the end.
        EXPECT_LE(std::abs(points.back().first - ex), 1);
        EXPECT_LE(std::abs(points.back().second - ey), 1);
    }
}

TEST(GridHitTests, SegmentTouchesSquareCases) {
    struct Case {
        int X1, Y1, X2, Y2;
        float Cx, Cy;
        int Radius;
        bool Hit;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 10, 0, 0, false},      // the end point is not visited; a zero square holds nothing
        {0, 0, 10, 0, 10, 0, 1, true},       // (9, 0) lies in [9, 11)
        {0, 0, 10, 0, 5, 3, 2, false},       // passes below the square
        {0, 0, 10, 0, 5, 2, 2, true},        // y 0 is the square's lower edge: inside
        {0, 0, 0, 0, 0, 0, 5, false},        // a zero-length line visits nothing
        {0, 5, 0, -5, -0.7f, 3.9f, 1, true}, // centre truncates to (0, 3)
        {2, 5, 2, -5, -0.7f, 3.9f, 1, false},
    };
    // The last case shifts the same vertical line to x 2. With the centre truncated to (0, 3) and
    // radius 1, the square spans x in [-1, 1), so the line misses it.
    for (const Case& c : cases)
        EXPECT_EQ(SegmentTouchesSquare(c.X1, c.Y1, c.X2, c.Y2, c.Cx, c.Cy, c.Radius), c.Hit)
            << c.X1 << "," << c.Y1 << " -> " << c.X2 << "," << c.Y2 << " at " << c.Cx << "," << c.Cy << " r"
            << c.Radius;
}

TEST(GridHitTests, SegmentTestAgreesWithTheFullEnumeration) {
    // The hit test skips steps far from the square; it must answer exactly as
    // testing every visited point would.
    for (int x2 = -9; x2 <= 9; x2 += 3)
        for (int y2 = -9; y2 <= 9; y2 += 2)
            for (int cx = -6; cx <= 6; cx += 3)
                for (int cy = -6; cy <= 6; cy += 4)
                    for (int r = 0; r <= 2; ++r) {
                        // The reference answer ORs PointInSquare over every cell LineDDA visits.
                        // The integer centre and radius are converted to float so both paths see
                        // the same square.
                        bool expected = false;
                        LineDDA(1, -1, x2, y2, [&](int32_t x, int32_t y) {
                            expected =
                                expected || PointInSquare(float(x), float(y), float(cx), float(cy), float(r));
                        });
                        // The loops cover ends in every quadrant, centres on both sides of the
                        // start, and radius 0, whose square contains nothing.
                        EXPECT_EQ(SegmentTouchesSquare(1, -1, x2, y2, float(cx), float(cy), r), expected);
                    }
}

// These ends span the whole int32 range, about 4.3 billion steps, so the answer must come without
// visiting every cell. The line at y 0 crosses the square around x 1000.5 but not the same square
// raised to y 50.
TEST(GridHitTests, HugeSegmentsAnswerWithoutWalkingEveryPoint) {
    EXPECT_TRUE(SegmentTouchesSquare(INT32_MIN, 0, INT32_MAX, 0, 1000.5f, 0, 2));
    EXPECT_FALSE(SegmentTouchesSquare(INT32_MIN, 0, INT32_MAX, 0, 1000.5f, 50, 2));
    // A diagonal across the whole range: the minor axis steps as often as the major.
    EXPECT_TRUE(SegmentTouchesSquare(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 2));
    // The end is pulled 7 lower, so the minor axis steps slightly less often than the major one.
    // Near x 0 the line is close to y 0, far below the square centred at y 1000.
    EXPECT_FALSE(SegmentTouchesSquare(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 7, 0, 1000, 2));
}

} // namespace
