// .x models: the file's coordinates, winding and texture coordinates as they
// stand, frames flattened, one subset per material, text and binary files, and
// bad files refused without a crash.
#include "platform/gfx/mesh.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/test_support.h"
#include "tools/contentgen/models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace gfx;
using ::testing::ElementsAre;
using testing_support::Fixture;
using testing_support::ReadFile;
using testing_support::TempDir;

// Eight floats in the order the device's vertex buffers hold them: position, normal, then one
// texture coordinate pair. Draw refuses a stream whose stride is not sizeof(Vertex), 32 bytes, and
// several checks walk a Vertex as eight floats starting at X.
struct Vertex {
    float X, Y, Z, Nx, Ny, Nz, U, V;
};

// "%.17g" prints enough significant digits that the text reads back as the same double, so a
// digest printed on failure can be pasted into the expectation table unchanged.
std::string Printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Everything one load hands back. R starts as err::Fail, so a Loaded that no loader filled reads
// as a failure. After a successful load, Adjacency holds three entries per face, as the
// damaged-file test checks.
struct Loaded {
    Result R = err::Fail;
    MeshPtr Model;
    std::vector<uint32_t> Adjacency;
    std::vector<XMaterial> Materials;
};

// The triangles of one subset as the device draws them, corners in order.
struct Drawn {
    // The whole bound vertex buffer, not just this subset's vertices, so the subset's indices can
    // look up corners directly.
    std::vector<Vertex> Vertices;
    std::vector<uint16_t> Indices; // the subset's, three per face
};

// Fixture around a recording device that logs every call. Load reads a file from disk, Read reads
// bytes from memory, and Draw replays one subset through the device and reads back what was drawn.
class MeshTest : public ::testing::Test {
public:
    // gtest builds a new fixture for each test, so call logs and bound buffers never carry over
    // from one test to the next.
    RecordingDevicePtr Device = CreateRecordingDevice(PresentParameters{64, 64});

    Loaded Load(const std::string& path) {
        Loaded out;
        out.R = LoadMeshFromX(path, 0, *Device, out.Adjacency, out.Materials, out.Model);
        return out;
    }

    // A file's content read from memory; why says what was refused.
    Loaded Read(const std::string& bytes, std::string* why = nullptr) {
        Loaded out;
        out.R = LoadMeshFromXInMemory(bytes.data(), bytes.size(), 0, *Device, out.Adjacency, out.Materials,
                                      out.Model, why);
        return out;
    }

    // The log is cleared after BeginScene, so CallsOf sees only this subset's calls. On any
    // mismatch Draw records a failure and returns an empty Drawn, which the callers' size
    // assertions then stop on.
    Drawn Draw(Mesh& mesh, uint32_t subset) {
        Device->BeginScene();
        Device->ClearLog();
        EXPECT_EQ(mesh.DrawSubset(subset), Ok);
        Device->EndScene();
        Drawn out;
        uint32_t stride = 0;
        VertexBufferPtr vb = Device->BoundStream(0, &stride);
        IndexBufferPtr ib = Device->BoundIndices();
        // The stride check guards the memcpy into Vertex below: with any other layout the copied
        // floats would not line up with X through V.
        if (!vb || !ib || stride != sizeof(Vertex)) {
            ADD_FAILURE() << "no buffers bound";
            return out;
        }
        const auto draws = Device->CallsOf(CallKind::DrawIndexedPrimitive);
        if (draws.size() != 1) {
            ADD_FAILURE() << "expected one draw";
            return out;
        }
        uint8_t* data = nullptr;
        // The copy length comes from GetDesc().Size, so the read never passes the end of the
        // buffer; any bytes past the last whole Vertex are dropped.
        vb->Lock(0, 0, data, LOCK_READONLY);
        out.Vertices.resize(vb->GetDesc().Size / sizeof(Vertex));
        std::memcpy(out.Vertices.data(), data, out.Vertices.size() * sizeof(Vertex));
        vb->Unlock();
        // Args[3] and Args[4] are the start index and face count, as in the recorded
        // "DrawIndexedPrimitive(TriangleList, 0, 4, 3, 1)". For subset 1 of the quad that is start
        // 3 and one face, so the lock reads 6 bytes from byte offset 6: two bytes per 16-bit
        // index, three indices per face.
        const uint32_t start = draws[0].Args[3], faces = draws[0].Args[4];
        ib->Lock(start * 2, faces * 6, data, LOCK_READONLY);
        out.Indices.resize(faces * 3);
        std::memcpy(out.Indices.data(), data, faces * 6);
        ib->Unlock();
        return out;
    }
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so a transformed corner such as 10 + 0
// still matches exactly written values.
void ExpectCorner(const Vertex& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.X, x);
    EXPECT_FLOAT_EQ(v.Y, y);
    EXPECT_FLOAT_EQ(v.Z, z);
}

// The quad fixture: two triangles wound clockwise seen from -z (Direct3D's
// front faces for a camera there), one per material, moved by its frame to
// (10, 20, 30).
void ExpectQuad(MeshTest& test, const Loaded& quad) {
    // Shared by the text and binary tests, so both forms must give the same quad. An ASSERT here
    // returns only from ExpectQuad: the calling test still fails, but its remaining lines run.
    ASSERT_EQ(quad.R, Ok);
    ASSERT_TRUE(quad.Model);
    EXPECT_EQ(quad.Model->GetFVF(), 0x112u);
    EXPECT_EQ(quad.Model->GetNumFaces(), 2u);
    EXPECT_EQ(quad.Model->GetNumVertices(), 4u);
    ASSERT_EQ(quad.Model->GetSubsetCount(), 2u);
    ASSERT_EQ(quad.Materials.size(), 2u);

    // Traced through BinaryQuad: face 0 names corners 0, 2, 1, which are (0,0,0), (1,2,0),
    // (1,0,0). The frame adds (10, 20, 30), giving the three corners below in the order the file
    // wrote them.
    const Drawn red = test.Draw(*quad.Model, 0);
    ASSERT_EQ(red.Indices.size(), 3u);
    const Vertex& a = red.Vertices[red.Indices[0]];
    const Vertex& b = red.Vertices[red.Indices[1]];
    const Vertex& c = red.Vertices[red.Indices[2]];
    ExpectCorner(a, 10, 20, 30);
    ExpectCorner(b, 11, 22, 30);
    ExpectCorner(c, 11, 20, 30);
    // Corner 0 carries texture coordinate (0, 1) and corner 2 carries (1, 0), both unchanged from
    // the file.
    EXPECT_FLOAT_EQ(a.V, 1.0f) << "v = 1 is the bottom of the texture, as written";
    EXPECT_FLOAT_EQ(b.U, 1.0f);
    EXPECT_FLOAT_EQ(b.V, 0.0f);
    EXPECT_FLOAT_EQ(a.Nz, -1.0f);

    // Face 1 names corners 0, 3, 2. Corner 3 is (0,2,0), with texture coordinate (0, 0.25).
    const Drawn green = test.Draw(*quad.Model, 1);
    ASSERT_EQ(green.Indices.size(), 3u);
    ExpectCorner(green.Vertices[green.Indices[0]], 10, 20, 30);
    ExpectCorner(green.Vertices[green.Indices[1]], 10, 22, 30);
    ExpectCorner(green.Vertices[green.Indices[2]], 11, 22, 30);
    EXPECT_FLOAT_EQ(green.Vertices[green.Indices[1]].V, 0.25f);

    // The material's floats are read in this order: diffuse r, g, b, a, then power, specular rgb
    // and emissive rgb. RedMat's {1,0,0,1, 10, 0.5,0.5,0.5, 0,0,0.25} gives the diffuse, power,
    // specular and emissive values checked below.
    const XMaterial& redMaterial = quad.Materials[0];
    EXPECT_EQ(redMaterial.MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(redMaterial.MatD3D.Diffuse.a, 1.0f);
    EXPECT_EQ(redMaterial.MatD3D.Ambient.r, 0.0f) << "the file has no ambient colour";
    EXPECT_EQ(redMaterial.MatD3D.Specular.g, 0.5f);
    EXPECT_EQ(redMaterial.MatD3D.Emissive.b, 0.25f);
    EXPECT_EQ(redMaterial.MatD3D.Power, 10.0f);
    EXPECT_TRUE(redMaterial.HasTexture);
    EXPECT_EQ(redMaterial.TextureFilename, "red.bmp");
    const XMaterial& greenMaterial = quad.Materials[1];
    EXPECT_EQ(greenMaterial.MatD3D.Diffuse.g, 1.0f);
    EXPECT_EQ(greenMaterial.MatD3D.Diffuse.a, 0.5f);
    EXPECT_EQ(greenMaterial.MatD3D.Power, 5.0f);
    EXPECT_FALSE(greenMaterial.HasTexture);
    EXPECT_EQ(greenMaterial.TextureFilename, "");

    // The two faces share the edge from (10, 20) to (11, 22): the first edge of
    // the first face and the third edge of the second.
    EXPECT_THAT(quad.Adjacency, ElementsAre(1u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u));
}

TEST_F(MeshTest, LoadsATextFileAsWritten) {
    const Loaded quad = Load(Fixture("good/meshes/quad_two_materials.x"));
    ExpectQuad(*this, quad);
}

// Checks the exact device calls one DrawSubset makes, in order, after a fresh log.
TEST_F(MeshTest, DrawSubsetSetsItsBuffersAndDrawsItsFaces) {
    const Loaded quad = Load(Fixture("good/meshes/quad_two_materials.x"));
    ASSERT_EQ(quad.R, Ok);
    Device->BeginScene();
    Device->ClearLog();
    ASSERT_EQ(quad.Model->DrawSubset(1), Ok);
    // Subset 2 is past the quad's two subsets. The call count of four below shows that this
    // refused call logs nothing on the device.
    EXPECT_EQ(quad.Model->DrawSubset(2), err::InvalidCall);
    const std::vector<std::string> calls = Device->CallStrings();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "SetVertexShader(0x112)");
    EXPECT_THAT(calls[1], ::testing::MatchesRegex("SetStreamSource\\(0, #[0-9]+, stride 32\\)"));
    EXPECT_THAT(calls[2], ::testing::MatchesRegex("SetIndices\\(#[0-9]+, 0\\)"));
    // Subset 1 draws from start index 3, one triangle, right after subset 0's three indices; the 0
    // and 4 span all four vertices.
    EXPECT_EQ(calls[3], "DrawIndexedPrimitive(TriangleList, 0, 4, 3, 1)");
}

TEST_F(MeshTest, FlattensNestedFramesParentLast) {
    const Loaded tri = Load(Fixture("good/meshes/nested_frames.x"));
    ASSERT_EQ(tri.R, Ok);
    const Drawn d = Draw(*tri.Model, 0);
    ASSERT_EQ(d.Indices.size(), 3u);
    // (1, 0, 0) moved to z = 5, turned to (0, 1, 5), moved by (1, 2, 3).
    ExpectCorner(d.Vertices[d.Indices[0]], 1, 3, 8);
    ExpectCorner(d.Vertices[d.Indices[1]], 0, 2, 8);
    ExpectCorner(d.Vertices[d.Indices[2]], 1, 2, 9);
}

// Both meshes fall into subset 0, so one draw carries all six corners. Their order is not checked,
// only that one triangle stays where it was written and the other sits at x 100 to 101, z 5.
TEST_F(MeshTest, MeshOutsideFramesKeepsItsPlaceBesideAFramedOne) {
    const Loaded both = Load(Fixture("good/meshes/outside_and_inside_frame.x"));
    ASSERT_EQ(both.R, Ok);
    ASSERT_EQ(both.Model->GetNumFaces(), 2u);
    const Drawn d = Draw(*both.Model, 0);
    ASSERT_EQ(d.Indices.size(), 6u);
    std::vector<std::vector<float>> corners;
    for (uint16_t i : d.Indices) corners.push_back({d.Vertices[i].X, d.Vertices[i].Y, d.Vertices[i].Z});
    EXPECT_THAT(corners, ::testing::UnorderedElementsAre(
                             std::vector<float>{0, 0, 0}, std::vector<float>{1, 0, 0},
                             std::vector<float>{0, 1, 0}, std::vector<float>{100, 0, 5},
                             std::vector<float>{101, 0, 5}, std::vector<float>{100, 1, 5}));
}

// A four-corner face becomes two triangles that share its first corner. Corners (-1,-1), (-1,1),
// (1,1), (1,-1) give (0,1,2) and (0,2,3), which are the six expected corners. Every normal and U
// is expected to be zero, and the one material has no texture.
TEST_F(MeshTest, SplitsPolygonsIntoFansAndFillsWhatTheFileLacks) {
    const Loaded square = Load(Fixture("good/meshes/polygon.x"));
    ASSERT_EQ(square.R, Ok);
    EXPECT_EQ(square.Model->GetNumFaces(), 2u);
    ASSERT_EQ(square.Materials.size(), 1u);
    EXPECT_FALSE(square.Materials[0].HasTexture);
    const Drawn d = Draw(*square.Model, 0);
    ASSERT_EQ(d.Indices.size(), 6u);
    const float expected[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 6; ++i) {
        const Vertex& v = d.Vertices[d.Indices[i]];
        EXPECT_EQ(v.X, expected[i][0]) << "corner " << i;
        EXPECT_EQ(v.Y, expected[i][1]) << "corner " << i;
        EXPECT_EQ(v.Nx, 0.0f);
        EXPECT_EQ(v.Ny, 0.0f);
        EXPECT_EQ(v.Nz, 0.0f);
        EXPECT_EQ(v.U, 0.0f);
    }
}

// The binary form of the quad fixture, token by token.
class BinaryX {
public:
    // Each token is a little-endian 16-bit word, and counts and values follow as 32-bit words, low
    // half first. The 16-byte header sets version 0303, binary form and a float size of 32; the
    // damaged-file test starts flipping bytes after it.
    BinaryX() { Out = "xof 0303bin 0032"; }
    // Name token: word 1, a 32-bit length, then the bytes with no terminator.
    BinaryX& Name(const std::string& name) {
        Word(1);
        DWord(static_cast<uint32_t>(name.size()));
        Out += name;
        return *this;
    }
    // One token word each. Opens and Closes must pair up like braces in a text file, or the reader
    // finds an object cut short.
    BinaryX& Open() { return Word(0x0a); }
    BinaryX& Close() { return Word(0x0b); }
    BinaryX& Ints(std::initializer_list<uint32_t> values) { return Ints(std::vector<uint32_t>(values)); }
    // Integer list: word 6, the count, then each value. The count is written exactly as given, so
    // a test can build a list that means anything it needs.
    BinaryX& Ints(const std::vector<uint32_t>& values) {
        Word(6);
        DWord(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) DWord(v);
        return *this;
    }
    BinaryX& Floats(std::initializer_list<float> values) { return Floats(std::vector<float>(values)); }
    // memcpy copies the float's bit pattern into a uint32_t without breaking aliasing rules, so
    // each value goes into the file as its raw single-precision bits, low byte first.
    BinaryX& Floats(const std::vector<float>& values) {
        Word(7);
        DWord(static_cast<uint32_t>(values.size()));
        for (float f : values) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            DWord(u);
        }
        return *this;
    }
    // String: word 2, its length, its bytes, then one more token word, 0x14, after the text.
    BinaryX& String(const std::string& text) {
        Word(2);
        DWord(static_cast<uint32_t>(text.size()));
        Out += text;
        return Word(0x14);
    }
    const std::string& Bytes() const { return Out; }

private:
    std::string Out;
    // Writes the low byte, then v >> 8 narrowed to a char, so only the low 16 bits count. DWord
    // always passes halves below 0x10000.
    BinaryX& Word(uint32_t v) {
        Out += static_cast<char>(v & 0xFF);
        Out += static_cast<char>(v >> 8);
        return *this;
    }
    void DWord(uint32_t v) {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
};

// RedMat is written at top level and reached from the material list by reference, while GreenMat
// is written inside the list. The binary form therefore covers both ways a list gets its
// materials.
std::string BinaryQuad() {
    BinaryX x;
    x.Name("Material").Name("RedMat").Open().Floats({1, 0, 0, 1, 10, 0.5f, 0.5f, 0.5f, 0, 0, 0.25f});
    x.Name("TextureFilename").Open().String("red.bmp").Close().Close();
    x.Name("Frame").Name("Root").Open();
    x.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}).Close();
    x.Name("Mesh").Name("Quad").Open();
    // Vertex count 4, twelve floats for four corners, then two faces of three corners each: 0,2,1
    // and 0,3,2.
    x.Ints({4}).Floats({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}).Ints({2, 3, 0, 2, 1, 3, 0, 3, 2});
    // One normal, (0,0,-1), and two normal faces that point every corner at it. This is why
    // ExpectQuad finds Nz = -1.
    x.Name("MeshNormals").Open().Ints({1}).Floats({0, 0, -1}).Ints({2, 3, 0, 0, 0, 3, 0, 0, 0}).Close();
    x.Name("MeshTextureCoords").Open().Ints({4}).Floats({0, 1, 1, 1, 1, 0, 0, 0.25f}).Close();
    // {2, 2, 0, 1}: two materials and two face indices, with face 0 using material 0 and face 1
    // using material 1. The first list entry is a braced reference to RedMat.
    x.Name("MeshMaterialList").Open().Ints({2, 2, 0, 1}).Open().Name("RedMat").Close();
    x.Name("Material").Name("GreenMat").Open().Floats({0, 1, 0, 0.5f, 5, 0, 0, 0, 0, 0, 0}).Close();
    x.Close(); // material list
    x.Close(); // mesh
    x.Close(); // frame
    return x.Bytes();
}

// Writing to a temporary file sends the binary bytes through the same disk path the text fixture
// uses.
TEST_F(MeshTest, LoadsTheSameModelFromABinaryFile) {
    TempDir dir;
    const Loaded quad = Load(dir.Write("quad.x", BinaryQuad()));
    ExpectQuad(*this, quad);
}

// Each bad file must fail and leave the mesh, materials and adjacency empty, so a caller never
// holds half a model.
TEST_F(MeshTest, RefusesBadFilesAndLeavesNoMesh) {
    const char* files[] = {"empty.x",
                           "truncated.x",
                           "index_past_vertices.x",
                           "normal_index_past_normals.x",
                           "huge_count.x",
                           "skinned.x",
                           "garbage.x",
                           "no_header.x"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Loaded bad = Load(Fixture(std::string("bad/meshes/") + file));
        EXPECT_TRUE(Failed(bad.R));
        EXPECT_FALSE(bad.Model);
        EXPECT_TRUE(bad.Materials.empty());
        EXPECT_TRUE(bad.Adjacency.empty());
    }
    // A missing file and a directory both give NotFound, kept apart from the InvalidData of a file
    // that was read.
    EXPECT_EQ(Load(Fixture("bad/meshes/missing.x")).R, err::NotFound);
    EXPECT_EQ(Load(Fixture("bad/meshes")).R, err::NotFound);
}

// 5000 frames are opened and none is closed, far past the 64 levels
// NestsFramesAsDeepAsTheLimitAndNoDeeper allows. The load must fail.
TEST_F(MeshTest, RefusesFramesNestedBeyondReason) {
    std::string text = "xof 0303txt 0032\n";
    for (int i = 0; i < 5000; ++i) text += "Frame {\n";
    TempDir dir;
    const Loaded deep = Load(dir.Write("deep.x", text));
    EXPECT_TRUE(Failed(deep.R));
}

// Every cut of the binary file, and every byte of it turned over, loads or
// fails cleanly; no cut loads. (Each case gets a file of its own: rewriting one
// file makes the file system flush it every time.)
TEST_F(MeshTest, SurvivesCutAndDamagedBinaryFiles) {
    const std::string whole = BinaryQuad();
    TempDir dir;
    // Lengths 0 to size−1 cover every proper prefix, from the empty file through the bare header.
    // Not one of them may load.
    for (size_t length = 0; length < whole.size(); ++length) {
        const Loaded cut = Load(dir.Write("cut" + std::to_string(length) + ".x", whole.substr(0, length)));
        EXPECT_TRUE(Failed(cut.R)) << "cut to " << length << " bytes";
    }
    // Starting at 16 leaves the header whole, and XOR 0xFF flips all eight bits of one byte. A
    // damaged file may still load, but then its materials must match its subsets and its adjacency
    // must hold three entries per face.
    for (size_t i = 16; i < whole.size(); ++i) {
        std::string damaged = whole;
        damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
        const Loaded d = Load(dir.Write("damaged" + std::to_string(i) + ".x", damaged));
        if (Succeeded(d.R)) {
            ASSERT_TRUE(d.Model);
            EXPECT_EQ(d.Materials.size(), d.Model->GetSubsetCount());
            EXPECT_EQ(d.Adjacency.size(), d.Model->GetNumFaces() * 3);
        }
    }
}

TEST_F(MeshTest, SurvivesEveryCutOfTheTextFile) {
    const std::string whole = ReadFile(Fixture("good/meshes/quad_two_materials.x"));
    // A cut that keeps the final '}' loses only trailing bytes and may still load. Every cut up to
    // and including lastBrace drops that brace and must fail.
    const size_t lastBrace = whole.rfind('}');
    TempDir dir;
    for (size_t length = 0; length < whole.size(); ++length) {
        const Loaded cut = Load(dir.Write("cut" + std::to_string(length) + ".x", whole.substr(0, length)));
        if (length <= lastBrace) {
            EXPECT_TRUE(Failed(cut.R)) << "cut to " << length << " bytes";
        }
    }
}

// The default content's models, written by the content generator as text,
// as binary and as binary with doubles, read back alike and as built: every
// face in place, one subset per material of each part, the texture names.
TEST_F(MeshTest, ContentModelsReadBackAsWrittenInEveryForm) {
    // The car goes after the object models, the same order the digest table below relies on.
    std::vector<contentgen::TNamedModel> models = contentgen::MakeObjectModels();
    models.push_back({"car.x", contentgen::MakeToyCar()});
    for (const contentgen::TNamedModel& m : models) {
        SCOPED_TRACE(m.FileName);
        // Expected counts come from the generator's own parts. Distinct materials are counted per
        // part, so a material used by two parts counts twice: one subset per material of each
        // part.
        size_t faces = 0, subsets = 0;
        std::set<std::string> textures;
        for (const contentgen::TXPart& part : m.Model.Parts()) {
            faces += part.Faces.size();
            const std::set<uint32_t> used(part.FaceMaterials.begin(), part.FaceMaterials.end());
            subsets += used.size();
            // Only materials some face uses contribute their textures, since an unused material
            // has no subset.
            for (uint32_t material : used)
                if (!m.Model.Materials()[material].Texture.empty())
                    textures.insert(m.Model.Materials()[material].Texture);
        }
        const Loaded text = Read(m.Model.Text());
        ASSERT_EQ(text.R, Ok);
        EXPECT_EQ(text.Model->GetNumFaces(), faces);
        ASSERT_EQ(text.Model->GetSubsetCount(), subsets);
        std::set<std::string> loadedTextures;
        for (const XMaterial& material : text.Materials)
            if (material.HasTexture) loadedTextures.insert(material.TextureFilename);
        EXPECT_EQ(loadedTextures, textures);

        // Each binary form is compared with the text load, not with the generator, so both must
        // agree with what the text gave.
        for (const bool doubles : {false, true}) {
            SCOPED_TRACE(doubles ? "binary, doubles" : "binary");
            const Loaded binary = Read(m.Model.Binary(doubles));
            ASSERT_EQ(binary.R, Ok);
            ASSERT_EQ(binary.Model->GetSubsetCount(), subsets);
            ASSERT_EQ(binary.Materials.size(), text.Materials.size());
            // Subsets are paired by position, so the text and binary loads must order their
            // materials the same way.
            for (uint32_t s = 0; s < subsets; ++s) {
                const XMaterial &a = text.Materials[s], &b = binary.Materials[s];
                EXPECT_NEAR(a.MatD3D.Diffuse.r, b.MatD3D.Diffuse.r, 1e-6);
                EXPECT_NEAR(a.MatD3D.Specular.g, b.MatD3D.Specular.g, 1e-6);
                EXPECT_NEAR(a.MatD3D.Emissive.b, b.MatD3D.Emissive.b, 1e-6);
                EXPECT_NEAR(a.MatD3D.Power, b.MatD3D.Power, 1e-5);
                EXPECT_EQ(a.TextureFilename, b.TextureFilename);
                // The same corners drawn in the same order; the text has six
                // decimals.
                const Drawn dt = Draw(*text.Model, s), db = Draw(*binary.Model, s);
                ASSERT_EQ(dt.Indices.size(), db.Indices.size());
                for (size_t i = 0; i < dt.Indices.size(); ++i) {
                    // Each Vertex is read as eight consecutive floats from X, so position, normal
                    // and texture coordinates are compared in one loop.
                    const float* vt = &dt.Vertices[dt.Indices[i]].X;
                    const float* vb = &db.Vertices[db.Indices[i]].X;
                    for (int k = 0; k < 8; ++k)
                        ASSERT_NEAR(vt[k], vb[k], 2e-6f) << "corner " << i << " value " << k;
                }
            }
        }
    }
}

// What a loaded model draws, boiled down for comparing with an earlier load:
// the counts and a hash of everything exact (each subset's draw, the index
// buffer, the adjacency, the texture names), and for positions, normals and
// texture coordinates a weighted sum over the vertex buffer that moves when
// any value or the vertices' order changes. The sums are compared within a
// rounding tolerance, since one float in a few hundred may differ in its last
// bit between two correct loaders (the frames' transforms applied in another
// order).
struct MeshDigest {
    // Counts of the loaded mesh; all stay zero when the load gave no model.
    uint32_t Vertices = 0, Faces = 0, Subsets = 0;
    uint64_t Exact = 0;
    std::array<double, 3> Sums{}; // positions, normals, texture coordinates
};

// Draws each subset in order and hashes its draw arguments and its material's texture name and
// flag. It then hashes the adjacency and the index buffer bytes, using 64-bit FNV-1a with the
// offset basis and prime below. Vertex values go into weighted sums instead, because they are
// compared within a tolerance, not exactly.
MeshDigest DigestOf(MeshTest& test, const Loaded& loaded, std::array<double, 3>* tolerance = nullptr) {
    MeshDigest d;
    if (!loaded.Model) return d;
    Mesh& mesh = *loaded.Model;
    d.Vertices = mesh.GetNumVertices();
    d.Faces = mesh.GetNumFaces();
    d.Subsets = mesh.GetSubsetCount();
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    };
    std::vector<uint16_t> indices;
    for (uint32_t s = 0; s < d.Subsets; ++s) {
        test.Device->BeginScene();
        test.Device->ClearLog();
        mesh.DrawSubset(s);
        test.Device->EndScene();
        const auto draws = test.Device->CallsOf(CallKind::DrawIndexedPrimitive);
        // Arguments are mixed only when exactly one draw was logged. A subset that fails to draw
        // still changes the hash, because its arguments are left out.
        if (draws.size() == 1) mix(draws[0].Args.data(), sizeof draws[0].Args);
        // Materials are indexed by subset, relying on the loader keeping one material per subset.
        const XMaterial& material = loaded.Materials[s];
        mix(material.TextureFilename.data(), material.TextureFilename.size());
        mix(&material.HasTexture, 1);
    }
    mix(loaded.Adjacency.data(), loaded.Adjacency.size() * sizeof(uint32_t));
    // After the loop the device still holds the index buffer bound by the last subset drawn. With
    // no subsets nothing is bound, and the index bytes are skipped.
    IndexBufferPtr ib = test.Device->BoundIndices();
    VertexBufferPtr vb;
    mesh.GetVertexBuffer(vb);
    uint8_t* data = nullptr;
    if (ib && Succeeded(ib->Lock(0, 0, data, LOCK_READONLY))) {
        mix(data, ib->GetDesc().Size);
        ib->Unlock();
    }
    std::array<double, 3> magnitude{};
    if (vb && Succeeded(vb->Lock(0, 0, data, LOCK_READONLY))) {
        std::vector<Vertex> vertices(vb->GetDesc().Size / sizeof(Vertex));
        std::memcpy(vertices.data(), data, vertices.size() * sizeof(Vertex));
        vb->Unlock();
        for (size_t i = 0; i < vertices.size(); ++i) {
            const float* v = &vertices[i].X;
            for (int k = 0; k < 8; ++k) {
                const int group = k < 3 ? 0 : k < 6 ? 1 : 2;
                // Vertex i weighs i % 7 + 1 and value k weighs k % 3 + 1, so moving a value to
                // another vertex or slot changes the sum. For example, vertex 8's Ny (k = 4)
                // weighs 2 × 2 = 4.
                const double weight = double(i % 7 + 1) * double(k % 3 + 1);
                d.Sums[size_t(group)] += weight * v[k];
                magnitude[size_t(group)] += weight * std::fabs(v[k]);
            }
        }
    }
    d.Exact = hash;
    if (tolerance)
        for (size_t g = 0; g < 3; ++g) (*tolerance)[g] = 1e-6 * magnitude[g] + 1e-9;
    return d;
}

// The default content's models load as the assimp-based loader, which the
// game used before its own reader, loaded them: the table was taken from it.
// A change to a model in the content generator changes its digest; the
// failure prints the new one to put here once the change is meant.
TEST_F(MeshTest, BundledModelsLoadAsTheEarlierLoaderLoadedThem) {
    // Rows hold vertices, faces, subsets, the exact hash, and the sums for positions, normals and
    // texture coordinates.
    struct Expected {
        const char* File;
        MeshDigest Digest;
    };
    const Expected table[] = {
        {"pine.x",
         {230, 136, 3, 5219275453154876632ull, {16543.8051392138, 638.82205154001713, 1498.1019889488816}}},
        {"pine_small.x",
         {230, 136, 3, 5219275453154876632ull, {10442.538654014468, 583.15153080224991, 1498.1019889488816}}},
        {"rock.x",
         {168, 228, 2, 7523625963867951354ull, {1727.1112442655722, 34.790294803678989, 1352.2166679650545}}},
        {"cabin.x",
         {190, 94, 6, 9525809553301922026ull, {4767.4800573587418, -14.259546160697937, 1252.8416432142258}}},
        {"lamppost.x",
         {132,
          108,
          3,
          10687591072316206685ull,
          {6298.5117035061121, 198.66468748543411, 787.50736403465271}}},
        {"fence.x", {216, 108, 5, 2328648498588736636ull, {3004.6000278294086, 6, 1302.5067439079285}}},
        {"tyres.x",
         {360, 336, 6, 490250698359936527ull, {3169.6996322572231, 2198.7763594537973, 2142.7857110649347}}},
        {"snowbank.x",
         {184,
          160,
          3,
          6533690771803566806ull,
          {1974.9493466541171, -40.657398730516434, 1278.2571304440498}}},
        {"startarch.x", {888, 444, 5, 726863888110561496ull, {48871.954791799188, 6, 5328}}},
        {"gatepost.x",
         {88, 68, 2, 5459231284036209025ull, {1261.3246979266405, 14.434918116778135, 524.499252602458}}},
        {"car.x",
         {704,
          472,
          18,
          14258958766628681979ull,
          {6037.5006722509861, 82.701216220855713, 4212.4733123406768}}},
    };
    std::vector<contentgen::TNamedModel> models = contentgen::MakeObjectModels();
    models.push_back({"car.x", contentgen::MakeToyCar()});
    // The table must list models in the generator's order, checked by name below. A new model
    // needs its row at the matching place.
    ASSERT_EQ(models.size(), std::size(table));
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(models[i].FileName);
        ASSERT_EQ(models[i].FileName, table[i].File);
        std::array<double, 3> tolerance{};
        // Only the text form is digested; the binary forms are already tied to it by
        // ContentModelsReadBackAsWrittenInEveryForm.
        const MeshDigest got = DigestOf(*this, Read(models[i].Model.Text()), &tolerance);
        const MeshDigest& want = table[i].Digest;
        // Printed in the table's own syntax, so a failure's message can replace the row directly.
        const std::string printed = "the digest now: {" + std::to_string(got.Vertices) + ", " +
                                    std::to_string(got.Faces) + ", " + std::to_string(got.Subsets) + ", " +
                                    std::to_string(got.Exact) + "ull, {" + Printed(got.Sums[0]) + ", " +
                                    Printed(got.Sums[1]) + ", " + Printed(got.Sums[2]) + "}}";
        EXPECT_EQ(got.Vertices, want.Vertices) << printed;
        EXPECT_EQ(got.Faces, want.Faces) << printed;
        EXPECT_EQ(got.Subsets, want.Subsets) << printed;
        EXPECT_EQ(got.Exact, want.Exact) << printed;
        for (size_t g = 0; g < 3; ++g) EXPECT_NEAR(got.Sums[g], want.Sums[g], tolerance[g]) << printed;
    }
}

std::string TextX(const std::string& body) {
    return "xof 0303txt 0032\n" + body;
}

// A unit square of two triangles, with what follows its faces.
std::string Square(const std::string& name, const std::string& rest = "") {
    // Four corners and two triangles, (0,1,2) and (0,2,3). The rest string goes after the faces,
    // inside the mesh's braces.
    return "Mesh " + name + " { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;; " + rest + " }\n";
}

std::string MaterialText(const std::string& name, int power) {
    // Diffuse (1,0,0,1), the given power, and zero specular and emissive. In these cases power is
    // the only thing that tells materials apart.
    return "Material " + name + " { 1;0;0;1;; " + std::to_string(power) + "; 0;0;0;; 0;0;0;; }\n";
}

// Each subset's triangles and its material's power (the cases tell their
// materials apart by it).
std::vector<std::pair<uint32_t, float>> SubsetsOf(MeshTest& test, const Loaded& loaded) {
    std::vector<std::pair<uint32_t, float>> out;
    // A null model ends the loop at once, so a failed load gives an empty list.
    for (uint32_t s = 0; loaded.Model && s < loaded.Model->GetSubsetCount(); ++s)
        out.emplace_back(static_cast<uint32_t>(test.Draw(*loaded.Model, s).Indices.size() / 3),
                         loaded.Materials[s].MatD3D.Power);
    return out;
}

TEST_F(MeshTest, SubsetsAreMaterialsInTheOrderTheListsFirstUseThem) {
    using Subsets = std::vector<std::pair<uint32_t, float>>;
    // Each case lists subsets in order as (triangles drawn, material power). {4, 5} means two
    // squares' four triangles share one subset with the power-5 material.
    const struct {
        const char* What;
        std::string Body;
        Subsets Expected;
    } cases[] = {
        {"a named material two lists refer to is one material",
         MaterialText("Red", 5) + Square("A", "MeshMaterialList { 1; 1; 0;; {Red} }") +
             Square("B", "MeshMaterialList { 1; 1; 0;; { Red } }"),
         {{4, 5}}},
        {"materials written inside lists are each their own, even under one name",
         Square("A", "MeshMaterialList { 1; 1; 0;; " + MaterialText("Red", 5) + "}") +
             Square("B", "MeshMaterialList { 1; 1; 0;; " + MaterialText("Red", 5) + "}"),
         {{2, 5}, {2, 5}}},
        {"a reference finds a top-level material before one written inside a list",
         Square("A", "MeshMaterialList { 1; 1; 0;; " + MaterialText("Red", 5) + "}") +
             MaterialText("Red", 9) + Square("B", "MeshMaterialList { 1; 1; 0;; {Red} }"),
         {{2, 5}, {2, 9}}},
        {"a reference finds a material written inside another list",
         Square("A", "MeshMaterialList { 1; 1; 0;; " + MaterialText("Green", 5) + "}") +
             Square("B", "MeshMaterialList { 1; 1; 0;; {Green} }"),
         {{4, 5}}},
        {"of two top-level materials of one name, the first",
         MaterialText("Red", 5) + MaterialText("Red", 9) +
             Square("A", "MeshMaterialList { 1; 1; 0;; {Red} }"),
         {{2, 5}}},
        {"a reference may come before its material",
         Square("A", "MeshMaterialList { 1; 1; 0;; {Red} }") + MaterialText("Red", 5),
         {{2, 5}}},
        {"subsets follow the list, not the faces",
         MaterialText("Red", 5) + MaterialText("Blue", 7) +
             Square("A", "MeshMaterialList { 2; 2; 1, 0;; {Red} {Blue} }"),
         {{1, 5}, {1, 7}}},
        {"one index stands for every face",
         MaterialText("Red", 5) + MaterialText("Blue", 7) +
             Square("A", "MeshMaterialList { 2; 1; 1;; {Red} {Blue} }"),
         {{2, 7}}},
        {"a material no face uses has no subset",
         MaterialText("Red", 5) + MaterialText("Blue", 7) +
             Square("A", "MeshMaterialList { 2; 2; 1, 1;; {Red} {Blue} }"),
         {{2, 7}}},
        {"meshes without a list share one default material",
         Square("A") + MaterialText("Red", 5) + Square("B", "MeshMaterialList { 1; 1; 0;; {Red} }") +
             Square("C"),
         {{4, 1}, {2, 5}}},
    };
    // Each case also checks that the loader keeps exactly one material per subset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string why;
        const Loaded loaded = Read(TextX(c.Body), &why);
        ASSERT_EQ(loaded.R, Ok) << why;
        EXPECT_EQ(SubsetsOf(*this, loaded), c.Expected);
        EXPECT_EQ(loaded.Materials.size(), loaded.Model->GetSubsetCount());
    }

    // The default: mid grey, no texture, no ambient colour.
    const Loaded plain = Read(TextX(Square("A")));
    ASSERT_EQ(plain.Materials.size(), 1u);
    const Material& grey = plain.Materials[0].MatD3D;
    EXPECT_EQ(grey.Diffuse.r, 0.5f);
    EXPECT_EQ(grey.Diffuse.a, 1.0f);
    EXPECT_EQ(grey.Ambient.a, 0.0f);
    EXPECT_EQ(grey.Specular.r, 0.0f);
    EXPECT_EQ(grey.Power, 1.0f);
    EXPECT_FALSE(plain.Materials[0].HasTexture);
}

TEST_F(MeshTest, ReadsNumbersInEveryWrittenForm) {
    // "1,5" is two numbers; a point without digits after it, one before none,
    // a plus sign, exponents; "-0" reads as 0 and the undefined values some
    // writers give as 0.
    const Loaded loaded = Read(TextX("Mesh { 3; 1.;.5;+2;, 1e1;-0.0;1.#IND00;, 2.5E-1,1,5;; 1; 3;0,1,2;; }"));
    ASSERT_EQ(loaded.R, Ok);
    const Drawn d = Draw(*loaded.Model, 0);
    ASSERT_EQ(d.Indices.size(), 3u);
    // "1.;.5;+2" gives (1, 0.5, 2); "1e1;-0.0;1.#IND00" gives (10, 0, 0); and "2.5E-1,1,5" gives
    // (0.25, 1, 5), with each comma separating two numbers.
    ExpectCorner(d.Vertices[d.Indices[0]], 1, 0.5f, 2);
    ExpectCorner(d.Vertices[d.Indices[1]], 10, 0, 0);
    ExpectCorner(d.Vertices[d.Indices[2]], 0.25f, 1, 5);
    // +0.0 has every bit zero, while −0.0 has its sign bit set. EXPECT_FLOAT_EQ cannot tell them
    // apart, so the raw bits are compared.
    uint32_t bits = 0;
    std::memcpy(&bits, &d.Vertices[d.Indices[1]].Y, 4);
    EXPECT_EQ(bits, 0u) << "no negative zero";
}

TEST_F(MeshTest, TakesTheFirstTextureFileNameOfAMaterial) {
    const struct {
        std::string Children;
        bool HasTexture;
        std::string Name;
    } cases[] = {
        {R"(TextureFilename { "maps\\wood.bmp"; })", true, R"(maps\wood.bmp)"},
        {R"(TextureFilename { "a\\\b.bmp"; })", true, R"(a\b.bmp)"},
        {R"(TextureFilename { "first.bmp"; } TextureFilename { "second.bmp"; })", true, "first.bmp"},
        {R"(TextureFilename { ""; } TextureFilename { "second.bmp"; })", true, "second.bmp"},
        {R"(TextureFileName { "spelt.bmp" })", true, "spelt.bmp"},
        {R"(NormalmapFilename { "bumps.bmp"; })", false, ""},
        {R"(TextureFilename { "with { brace }.bmp"; })", true, "with { brace }.bmp"},
    };
    // Among the cases: an empty first name yields to the next one, the capital-N spelling without
    // a semicolon still counts, a normal map name is no texture, and braces inside quotes do not
    // end the object.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Children);
        const Loaded loaded = Read(TextX("Material M { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; " + c.Children + " }\n" +
                                         Square("A", "MeshMaterialList { 1; 1; 0;; {M} }")));
        ASSERT_EQ(loaded.R, Ok);
        ASSERT_EQ(loaded.Materials.size(), 1u);
        EXPECT_EQ(loaded.Materials[0].HasTexture, c.HasTexture);
        EXPECT_EQ(loaded.Materials[0].TextureFilename, c.Name);
    }
}

TEST_F(MeshTest, FramesPlaceMeshesWhereverTheirTransformStands) {
    // The transform written after the mesh still moves it; a mesh a frame
    // only refers to is drawn once, where it was written; meshes come in the
    // file's order.
    const Loaded loaded =
        Read(TextX("Mesh Shared { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                   "Frame F { { Shared } Mesh Inside { 3; 0;0;1;, 1;0;1;, 0;1;1;; 1; 3;0,1,2;; }\n"
                   "  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1;; } }\n"));
    ASSERT_EQ(loaded.R, Ok);
    const Drawn d = Draw(*loaded.Model, 0);
    ASSERT_EQ(d.Indices.size(), 6u);
    // Vertices[0] is the first vertex in the buffer, Shared's first corner, which stays where it
    // was written. Indices 3 and 4 are Inside's first two corners, moved 5 along x.
    ExpectCorner(d.Vertices[0], 0, 0, 0);
    ExpectCorner(d.Vertices[d.Indices[3]], 5, 0, 1);
    ExpectCorner(d.Vertices[d.Indices[4]], 6, 0, 1);
}

TEST_F(MeshTest, NormalsTurnWithTheirFrameAndKeepTheirLength) {
    // The frame stretches x by 2: a normal (1, 1, 0) leans toward y, as the
    // stretched surface does, and keeps its length. The second face's normal
    // face names only two corners; the third corner has no normal.
    const Loaded loaded = Read(TextX("Frame { FrameTransformMatrix { 2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
                                     "  Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3;0,1,2;, 3;1,3,2;;\n"
                                     "    MeshNormals { 2; 1;1;0;, 0;0;1;; 2; 3;0,0,0;, 2;1,1;; } } }"));
    ASSERT_EQ(loaded.R, Ok);
    const Drawn d = Draw(*loaded.Model, 0);
    ASSERT_EQ(d.Indices.size(), 6u);
    const Vertex& first = d.Vertices[d.Indices[0]];
    // Worked: with x stretched by 2, (1,1,0) leans to the direction (1,2,0)/√5 and keeps its
    // length √2, giving (√(2/5), 2√(2/5)). Their squares sum to 2/5 + 8/5 = 2.
    EXPECT_NEAR(first.Nx, std::sqrt(2.0f / 5.0f), 1e-6);
    EXPECT_NEAR(first.Ny, 2 * std::sqrt(2.0f / 5.0f), 1e-6);
    EXPECT_EQ(first.Nz, 0.0f);
    EXPECT_EQ(d.Vertices[d.Indices[3]].Nz, 1.0f);
    EXPECT_EQ(d.Vertices[d.Indices[5]].Nz, 0.0f);
}

TEST_F(MeshTest, RefusesWhatItCannotDrawAndSaysWhy) {
    const std::string triangle = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; ";
    const struct {
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"xof 0303tzip0032" + std::string(32, '\0'), "compressed .x files are not supported"},
        {"xof 0303bzip0032" + std::string(32, '\0'), "compressed .x files are not supported"},
        {"xof 0303zzz 0032\n", "unknown .x format"},
        {"xof 0303txt 0016\n", "unknown float size"},
        {TextX(MaterialText("Red", 5)), "the file holds no frame or mesh"},
        {TextX("Mesh { 2; 0;0;0;, 1;0;0;; 1; 2;0,1;; }"), "the file holds no faces"},
        {TextX(Square("A", "MeshMaterialList { 1; 1; 0;; {Nowhere} }")),
         "a material list names a material the file does not define"},
        {TextX(MaterialText("Red", 5) + Square("A", "MeshMaterialList { 1; 2; 0, 1;; {Red} }")),
         "a face names a material past the material list"},
        {TextX(Square("A", "MeshMaterialList { 1; 3; 0, 0, 0;; {Red} }")),
         "material index count differs from the face count"},
        {TextX("Mesh { " + triangle + "MeshTextureCoords { 2; 0;0;, 1;1;; } }"),
         "texture coordinate count differs from the vertex count"},
        {TextX("Mesh { " + triangle + "MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; } }"),
         "normal face count differs from the face count"},
        {TextX(R"(Material M { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { "open.bmp; } })"),
         "string not closed by a quotation mark"},
        {TextX("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }"), "face index past the vertices"},
    };
    // Every refusal must give InvalidData, exactly the listed reason, no model and no materials.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        std::string why;
        const Loaded loaded = Read(c.Bytes, &why);
        EXPECT_EQ(loaded.R, err::InvalidData);
        EXPECT_EQ(why, c.Reason);
        EXPECT_FALSE(loaded.Model);
        EXPECT_TRUE(loaded.Materials.empty());
    }
}

// Counts say how much follows; none is believed beyond the bytes that are
// there, and a file holds a bounded number of vertices and faces however
// large it is.
TEST_F(MeshTest, RefusesCountsBeyondTheFileAndTheLimits) {
    // Each vertex's x is its own index, so no two positions are equal.
    const auto mesh = [](BinaryX& x, uint32_t vertices, const std::vector<uint32_t>& faces) {
        std::vector<float> positions(size_t(vertices) * 3);
        for (uint32_t v = 0; v < vertices; ++v) positions[size_t(v) * 3] = static_cast<float>(v);
        x.Name("Mesh").Open().Ints({vertices}).Floats(positions).Ints(faces).Close();
    };
    // One triangle per three vertices, each vertex its own.
    const auto triangles = [](uint32_t vertices) {
        // The first entry is the face count. triangles(65535) gives 21845 faces over every vertex,
        // and triangles(65538) gives 21846 faces over 65538 vertices, three past 65535.
        std::vector<uint32_t> faces{vertices / 3};
        for (uint32_t v = 0; v + 2 < vertices; v += 3) faces.insert(faces.end(), {3, v, v + 1, v + 2});
        return faces;
    };
    // One face whose 1048579 corners cycle through the three vertices. Split into a fan it makes
    // 1048577 triangles, one more than 1048576.
    std::vector<uint32_t> fan{1, 1048579};
    for (uint32_t c = 0; c < 1048579; ++c) fan.push_back(c % 3);

    BinaryX huge, allVertices, tooManyVertices, tooManyPositions, tooManyFaces;
    // The count claims 0x7FFFFFFF vertices, but only three floats follow.
    huge.Name("Mesh").Open().Ints({0x7FFFFFFF}).Floats({0, 0, 0}).Close();
    mesh(allVertices, 65535, triangles(65535));
    mesh(tooManyVertices, 65538, triangles(65538));
    // Two meshes of 600,000 positions each put 1,200,000 positions in the file, past the 1,048,576
    // the reason names.
    mesh(tooManyPositions, 600000, {0});
    mesh(tooManyPositions, 600000, {0});
    mesh(tooManyFaces, 3, fan);
    const struct {
        const char* What;
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"a count past the end", huge.Bytes(), "count larger than the file"},
        {"every vertex the index buffer can name", allVertices.Bytes(), ""},
        {"more vertices than it can name", tooManyVertices.Bytes(), "more than 65535 vertices"},
        {"more positions than a file may hold", tooManyPositions.Bytes(),
         "more than 1048576 vertices in the file"},
        {"more triangles than a file may hold", tooManyFaces.Bytes(), "more than 1048576 faces in the file"},
        {"a count in text", TextX("Mesh { 99999999; 0;0;0;; }"), "count larger than the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string why;
        const Loaded loaded = Read(c.Bytes, &why);
        EXPECT_EQ(why, c.Reason);
        // A case with an empty reason must load; every other case must fail with its reason.
        EXPECT_EQ(Succeeded(loaded.R), std::string(c.Reason).empty());
    }
}

TEST_F(MeshTest, NestsFramesAsDeepAsTheLimitAndNoDeeper) {
    const auto nested = [](int depth) {
        std::string text = "xof 0303txt 0032\n";
        for (int i = 0; i < depth; ++i) text += "Frame {\n";
        text += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
        for (int i = 0; i < depth; ++i) text += "}\n";
        return text;
    };
    std::string why;
    // 64 nested frames load, and 65 are refused with the depth reason.
    EXPECT_EQ(Read(nested(64), &why).R, Ok) << why;
    EXPECT_EQ(Read(nested(65), &why).R, err::InvalidData);
    EXPECT_EQ(why, "frames nested too deeply");
}

// Hostile files: each kind of object the reader keeps, repeated until the
// file is tens of megabytes. Each load runs in a child process, which reports
// its result and how far the load raised its peak resident memory (the
// high-water mark is reset just before the load, after the file's bytes are
// made). A reader without limits holds several times such a file; these stay
// within a few megabytes, apart from a file's own bytes when it is read from
// disk.
struct ChildLoad {
    // PeakKilobytes stays −1 when the child failed or was killed; the test asserts it is not
    // negative.
    Result R = err::Fail;
    std::string Why;
    long PeakKilobytes = -1;
};

// Reads a line such as "VmRSS:  1234 kB" from Linux's /proc/self/status. atol skips the spaces and
// stops at " kB". Returns −1 when the field is absent.
long StatusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Forks a child that builds or names the file, resets its peak memory mark, loads, and writes
// "result peak reason" to a pipe. The parent reads the report and parses it. An empty path means
// the bytes come from makeBytes and load from memory; otherwise the file at path is loaded from
// disk.
ChildLoad LoadInChild(const std::function<std::string()>& makeBytes, const std::string& path) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(60);
        // The bytes are made in the child, before the peak mark is reset, so neither the parent's
        // memory nor the cost of making them counts toward the load.
        const std::string bytes = path.empty() ? makeBytes() : std::string();
        RecordingDevicePtr device = CreateRecordingDevice(PresentParameters{64, 64});
        std::vector<uint32_t> adjacency;
        std::vector<XMaterial> materials;
        MeshPtr mesh;
        std::string why;
        ::malloc_trim(0); // gives back what making the bytes freed, so the load cannot reuse it unseen
        // Writing 5 to clear_refs resets Linux's peak resident set, VmHWM, to the current resident
        // set.
        std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark back to the resident set
        const long before = StatusKilobytes("VmRSS");
        const Result r = path.empty() ? LoadMeshFromXInMemory(bytes.data(), bytes.size(), 0, *device,
                                                              adjacency, materials, mesh, &why)
                                      : LoadMeshFromX(path, 0, *device, adjacency, materials, mesh, &why);
        // The peak minus the resident set just before the load is how far the load itself raised
        // memory.
        const std::string report =
            std::to_string(r) + " " + std::to_string(StatusKilobytes("VmHWM") - before) + " " + why;
        // The child ends with _exit, so no exit handlers or stream flushes inherited from the test
        // process run. Its exit code says whether the whole report went out.
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file, which comes when the child exits and its write end closes. The
    // parent's own write end was closed above, or this read would never end.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildLoad out;
    // A child killed by the alarm or by a signal, or one that wrote a short report, yields the
    // default ChildLoad.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
    std::istringstream in(report);
    in >> out.R >> out.PeakKilobytes;
    // get() skips the single space before the reason. The reason may itself contain spaces, so
    // getline takes the rest of the line.
    in.get();
    std::getline(in, out.Why);
    return out;
}

// head, then piece as often as fits in about megabytes, then tail.
std::string Repeated(const std::string& head, const std::string& piece, size_t megabytes,
                     const std::string& tail = "") {
    // Room is head plus megabytes << 20 bytes; 48 gives 50,331,648. A piece is added only while it
    // fits whole, and the tail comes after, beyond that room.
    std::string out = head;
    out.reserve(head.size() + (megabytes << 20) + tail.size());
    while (out.size() + piece.size() <= head.size() + (megabytes << 20)) out += piece;
    return out + tail;
}

#if defined(__SANITIZE_ADDRESS__)
// Under a sanitizer, peak memory is not checked against the bounds below.
constexpr bool Sanitized = true; // the sanitizer's shadow and quarantine inflate the resident set
#elif defined(__has_feature)
constexpr bool Sanitized = __has_feature(address_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

TEST(MeshMemoryTest, HostileFilesStayWithinBoundedMemory) {
    const std::string header = "xof 0303txt 0032\n";
    const std::string material = "Material { 1;1;1;1;; 1; 1;1;1;; 1;1;1;; }\n";
    const std::string square = "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;;\n";
    // 16,000 triangles over three corners, each with its own inline material:
    // many materials, all within the limits and all drawn.
    const auto manyDrawnMaterials = [&] {
        const int count = 16000;
        std::string x = header + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; " + std::to_string(count) + ";\n";
        // Faces are separated by ";," and the last ends with ";;", closing the face list.
        for (int i = 0; i < count; ++i) x += i + 1 < count ? "3;0,1,2;,\n" : "3;0,1,2;;\n";
        x += "MeshMaterialList { " + std::to_string(count) + "; " + std::to_string(count) + ";\n";
        // Face i uses material i, so each material gets a subset of its own.
        for (int i = 0; i < count; ++i) x += std::to_string(i) + (i + 1 < count ? "," : ";\n");
        for (int i = 0; i < count; ++i)
            x += "Material { 1;1;1;1;; 1; 1;1;1;; 1;1;1;; TextureFilename { \"t" + std::to_string(i) +
                 ".bmp\"; } }\n";
        return x + "} }\n";
    };
    const struct {
        const char* What;
        std::function<std::string()> Bytes;
        const char* Reason;
    } cases[] = {
        {"16,000 materials, each drawn", manyDrawnMaterials, ""},
        {"material references in one list",
         [&] { return Repeated(header + square + "MeshMaterialList { 1; 1; 0;\n", "{ M }\n", 48, "} }"); },
         "more than 16384 material list entries in the file"},
        {"inline materials in one list",
         [&] { return Repeated(header + square + "MeshMaterialList { 1; 1; 0;\n", material, 48, "} }"); },
         "more than 16384 material list entries in the file"},
        {"materials outside meshes", [&] { return Repeated(header, material, 48, square + "}"); },
         "more than 16384 materials in the file"},
        {"empty meshes", [&] { return Repeated(header, "Mesh{0;0;}\n", 48); },
         "more than 16384 meshes in the file"},
        {"empty frames", [&] { return Repeated(header, "Frame{}\n", 48); },
         "more than 16384 frames in the file"},
        {"faces of one corner",
         [&] { return Repeated(header + "Mesh { 1; 0;0;0;; 9000000;\n", "1;0;,\n", 48, "}"); },
         "more than 1048576 faces in the file"},
        {"normals",
         [&] { return Repeated(header + square + "MeshNormals { 6000000;\n", "0;0;1;,\n", 48, "} }"); },
         "more than 2097152 normals in the file"},
    };
    // Each file is built and loaded in its own child, so one case's memory never counts toward
    // another's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const ChildLoad loaded = LoadInChild(c.Bytes, "");
        ASSERT_GE(loaded.PeakKilobytes, 0) << "the child process failed";
        EXPECT_EQ(loaded.Why, c.Reason);
        EXPECT_EQ(Succeeded(loaded.R), std::string(c.Reason).empty());
        // 32 MB is well under the 48 MB of each generated file.
        if (!Sanitized) {
            EXPECT_LT(loaded.PeakKilobytes, 32 * 1024);
        }
    }

    // From disk: a 200 MB sparse file is refused before it is read; a 24 MB one
    // (within the size limit) costs its bytes and little more.
    TempDir dir;
    for (const int megabytes : {200, 24}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB of nothing after a header");
        const std::string path = dir.Write("sparse" + std::to_string(megabytes) + ".x", header);
        // resize_file fills the new length with zeros. The 24 MB file therefore holds a header and
        // then only zero bytes, which the reader finds cut short.
        std::filesystem::resize_file(path, uintmax_t(megabytes) << 20);
        const ChildLoad loaded = LoadInChild({}, path);
        ASSERT_GE(loaded.PeakKilobytes, 0) << "the child process failed";
        EXPECT_EQ(loaded.R, err::InvalidData);
        EXPECT_EQ(loaded.Why, megabytes > 32 ? "it is 200 MB, more than the 32 MB such a file may have"
                                             : "cut short in an object");
        if (!Sanitized) {
            // Worked: 24 MB allows (24 + 16) × 1024 + 4096 = 45,056 kB, the file's own bytes plus
            // a margin. 200 MB allows only 4,096 kB, since that file must be refused before it is
            // read.
            EXPECT_LT(loaded.PeakKilobytes, (megabytes > 32 ? 0 : megabytes + 16) * 1024 + 4096);
        }
    }
}

} // namespace
