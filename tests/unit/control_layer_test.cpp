// The control layer: reading, normals, picking, writing.
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "engine/world/e_physics.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using testing_support::TempDir;

TEST(ControlLayer, LoadsVerticesLinesAndNormals) {
    TempDir dir;
    const auto vertices = dir.Write("vertices.txt", "0.00,0.00\r\n10.00,0.00\r\n10.00,10.00\r\n");
    const auto lines = dir.Write("lines.txt", "0,1\r\n1,2\r\n0,0\r\n0,7\r\n2,-1\r\n\r\n");
    TControlLayer layer;
    TLoadWarnings warnings;
    layer.LoadFromFiles(vertices, lines, &warnings);
    ASSERT_EQ(layer.Vertices->Count(), 3);
    ASSERT_EQ(layer.Lines->Count(), 3); // 0,7 and 2,-1 and the blank record are skipped
    // These normals fit a quarter turn counter-clockwise of the unit direction. (0,0)→(10,0) has
    // direction (1,0) and gives (0,1). (10,0)→(10,10) has direction (0,1) and gives (-1,0).
    EXPECT_EQ(layer.Lines->Line(0)->Normal.X, 0);
    EXPECT_EQ(layer.Lines->Line(0)->Normal.Y, 1);
    EXPECT_EQ(layer.Lines->Line(1)->Normal.X, -1);
    EXPECT_EQ(layer.Lines->Line(1)->Normal.Y, 0);
    // The 0,0 record is kept, though both its ends are the same vertex, and its normal stays (0,0)
    // rather than failing.
    EXPECT_EQ(layer.Lines->Line(2)->Normal.X, 0); // zero length
    EXPECT_EQ(layer.Lines->Line(2)->Normal.Y, 0);
    EXPECT_EQ(layer.Lines->Line(2)->V1, layer.Lines->Line(2)->V2);
    ASSERT_EQ(warnings.All().size(), 3u);
    EXPECT_NE(warnings.All()[0].find("lines.txt:4"), std::string::npos);
}

TEST(ControlLayer, ABlankVertexLineIsAVertexAtTheOrigin) {
    TempDir dir;
    // Four records give four vertices: an empty record, a record with no y, and a record whose x
    // is not a number each still become a vertex.
    const auto vertices = dir.Write("vertices.txt", "5.00,5.00\r\n\r\n7.5\r\nx,3\r\n");
    const auto lines = dir.Write("lines.txt", "");
    TControlLayer layer;
    TLoadWarnings warnings;
    layer.LoadFromFiles(vertices, lines, &warnings);
    ASSERT_EQ(layer.Vertices->Count(), 4);
    // Each default taken is named with its line and its vertex's number.
    EXPECT_EQ(warnings.All(), (std::vector<std::string>{
                                  vertices + ":2: vertex 1: x and y are missing; each takes its default",
                                  vertices + ":3: vertex 2: y is missing; it takes its default",
                                  vertices + ":4: vertex 3: x \"x\" is not a number; it takes its default",
                              }));
    // Every default is 0, as the blank record at (0,0), the 7.5 record at (7.5,0) and the x,3
    // record at (0,3) show.
    EXPECT_EQ(layer.Vertices->Vertex(1)->Position.X, 0);
    EXPECT_EQ(layer.Vertices->Vertex(2)->Position.X, 7.5f);
    EXPECT_EQ(layer.Vertices->Vertex(2)->Position.Y, 0);
    EXPECT_EQ(layer.Vertices->Vertex(3)->Position.X, 0);
    EXPECT_EQ(layer.Vertices->Vertex(3)->Position.Y, 3);
}

// Loading replaces what the layer held. A missing lines file also leaves no vertices, even though
// vertices.txt exists, and it removes the vertex added before the load.
TEST(ControlLayer, AMissingFileLeavesTheLayerEmpty) {
    TempDir dir;
    const auto vertices = dir.Write("vertices.txt", "1,1\r\n2,2\r\n");
    TControlLayer layer;
    layer.Vertices->AddVertex(9, 9);
    layer.LoadFromFiles(vertices, dir / "lines.txt");
    EXPECT_EQ(layer.Vertices->Count(), 0);
    EXPECT_EQ(layer.Lines->Count(), 0);
    // A missing vertices file likewise ends with an empty layer.
    layer.LoadFromFiles(dir / "none.txt", dir / "lines.txt");
    EXPECT_EQ(layer.Vertices->Count(), 0);
}

// A vertex is found only when its distance is below the radius, not equal to it. On a tie, the
// lower index wins.
TEST(ControlLayer, FindVertexIsStrictlyInsideTheRadius) {
    TControlLayer layer;
    layer.Vertices->AddVertex(10, 10);
    layer.Vertices->AddVertex(11, 10);
    EXPECT_EQ(layer.Vertices->FindVertex(10, 10, 2), 0);
    // (10.5,10) is 0.5 from both vertices, so index 0 is returned.
    EXPECT_EQ(layer.Vertices->FindVertex(10.5f, 10, 2), 0); // the earlier of two wins
    EXPECT_EQ(layer.Vertices->FindVertex(12, 10, 2), 1);    // exactly 2 from the first: not inside
    EXPECT_EQ(layer.Vertices->FindVertex(13, 10, 2), -1);   // exactly 2 from the second
    EXPECT_EQ(layer.Vertices->FindVertex(10, 12, 2), -1);
}

TEST(ControlLayer, FindLineUsesTruncatedEnds) {
    TControlLayer layer;
    TVertex* a = layer.Vertices->AddVertex(0.9f, 0.2f);
    TVertex* b = layer.Vertices->AddVertex(0.1f, 0.8f); // both truncate to (0, 0)
    TVertex* c = layer.Vertices->AddVertex(20, 0);
    layer.Lines->AddLine(a, b);
    layer.Lines->AddLine(a, c);
    EXPECT_EQ(layer.Lines->FindLine(0.5f, 0.5f, 2), 1); // never the collapsed line
    EXPECT_EQ(layer.Lines->FindLine(10, 1.5f, 2), 1);
    EXPECT_EQ(layer.Lines->FindLine(10, 5, 2), -1);
    // LastLine is the line added most recently.
    EXPECT_EQ(layer.Lines->LastLine(), layer.Lines->Line(1));
}

TEST(ControlLayer, WrittenFilesReadBack) {
    TControlLayer layer;
    TVertex* a = layer.Vertices->AddVertex(12.345f, -3);
    TVertex* b = layer.Vertices->AddVertex(0, 100.5f);
    layer.Lines->AddLine(b, a);
    layer.Lines->AddLine(a, a);
    // Coordinates are written with two decimals and CRLF endings: 12.345f rounds to 12.35. Lines
    // are written as the indices of their vertices.
    EXPECT_EQ(FormatVertices(layer), "12.35,-3.00\r\n0.00,100.50\r\n");
    EXPECT_EQ(FormatLines(layer), "1,0\r\n0,0\r\n");

    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteTextFileAtomically(dir / "vertices.txt", FormatVertices(layer), error)) << error;
    ASSERT_TRUE(WriteTextFileAtomically(dir / "lines.txt", FormatLines(layer), error)) << error;
    TControlLayer back;
    // The read-back vertex holds the rounded 12.35, not 12.345, which is why the comparison below
    // allows float tolerance.
    back.LoadFromFiles(dir / "vertices.txt", dir / "lines.txt");
    ASSERT_EQ(back.Vertices->Count(), 2);
    ASSERT_EQ(back.Lines->Count(), 2);
    EXPECT_FLOAT_EQ(back.Vertices->Vertex(0)->Position.X, 12.35f);
    // The reversed line b,a must read back with V1 pointing at vertex 1.
    EXPECT_EQ(back.Lines->Line(0)->V1, back.Vertices->Vertex(1));
    EXPECT_EQ(FormatLines(back), FormatLines(layer));

    TControlLayer empty;
    // An empty layer formats to an empty string, not to a lone line break.
    EXPECT_EQ(FormatVertices(empty), "");
}

// Asks the grid about a single point by passing a rectangle of zero size into a fresh vector.
std::vector<int32_t> Near(const TWallGrid& grid, float x, float y) {
    std::vector<int32_t> lines;
    grid.Query(x, y, x, y, lines);
    return lines;
}

// The grid's promise to the physics: every line that a point penetrates is
// among the lines the grid gives for that point, in ascending order, once.
TEST(WallGrid, EveryLineAPointCanTouchIsFoundInOrder) {
    struct Layout {
        const char* Name;
        float Spread;    // the lines lie in a square of this size
        float MaxLength; // and are at most this long
    };
    // The layouts vary density, line length and distance from the origin, so the grid is tested
    // both sparse and crowded.
    const Layout layouts[] = {{"a track", 200, 12},
                              {"short lines far apart", 5000, 2},
                              {"long lines", 300, 400},
                              {"far from the origin", 1e5f, 20}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.Name);
        // The fixed seed keeps the 300 lines and the sample points the same on every run.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-layout.Spread / 2, layout.Spread / 2);
        std::uniform_real_distribution<float> unit(0, 1);
        // Only the last layout is moved to x around 3e5. There a float steps by 0.03125, so the
        // grid's cell arithmetic is tested with coarse coordinates.
        const float offset = layout.Spread >= 1e5f ? 3e5f : 0;
        TControlLayer layer;
        for (int i = 0; i < 300; ++i) {
            const float x = offset + place(random), y = place(random);
            const float length = unit(random) * layout.MaxLength, angle = unit(random) * 6.2832f;
            TVertex* a = layer.Vertices->AddVertex(x, y);
            TVertex* b = i % 50 == 0 ? a // a few of zero length
                                     : layer.Vertices->AddVertex(x + length * std::cos(angle),
                                                                 y + length * std::sin(angle));
            // The normal is set here because the sampling below moves points along it.
            layer.Lines->AddLine(a, b)->UpdateNormal();
        }
        const TWallGrid& grid = layer.Walls();
        // Zero-length lines are still counted among the grid's lines.
        ASSERT_EQ(grid.LineCount(), 300);
        int touching = 0;
        for (int k = 0; k < layer.Lines->Count(); ++k) {
            const TLine& line = *layer.Lines->Line(k);
            const TVector2D a = line.V1->Position, b = line.V2->Position;
            // Points in and around the line's wall band.
            for (int n = 0; n < 60; ++n) {
                // t runs from -0.1 to 1.1, a little past both ends. side runs from -1.2 to 1.2, on
                // both faces of the line.
                const float t = unit(random) * 1.2f - 0.1f, side = unit(random) * 2.4f - 1.2f;
                const TVector2D along = Vec2Add(a, Vec2Scale(Vec2Sub(b, a), t));
                const TVector2D p = Vec2Sub(along, Vec2Scale(line.Normal, side));
                const std::vector<int32_t> found = Near(grid, p.X, p.Y);
                // The sorted order is checked first because the binary_search below depends on it.
                // The adjacent_find check proves no line is listed twice.
                ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
                ASSERT_TRUE(std::adjacent_find(found.begin(), found.end()) == found.end());
                for (int other = 0; other < layer.Lines->Count(); ++other) {
                    const TLine& l = *layer.Lines->Line(other);
                    // VertexPenetratesLine, tried against every line, decides which lines the grid
                    // must have returned.
                    if (!VertexPenetratesLine(l.V1->Position, l.V2->Position, p)) continue;
                    ++touching;
                    ASSERT_TRUE(std::binary_search(found.begin(), found.end(), other))
                        << "line " << other << " at point " << p.X << ", " << p.Y;
                }
            }
        }
        // This guards against the test passing because no sample point touched any wall.
        EXPECT_GT(touching, 1000); // the points did test the walls
    }
}

TEST(WallGrid, FarPointsFindNothingAndLinesThatAreNotFiniteAreAlwaysFound) {
    TControlLayer layer;
    TVertex* a = layer.Vertices->AddVertex(0, 0);
    TVertex* b = layer.Vertices->AddVertex(10, 0);
    TVertex* c = layer.Vertices->AddVertex(500, 500);
    TVertex* d = layer.Vertices->AddVertex(510, 500);
    TVertex* odd = layer.Vertices->AddVertex(std::numeric_limits<float>::infinity(), 3);
    layer.Lines->AddLine(a, b);
    layer.Lines->AddLine(c, d);
    layer.Lines->AddLine(a, odd);
    const TWallGrid& grid = layer.Walls();
    EXPECT_EQ(Near(grid, 5, -0.5f), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Near(grid, 505, 499.5f), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Near(grid, 250, 250), (std::vector<int32_t>{2}));
    EXPECT_EQ(Near(grid, -1e6f, 1e6f), (std::vector<int32_t>{2}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Near(grid, nan, nan), (std::vector<int32_t>{2}));
    std::vector<int32_t> all;
    // A rectangle over the whole layout lists all three lines once each, in order.
    grid.Query(-1, -1, 600, 600, all);
    EXPECT_EQ(all, (std::vector<int32_t>{0, 1, 2}));
}

TEST(WallGrid, FollowsTheLinesAfterLoadingAddingAndMoving) {
    TempDir dir;
    const auto vertices = dir.Write("vertices.txt", "0.00,0.00\r\n10.00,0.00\r\n");
    const auto lines = dir.Write("lines.txt", "0,1\r\n");
    TControlLayer layer;
    layer.LoadFromFiles(vertices, lines);
    EXPECT_EQ(Near(layer.Walls(), 5, -0.5f), (std::vector<int32_t>{0}));

    // A line added after loading is found without being asked for.
    TVertex* c = layer.Vertices->AddVertex(100, 100);
    TVertex* d = layer.Vertices->AddVertex(110, 100);
    layer.Lines->AddLine(c, d)->UpdateNormal();
    EXPECT_EQ(Near(layer.Walls(), 105, 99.5f), (std::vector<int32_t>{1}));

    // Moved vertices count once the grid is told.
    layer.Vertices->Vertex(2)->Position = Vec2Make(300, 300);
    layer.Vertices->Vertex(3)->Position = Vec2Make(310, 300);
    layer.InvalidateWalls();
    EXPECT_EQ(Near(layer.Walls(), 305, 299.5f), (std::vector<int32_t>{1}));
    EXPECT_TRUE(Near(layer.Walls(), 105, 99.5f).empty());

    // Clear leaves a grid with no lines, so old places find nothing.
    layer.Clear();
    EXPECT_EQ(layer.Walls().LineCount(), 0);
    EXPECT_TRUE(Near(layer.Walls(), 5, -0.5f).empty());
}

// A line whose ends repeat an earlier line's is the same wall: the grid lists
// it once, so a file of one line a thousand times costs what one line costs.
// The reversed line is another wall (it faces the other way).
TEST(WallGrid, LinesThatRepeatAnEarlierOneAreOneWall) {
    TempDir dir;
    // Vertices 2 and 3 sit where vertices 0 and 1 are, so 2,3 repeats 0,1 by position though not
    // by index.
    const auto vertices = dir.Write("vertices.txt", "0.00,0.00\r\n10.00,0.00\r\n0.00,0.00\r\n10.00,0.00\r\n");
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "0,1\r\n";
    text += "1,0\r\n2,3\r\n";
    const auto lines = dir.Write("lines.txt", text);
    TControlLayer layer;
    TLoadWarnings warnings;
    layer.LoadFromFiles(vertices, lines, &warnings);
    ASSERT_EQ(layer.Lines->Count(), 1002);
    // The 1002 lines are 1000 copies of 0,1, then 1,0 at index 1000, then 2,3 at index 1001. Of
    // these, 999 copies plus the 2,3 line count as repeats, making 1000.
    EXPECT_EQ(layer.Walls().RepeatedLines(), 1000); // 999 copies, and 2,3 at the same places
    // The point finds index 0 for the whole repeated wall and index 1000 for the reversed line.
    EXPECT_EQ(Near(layer.Walls(), 5, -0.5f), (std::vector<int32_t>{0, 1000}));
    // Repeats produce a single summary warning for the file, not one warning per line.
    EXPECT_EQ(warnings.All(), std::vector<std::string>{
                                  lines + ": 1000 lines repeat the ends of an earlier line; each wall stops "
                                          "the car once"});
}

// However many lines crowd into one place, a query there gives at most
// MaxWallsPerCell of them, the first in list order.
TEST(WallGrid, ACrowdedPlaceKeepsItsFirstLines) {
    TempDir dir;
    std::string vertices, lines;
    // Every line spans x from -10 to 10 at y = i * 0.001, so all of them crowd around the origin.
    // The last 44 go beyond the cap.
    const int count = static_cast<int>(TWallGrid::MaxWallsPerCell) + 44;
    for (int i = 0; i < count; ++i) {
        const std::string y = std::to_string(i * 0.001);
        vertices += "-10," + y + "\r\n10," + y + "\r\n";
        lines += std::to_string(2 * i) + "," + std::to_string(2 * i + 1) + "\r\n";
    }
    TControlLayer layer;
    TLoadWarnings warnings;
    layer.LoadFromFiles(dir.Write("vertices.txt", vertices), dir.Write("lines.txt", lines), &warnings);
    ASSERT_EQ(layer.Lines->Count(), count);
    EXPECT_EQ(layer.Walls().CrowdedLines(), 44);
    // The expected answer is indices 0 through MaxWallsPerCell - 1, the first lines in list order.
    std::vector<int32_t> first(TWallGrid::MaxWallsPerCell);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int32_t>(i);
    EXPECT_EQ(Near(layer.Walls(), 0, 0.1f), first);
    // The warning names lines.txt by the path the test builds and counts only the 44 lines past
    // the cap.
    EXPECT_EQ(warnings.All(), std::vector<std::string>{dir / "lines.txt" +
                                                       ": 44 lines cross places where more than 256 lines "
                                                       "crowd together, and there they are no walls"});
}

} // namespace
