// Drawing from vertex and index buffers and from memory on the OpenGL device:
// offsets, base vertex index, updates through Lock, primitive counts, and
// calls that reach past a buffer.
#include "tests/render/gl_fixture.h"

#include <cstring>

namespace render_test {
namespace {

using namespace gfx;

// The clear colour for every test; counting it checks whether anything was drawn.
constexpr uint32_t Background = 0xFF000000;

// The fixture fills one vertex buffer and one index buffer through Lock/Unlock, then binds the
// vertices to stream 0 with their format and clears the frame.
class GlBufferTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        // Eight vertices: a red square on the left, a green one on the right.
        ASSERT_EQ(Device->CreateVertexBuffer(8 * sizeof(ScreenVertex), USAGE_WRITEONLY, ScreenFvf,
                                             Pool::Managed, Vertices),
                  Ok);
        const ScreenVertex v[8] = {{10, 10, 0.5f, 1, 0xFFFF0000, 0, 0}, {50, 10, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {10, 50, 0.5f, 1, 0xFFFF0000, 0, 0}, {50, 50, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {70, 10, 0.5f, 1, 0xFF00FF00, 0, 0}, {110, 10, 0.5f, 1, 0xFF00FF00, 0, 0},
                                   {70, 50, 0.5f, 1, 0xFF00FF00, 0, 0}, {110, 50, 0.5f, 1, 0xFF00FF00, 0, 0}};
        uint8_t* data = nullptr;
        // An offset and size of 0 lock the whole buffer.
        ASSERT_EQ(Vertices->Lock(0, 0, data, 0), Ok);
        std::memcpy(data, v, sizeof v);
        ASSERT_EQ(Vertices->Unlock(), Ok);
        ASSERT_EQ(Device->CreateIndexBuffer(6 * sizeof(uint16_t), USAGE_WRITEONLY, Format::Index16,
                                            Pool::Managed, Indices),
                  Ok);
        // Two triangles, 0-1-2 and 2-1-3, cover the square formed by vertices 0..3; each square is
        // 40 by 40 pixels.
        const uint16_t i[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(Indices->Lock(0, 0, data, 0), Ok);
        std::memcpy(data, i, sizeof i);
        ASSERT_EQ(Indices->Unlock(), Ok);
        Device->SetVertexShader(ScreenFvf);
        Device->SetStreamSource(0, Vertices, sizeof(ScreenVertex));
        ClearTo(Background);
    }

    VertexBufferPtr Vertices;
    IndexBufferPtr Indices;
};

TEST_F(GlBufferTest, IndexedDrawAddsTheBaseVertexToEveryIndex) {
    // Base vertex 4 turns indices 0..3 into vertices 4..7, so the green square draws and the red
    // one does not.
    Device->SetIndices(Indices, 4);
    // As the calls here use them, the third argument is the first index to read and the fourth is
    // the number of triangles.
    ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Ok);
    Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFF00FF00), 40 * 40);
    EXPECT_EQ(picture.Count(0xFFFF0000), 0);

    // From the fourth index: only the second triangle of the red square.
    Device->SetIndices(Indices, 0);
    ClearTo(Background);
    // Starting at index 3, one triangle reads indices 2, 1 and 3, which are the corners (10,50),
    // (50,10) and (50,50); so (45,45) lies inside it and (15,15) does not.
    ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 3, 1), Ok);
    picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(45, 45), 0xFFFF0000));
    EXPECT_TRUE(PixelNear(picture.At(15, 15), Background));
}

TEST_F(GlBufferTest, DrawPrimitiveStartsAtTheGivenVertex) {
    // A two-triangle strip from vertex 4 uses vertices 4..7, which form the green square.
    ASSERT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 2), Ok);
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFF00FF00), 40 * 40);
    EXPECT_EQ(picture.Count(0xFFFF0000), 0);
}

TEST_F(GlBufferTest, UnlockUploadsTheChangedRangeAndLockReadsItBack) {
    uint8_t* data = nullptr;
    // Recolour the red square blue through a lock of its four vertices only.
    ASSERT_EQ(Vertices->Lock(0, 4 * sizeof(ScreenVertex), data, 0), Ok);
    for (int i = 0; i < 4; ++i) reinterpret_cast<ScreenVertex*>(data)[i].Diffuse = 0xFF0000FF;
    ASSERT_EQ(Vertices->Unlock(), Ok);
    // Each draw is a strip of two triangles, one from vertex 0 and one from vertex 4, so the
    // counts prove the upload changed the first range and left the second alone.
    ASSERT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Ok);
    ASSERT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 2), Ok);
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFF0000FF), 40 * 40);
    EXPECT_EQ(picture.Count(0xFF00FF00), 40 * 40);

    // Write-only buffers still read back through their memory copy.
    ASSERT_EQ(Vertices->Lock(4 * sizeof(ScreenVertex), 0, data, LOCK_READONLY), Ok);
    EXPECT_EQ(reinterpret_cast<const ScreenVertex*>(data)->X, 70.0f);
    ASSERT_EQ(Vertices->Unlock(), Ok);
    // A second Unlock with no Lock open fails.
    EXPECT_EQ(Vertices->Unlock(), err::InvalidCall);
    // Nine vertices are more than the eight the buffer holds.
    EXPECT_EQ(Vertices->Lock(0, 9 * sizeof(ScreenVertex), data, 0), err::InvalidCall);
    EXPECT_EQ(Vertices->Lock(8 * sizeof(ScreenVertex), 0, data, 0), err::InvalidCall)
        << "a lock starting at the end, as on the recording device";
    // The description keeps the size and format given at creation.
    EXPECT_EQ(Vertices->GetDesc().Size, 8 * sizeof(ScreenVertex));
    EXPECT_EQ(Vertices->GetDesc().Fvf, ScreenFvf);
}

// Each buffer keeps its own vertex layout and index buffer: draws that switch
// between buffers, strides, formats and index buffers each read their own.
TEST_F(GlBufferTest, DrawsSwitchingBuffersFormatsAndIndicesEachReadTheirOwn) {
    // A second buffer: the same squares one row lower, in blue, with one
    // spare float per vertex (a wider stride).
    struct WideVertex {
        // The Spare field widens the stride past ScreenVertex, so a draw that kept the old stride
        // would read vertices from the wrong places.
        ScreenVertex V;
        float Spare;
    };
    VertexBufferPtr wide;
    ASSERT_EQ(
        Device->CreateVertexBuffer(8 * sizeof(WideVertex), USAGE_WRITEONLY, ScreenFvf, Pool::Managed, wide),
        Ok);
    uint8_t* data = nullptr;
    // This reads back the original eight vertices to build the lower copies; moving them 45 rows
    // down puts them at rows 55..95, clear of the upper squares.
    ASSERT_EQ(Vertices->Lock(0, 0, data, LOCK_READONLY), Ok);
    WideVertex w[8];
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&w[i].V, data + i * sizeof(ScreenVertex), sizeof(ScreenVertex));
        w[i].V.Y += 45;
        w[i].V.Diffuse = 0xFF0000FF;
        w[i].Spare = -1;
    }
    ASSERT_EQ(Vertices->Unlock(), Ok);
    ASSERT_EQ(wide->Lock(0, 0, data, 0), Ok);
    std::memcpy(data, w, sizeof w);
    ASSERT_EQ(wide->Unlock(), Ok);
    IndexBufferPtr second; // the right-hand square's indices
    ASSERT_EQ(Device->CreateIndexBuffer(6 * sizeof(uint16_t), USAGE_WRITEONLY, Format::Index16, Pool::Managed,
                                        second),
              Ok);
    // These indices already point at vertices 4..7, so draws from this buffer use base 0 and give
    // 8 as the vertex count.
    const uint16_t right[6] = {4, 5, 6, 6, 5, 7};
    ASSERT_EQ(second->Lock(0, 0, data, 0), Ok);
    std::memcpy(data, right, sizeof right);
    ASSERT_EQ(second->Unlock(), Ok);

    // There are two rounds, and the second draws from a buffer created after the first one was
    // freed.
    for (int round = 0; round < 2; ++round) {
        ClearTo(Background);
        Device->SetStreamSource(0, Vertices, sizeof(ScreenVertex));
        Device->SetIndices(Indices, 0);
        ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Ok); // red, left
        // Same index buffer, but the stream now has the wide stride, so the left square appears
        // lower and in blue.
        Device->SetStreamSource(0, wide, sizeof(WideVertex));
        ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2),
                  Ok); // blue, left, lower
        Device->SetIndices(second, 0);
        ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 8, 0, 2),
                  Ok); // blue, right, lower
        Device->SetStreamSource(0, Vertices, sizeof(ScreenVertex));
        ASSERT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 8, 0, 2), Ok); // green, right
        const Picture picture = Read();
        // No two squares overlap, so each colour count is exact: one red, one green and two blue
        // squares.
        EXPECT_EQ(picture.Count(0xFFFF0000), 40 * 40);
        EXPECT_EQ(picture.Count(0xFF00FF00), 40 * 40);
        EXPECT_EQ(picture.Count(0xFF0000FF), 2 * 40 * 40);
        // A buffer freed and another made in its place draws its own vertices.
        wide.reset();
        ASSERT_EQ(Device->CreateVertexBuffer(8 * sizeof(WideVertex), USAGE_WRITEONLY, ScreenFvf,
                                             Pool::Managed, wide),
                  Ok);
        ASSERT_EQ(wide->Lock(0, 0, data, 0), Ok);
        std::memcpy(data, w, sizeof w);
        ASSERT_EQ(wide->Unlock(), Ok);
    }
}

// A discarding lock sends only its range: what it wrote draws, and later
// plain locks of other ranges draw theirs.
TEST_F(GlBufferTest, ADiscardingLockDrawsWhatItWrote) {
    uint8_t* data = nullptr;
    // A discarding lock covers only vertices 4..7 and changes only their Diffuse; the positions
    // still draw where they were, as the yellow count of 40*40 shows.
    ASSERT_EQ(Vertices->Lock(4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), data, LOCK_DISCARD), Ok);
    for (int i = 0; i < 4; ++i) reinterpret_cast<ScreenVertex*>(data)[i].Diffuse = 0xFFFFFF00;
    ASSERT_EQ(Vertices->Unlock(), Ok);
    // A plain lock of the other range afterwards must not undo the discarding write.
    ASSERT_EQ(Vertices->Lock(0, 4 * sizeof(ScreenVertex), data, 0), Ok);
    for (int i = 0; i < 4; ++i) reinterpret_cast<ScreenVertex*>(data)[i].Diffuse = 0xFF00FFFF;
    ASSERT_EQ(Vertices->Unlock(), Ok);
    ASSERT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 2), Ok);
    ASSERT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Ok);
    const Picture picture = Read();
    EXPECT_EQ(picture.Count(0xFFFFFF00), 40 * 40);
    EXPECT_EQ(picture.Count(0xFF00FFFF), 40 * 40);
}

TEST_F(GlBufferTest, CallsReachingPastTheBuffersFail) {
    Device->SetIndices(Indices, 0);
    // Three list triangles need nine vertices, but the buffer holds eight.
    EXPECT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleList, 0, 3), err::InvalidCall);
    // One strip triangle starting at vertex 7 needs vertices 7..9.
    EXPECT_EQ(Device->DrawPrimitive(PrimitiveType::TriangleStrip, 7, 1), err::InvalidCall);
    // One triangle starting at index 4 needs indices 4..6, past the six stored.
    EXPECT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 4, 1), err::InvalidCall);
    Device->SetIndices(Indices, 5); // index 3 + 5 is past the eighth vertex
    EXPECT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), err::InvalidCall);
    Device->SetIndices(nullptr, 0);
    // With no index buffer set, an indexed draw is refused.
    EXPECT_EQ(Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), err::InvalidCall);
    EXPECT_EQ(Device->DrawPrimitive(static_cast<PrimitiveType>(99), 0, 1), err::InvalidCall);
    EXPECT_EQ(Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, nullptr, sizeof(ScreenVertex)),
              err::InvalidCall);
    const ScreenVertex v[3] = {};
    // A stride of 8 bytes is smaller than one ScreenVertex.
    EXPECT_EQ(Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, 8),
              err::InvalidCall); // stride too small
    // A count of zero primitives succeeds and draws nothing, even though every vertex is zero.
    EXPECT_EQ(Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 0, v, sizeof(ScreenVertex)), Ok);

    VertexBufferPtr empty;
    // Buffers of size zero are refused, and an index buffer must take an index format rather than
    // a colour format.
    EXPECT_EQ(Device->CreateVertexBuffer(0, 0, ScreenFvf, Pool::Managed, empty), err::InvalidCall);
    IndexBufferPtr emptyIndices;
    EXPECT_EQ(Device->CreateIndexBuffer(0, 0, Format::Index16, Pool::Managed, emptyIndices),
              err::InvalidCall);
    EXPECT_EQ(Device->CreateIndexBuffer(16, 0, Format::A8R8G8B8, Pool::Managed, emptyIndices),
              err::InvalidCall);
    EXPECT_EQ(Read().Count(Background), int(Width * Height)); // nothing was drawn
}

// Count goes to DrawPrimitiveUP as the primitive count, not the vertex count.
struct PrimitiveCase {
    PrimitiveType Type;
    uint32_t Count;
    int Lit; // pixels the primitives cover
};

// Maps a type to its name for the test suffix and the printout; any value outside the switch gives
// "Other".
const char* PrimitiveName(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList:
        return "PointList";
    case PrimitiveType::LineList:
        return "LineList";
    case PrimitiveType::LineStrip:
        return "LineStrip";
    case PrimitiveType::TriangleList:
        return "TriangleList";
    case PrimitiveType::TriangleStrip:
        return "TriangleStrip";
    case PrimitiveType::TriangleFan:
        return "TriangleFan";
    }
    return "Other";
}

void PrintTo(const PrimitiveCase& c, std::ostream* os) {
    *os << c.Count << " of " << PrimitiveName(c.Type);
}

class GlPrimitiveTest : public GlDeviceTest, public ::testing::WithParamInterface<PrimitiveCase> {};

// Four vertices around the square [10, 50] x [10, 50] through pixel centres.
TEST_P(GlPrimitiveTest, PrimitiveCountsAreDirect3DsPerType) {
    const PrimitiveCase c = GetParam();
    // The corners come in order: top-left, top-right, bottom-right, bottom-left.
    const ScreenVertex v[4] = {{10.5f, 10.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {50.5f, 10.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {50.5f, 50.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {10.5f, 50.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    Device->SetVertexShader(ScreenFvf);
    ClearTo(Background);
    ASSERT_EQ(Device->DrawPrimitiveUP(c.Type, c.Count, v, sizeof(ScreenVertex)), Ok);
    // The tolerance grows with coverage, from 2 for the four points to 2 + 1600/40 = 42 for the
    // fan.
    EXPECT_NEAR(Read().Count(0xFFFFFFFF), c.Lit, 2 + c.Lit / 40); // diagonals may take a pixel more or less
}

// Four points light 4 pixels; two lines, v0-v1 and v2-v3, light 40 each; a three-line strip draws
// three sides; triangle v0,v1,v2 lights half of 1600 plus its diagonal, about 820; two fan
// triangles fill all 40*40.
INSTANTIATE_TEST_SUITE_P(Types, GlPrimitiveTest,
                         ::testing::Values(PrimitiveCase{PrimitiveType::PointList, 4, 4},
                                           PrimitiveCase{PrimitiveType::LineList, 2, 80},   // top and bottom
                                           PrimitiveCase{PrimitiveType::LineStrip, 3, 120}, // three sides
                                           PrimitiveCase{PrimitiveType::TriangleList, 1, 820},
                                           PrimitiveCase{PrimitiveType::TriangleFan, 2, 1600}),
                         [](const ::testing::TestParamInfo<PrimitiveCase>& test) {
                             return std::string(PrimitiveName(test.param.Type));
                         });

} // namespace
} // namespace render_test
