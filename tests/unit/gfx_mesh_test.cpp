// .x models: the file's coordinates, winding and texture coordinates as they
// stand, frames flattened, one subset per material, text and binary files, and
// bad files refused without a crash.
#include "platform/gfx/mesh.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace gfx;
using ::testing::ElementsAre;
using testing_support::Fixture;
using testing_support::ReadFile;
using testing_support::TempDir;

struct Vertex {
    float X, Y, Z, Nx, Ny, Nz, U, V;
};

struct Loaded {
    Result R = err::Fail;
    MeshPtr Model;
    std::vector<uint32_t> Adjacency;
    std::vector<XMaterial> Materials;
};

// The triangles of one subset as the device draws them, corners in order.
struct Drawn {
    std::vector<Vertex> Vertices;
    std::vector<uint16_t> Indices; // the subset's, three per face
};

class MeshTest : public ::testing::Test {
public:
    RecordingDevicePtr Device = CreateRecordingDevice(PresentParameters{64, 64});

    Loaded Load(const std::string& path) {
        Loaded out;
        out.R = LoadMeshFromX(path, 0, *Device, out.Adjacency, out.Materials, out.Model);
        return out;
    }

    Drawn Draw(Mesh& mesh, uint32_t subset) {
        Device->BeginScene();
        Device->ClearLog();
        EXPECT_EQ(mesh.DrawSubset(subset), Ok);
        Device->EndScene();
        Drawn out;
        uint32_t stride = 0;
        VertexBufferPtr vb = Device->BoundStream(0, &stride);
        IndexBufferPtr ib = Device->BoundIndices();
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
        vb->Lock(0, 0, data, LOCK_READONLY);
        out.Vertices.resize(vb->GetDesc().Size / sizeof(Vertex));
        std::memcpy(out.Vertices.data(), data, out.Vertices.size() * sizeof(Vertex));
        vb->Unlock();
        const uint32_t start = draws[0].Args[3], faces = draws[0].Args[4];
        ib->Lock(start * 2, faces * 6, data, LOCK_READONLY);
        out.Indices.resize(faces * 3);
        std::memcpy(out.Indices.data(), data, faces * 6);
        ib->Unlock();
        return out;
    }
};

void ExpectCorner(const Vertex& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.X, x);
    EXPECT_FLOAT_EQ(v.Y, y);
    EXPECT_FLOAT_EQ(v.Z, z);
}

// The quad fixture: two triangles wound clockwise seen from -z (Direct3D's
// front faces for a camera there), one per material, moved by its frame to
// (10, 20, 30).
void ExpectQuad(MeshTest& test, const Loaded& quad) {
    ASSERT_EQ(quad.R, Ok);
    ASSERT_TRUE(quad.Model);
    EXPECT_EQ(quad.Model->GetFVF(), 0x112u);
    EXPECT_EQ(quad.Model->GetNumFaces(), 2u);
    EXPECT_EQ(quad.Model->GetNumVertices(), 4u);
    ASSERT_EQ(quad.Model->GetSubsetCount(), 2u);
    ASSERT_EQ(quad.Materials.size(), 2u);

    const Drawn red = test.Draw(*quad.Model, 0);
    ASSERT_EQ(red.Indices.size(), 3u);
    const Vertex& a = red.Vertices[red.Indices[0]];
    const Vertex& b = red.Vertices[red.Indices[1]];
    const Vertex& c = red.Vertices[red.Indices[2]];
    ExpectCorner(a, 10, 20, 30);
    ExpectCorner(b, 11, 22, 30);
    ExpectCorner(c, 11, 20, 30);
    EXPECT_FLOAT_EQ(a.V, 1.0f) << "v = 1 is the bottom of the texture, as written";
    EXPECT_FLOAT_EQ(b.U, 1.0f);
    EXPECT_FLOAT_EQ(b.V, 0.0f);
    EXPECT_FLOAT_EQ(a.Nz, -1.0f);

    const Drawn green = test.Draw(*quad.Model, 1);
    ASSERT_EQ(green.Indices.size(), 3u);
    ExpectCorner(green.Vertices[green.Indices[0]], 10, 20, 30);
    ExpectCorner(green.Vertices[green.Indices[1]], 10, 22, 30);
    ExpectCorner(green.Vertices[green.Indices[2]], 11, 22, 30);
    EXPECT_FLOAT_EQ(green.Vertices[green.Indices[1]].V, 0.25f);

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

TEST_F(MeshTest, DrawSubsetSetsItsBuffersAndDrawsItsFaces) {
    const Loaded quad = Load(Fixture("good/meshes/quad_two_materials.x"));
    ASSERT_EQ(quad.R, Ok);
    Device->BeginScene();
    Device->ClearLog();
    ASSERT_EQ(quad.Model->DrawSubset(1), Ok);
    EXPECT_EQ(quad.Model->DrawSubset(2), err::InvalidCall);
    const std::vector<std::string> calls = Device->CallStrings();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "SetVertexShader(0x112)");
    EXPECT_THAT(calls[1], ::testing::MatchesRegex("SetStreamSource\\(0, #[0-9]+, stride 32\\)"));
    EXPECT_THAT(calls[2], ::testing::MatchesRegex("SetIndices\\(#[0-9]+, 0\\)"));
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
    BinaryX() { Out = "xof 0303bin 0032"; }
    BinaryX& Name(const std::string& name) {
        Word(1);
        DWord(static_cast<uint32_t>(name.size()));
        Out += name;
        return *this;
    }
    BinaryX& Open() { return Word(0x0a); }
    BinaryX& Close() { return Word(0x0b); }
    BinaryX& Ints(std::initializer_list<uint32_t> values) {
        Word(6);
        DWord(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) DWord(v);
        return *this;
    }
    BinaryX& Floats(std::initializer_list<float> values) {
        Word(7);
        DWord(static_cast<uint32_t>(values.size()));
        for (float f : values) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            DWord(u);
        }
        return *this;
    }
    BinaryX& String(const std::string& text) {
        Word(2);
        DWord(static_cast<uint32_t>(text.size()));
        Out += text;
        return Word(0x14);
    }
    const std::string& Bytes() const { return Out; }

private:
    std::string Out;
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

std::string BinaryQuad() {
    BinaryX x;
    x.Name("Material").Name("RedMat").Open().Floats({1, 0, 0, 1, 10, 0.5f, 0.5f, 0.5f, 0, 0, 0.25f});
    x.Name("TextureFilename").Open().String("red.bmp").Close().Close();
    x.Name("Frame").Name("Root").Open();
    x.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}).Close();
    x.Name("Mesh").Name("Quad").Open();
    x.Ints({4}).Floats({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}).Ints({2, 3, 0, 2, 1, 3, 0, 3, 2});
    x.Name("MeshNormals").Open().Ints({1}).Floats({0, 0, -1}).Ints({2, 3, 0, 0, 0, 3, 0, 0, 0}).Close();
    x.Name("MeshTextureCoords").Open().Ints({4}).Floats({0, 1, 1, 1, 1, 0, 0, 0.25f}).Close();
    x.Name("MeshMaterialList").Open().Ints({2, 2, 0, 1}).Open().Name("RedMat").Close();
    x.Name("Material").Name("GreenMat").Open().Floats({0, 1, 0, 0.5f, 5, 0, 0, 0, 0, 0, 0}).Close();
    x.Close(); // material list
    x.Close(); // mesh
    x.Close(); // frame
    return x.Bytes();
}

TEST_F(MeshTest, LoadsTheSameModelFromABinaryFile) {
    TempDir dir;
    const Loaded quad = Load(dir.Write("quad.x", BinaryQuad()));
    ExpectQuad(*this, quad);
}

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
    EXPECT_EQ(Load(Fixture("bad/meshes/missing.x")).R, err::NotFound);
    EXPECT_EQ(Load(Fixture("bad/meshes")).R, err::NotFound);
}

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
    for (size_t length = 0; length < whole.size(); ++length) {
        const Loaded cut = Load(dir.Write("cut" + std::to_string(length) + ".x", whole.substr(0, length)));
        EXPECT_TRUE(Failed(cut.R)) << "cut to " << length << " bytes";
    }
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
    const size_t lastBrace = whole.rfind('}');
    TempDir dir;
    for (size_t length = 0; length < whole.size(); ++length) {
        const Loaded cut = Load(dir.Write("cut" + std::to_string(length) + ".x", whole.substr(0, length)));
        if (length <= lastBrace) {
            EXPECT_TRUE(Failed(cut.R)) << "cut to " << length << " bytes";
        }
    }
}

} // namespace
