// The control layer: reading, normals, picking, writing.
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_EQ(layer.Lines->Line(0)->Normal.X, 0);
    EXPECT_EQ(layer.Lines->Line(0)->Normal.Y, 1);
    EXPECT_EQ(layer.Lines->Line(1)->Normal.X, -1);
    EXPECT_EQ(layer.Lines->Line(1)->Normal.Y, 0);
    EXPECT_EQ(layer.Lines->Line(2)->Normal.X, 0); // zero length
    EXPECT_EQ(layer.Lines->Line(2)->Normal.Y, 0);
    EXPECT_EQ(layer.Lines->Line(2)->V1, layer.Lines->Line(2)->V2);
    ASSERT_EQ(warnings.All().size(), 3u);
    EXPECT_NE(warnings.All()[0].find("lines.txt:4"), std::string::npos);
}

TEST(ControlLayer, ABlankVertexLineIsAVertexAtTheOrigin) {
    TempDir dir;
    const auto vertices = dir.Write("vertices.txt", "5.00,5.00\r\n\r\n7.5\r\nx,3\r\n");
    const auto lines = dir.Write("lines.txt", "");
    TControlLayer layer;
    layer.LoadFromFiles(vertices, lines);
    ASSERT_EQ(layer.Vertices->Count(), 4);
    EXPECT_EQ(layer.Vertices->Vertex(1)->Position.X, 0);
    EXPECT_EQ(layer.Vertices->Vertex(2)->Position.X, 7.5f);
    EXPECT_EQ(layer.Vertices->Vertex(2)->Position.Y, 0);
    EXPECT_EQ(layer.Vertices->Vertex(3)->Position.X, 0);
    EXPECT_EQ(layer.Vertices->Vertex(3)->Position.Y, 3);
}

TEST(ControlLayer, AMissingFileLeavesTheLayerEmpty) {
    TempDir dir;
    const auto vertices = dir.Write("vertices.txt", "1,1\r\n2,2\r\n");
    TControlLayer layer;
    layer.Vertices->AddVertex(9, 9);
    layer.LoadFromFiles(vertices, dir / "lines.txt");
    EXPECT_EQ(layer.Vertices->Count(), 0);
    EXPECT_EQ(layer.Lines->Count(), 0);
    layer.LoadFromFiles(dir / "none.txt", dir / "lines.txt");
    EXPECT_EQ(layer.Vertices->Count(), 0);
}

TEST(ControlLayer, FindVertexIsStrictlyInsideTheRadius) {
    TControlLayer layer;
    layer.Vertices->AddVertex(10, 10);
    layer.Vertices->AddVertex(11, 10);
    EXPECT_EQ(layer.Vertices->FindVertex(10, 10, 2), 0);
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
    EXPECT_EQ(layer.Lines->LastLine(), layer.Lines->Line(1));
}

TEST(ControlLayer, WrittenFilesReadBack) {
    TControlLayer layer;
    TVertex* a = layer.Vertices->AddVertex(12.345f, -3);
    TVertex* b = layer.Vertices->AddVertex(0, 100.5f);
    layer.Lines->AddLine(b, a);
    layer.Lines->AddLine(a, a);
    EXPECT_EQ(FormatVertices(layer), "12.35,-3.00\r\n0.00,100.50\r\n");
    EXPECT_EQ(FormatLines(layer), "1,0\r\n0,0\r\n");

    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteTextFileAtomically(dir / "vertices.txt", FormatVertices(layer), error)) << error;
    ASSERT_TRUE(WriteTextFileAtomically(dir / "lines.txt", FormatLines(layer), error)) << error;
    TControlLayer back;
    back.LoadFromFiles(dir / "vertices.txt", dir / "lines.txt");
    ASSERT_EQ(back.Vertices->Count(), 2);
    ASSERT_EQ(back.Lines->Count(), 2);
    EXPECT_FLOAT_EQ(back.Vertices->Vertex(0)->Position.X, 12.35f);
    EXPECT_EQ(back.Lines->Line(0)->V1, back.Vertices->Vertex(1));
    EXPECT_EQ(FormatLines(back), FormatLines(layer));

    TControlLayer empty;
    EXPECT_EQ(FormatVertices(empty), "");
}

} // namespace
