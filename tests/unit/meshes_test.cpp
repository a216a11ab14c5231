// Meshes and placed objects: the shared model cache, objects.txt and the two
// draw passes.
#include "engine/core/dx8gfx.h"
#include "engine/core/textfile.h"
#include "engine/world/e_content.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::Fixture;
using testing_support::TempDir;

const std::string MeshFolder = Fixture("good/meshes");

class MeshesTest : public ::testing::Test {
protected:
    void Load(const std::string& text) {
        MeshObjects.LoadFromFile(Dir.Write("objects.txt", text), MeshFolder, &Warnings);
    }

    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Dir;
    TLoadWarnings Warnings;
};

TEST_F(MeshesTest, AModelLoadsWithItsMaterialsAndTextures) {
    TXMesh* mesh = MeshManager.GetMesh(MeshFolder + "/box.x");
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->Mesh, nullptr);
    ASSERT_EQ(mesh->MaterialCount, 2u);
    EXPECT_EQ(mesh->Mesh->GetNumFaces(), 12u);
    EXPECT_FLOAT_EQ(mesh->GetMaterial(1).MatD3D.Diffuse.r, 0.5f);
    ASSERT_EQ(mesh->Textures.size(), 2u);
    EXPECT_NE(mesh->Textures[0], nullptr);
    EXPECT_EQ(mesh->Textures[1], nullptr);
    EXPECT_EQ(mesh->TextureNames[0], MeshFolder + "/box.bmp");
    EXPECT_EQ(TextureManager.NameOf(mesh->Textures[0].get()), MeshFolder + "/box.bmp");
    EXPECT_EQ(mesh->TextureNames[1], "");
    EXPECT_EQ(mesh->EnvTexture, nullptr);
    EXPECT_FLOAT_EQ(mesh->EnvMaterial.Diffuse.a, 0.7f);
    EXPECT_FLOAT_EQ(mesh->EnvMaterial.Power, 0.1f);
    EXPECT_THROW(mesh->GetMaterial(2), EListError);
    EXPECT_THROW(mesh->GetMaterial(-1), EListError);

    // The material is shared: a change shows through every user.
    mesh->GetMaterial(0).MatD3D.Power = 40;
    EXPECT_EQ(MeshManager.GetMesh(MeshFolder + "/BOX.x")->Materials[0].MatD3D.Power, 40.0f);
}

TEST_F(MeshesTest, ObjectsNamingOneFileShareOneCachedModel) {
    Load("box.x,1,2,3,0,0,0\r\nbox.x,4,5,6,0,0,0\r\nplainbox.x,0,0,0,0,0,0\r\n");
    ASSERT_EQ(MeshObjects.Count(), 3);
    EXPECT_EQ(MeshObjects.Objects(0)->Mesh, MeshObjects.Objects(1)->Mesh);
    EXPECT_NE(MeshObjects.Objects(0)->Mesh, MeshObjects.Objects(2)->Mesh);
    ASSERT_EQ(MeshManager.Count(), 2);
    const int box = MeshManager.IndexOfName(MeshFolder + "/box.x");
    ASSERT_GE(box, 0);
    EXPECT_EQ(MeshManager.ResourceAt(box).RefCount, 2);
    EXPECT_TRUE(Warnings.All().empty());
}

TEST_F(MeshesTest, FieldsReadAsPositionThenYawPitchRollWithZeroDefaults) {
    const std::string file = Dir / "objects.txt";
    Load("box.x,1.5,-2,3.25,0.1,0.2,0.3\r\nbox.x\r\nbox.x,x,7,,9\r\n");
    // Each default taken is named, in one warning for its line.
    EXPECT_EQ(Warnings.All(),
              (std::vector<std::string>{
                  file + ":2: object \"box.x\": x, y, z, rotation x, rotation y and rotation z are missing; "
                         "each takes its default",
                  file + ":3: object \"box.x\": x \"x\" is not a number; z, rotation y and rotation z are "
                         "missing; each takes its default"}));
    ASSERT_EQ(MeshObjects.Count(), 3);
    const TMeshObject& first = *MeshObjects.Objects(0);
    EXPECT_EQ(first.Position.X, 1.5f);
    EXPECT_EQ(first.Position.Y, -2.0f);
    EXPECT_EQ(first.Position.Z, 3.25f);
    EXPECT_EQ(first.Rotation.X, 0.1f);
    EXPECT_EQ(first.Rotation.Y, 0.2f);
    EXPECT_EQ(first.Rotation.Z, 0.3f);
    const gfx::Matrix expected = gfx::MatrixMultiply(gfx::MatrixRotationYawPitchRoll(0.1f, 0.2f, 0.3f),
                                                     gfx::MatrixTranslation(1.5f, -2.0f, 3.25f));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(first.World.m[r][c], expected.m[r][c]);

    // Only a mesh name: at the origin, unturned, World the identity.
    const TMeshObject& second = *MeshObjects.Objects(1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(second.World.m[r][c], r == c ? 1.0f : 0.0f);

    const TMeshObject& third = *MeshObjects.Objects(2);
    EXPECT_EQ(third.Position.X, 0.0f);
    EXPECT_EQ(third.Position.Y, 7.0f);
    EXPECT_EQ(third.Position.Z, 0.0f);
    EXPECT_EQ(third.Rotation.X, 9.0f);
}

TEST_F(MeshesTest, RollTurnsAboutTheVerticalAndYawTipsAboutY) {
    TMeshObject object;
    const gfx::Vector3 east{1, 0, 0};
    object.Rotation = Vec3Make(0, 0, 1.5707964f);
    object.UpdateMatrix();
    gfx::Vector3 p = gfx::Vec3TransformCoord(east, object.World);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);

    object.Rotation = Vec3Make(1.5707964f, 0, 0);
    object.Position = Vec3Make(10, 20, 0);
    object.UpdateMatrix();
    p = gfx::Vec3TransformCoord(east, object.World);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 20.0f, 1e-5f);
    EXPECT_NEAR(p.z, -1.0f, 1e-5f);
}

TEST_F(MeshesTest, ABlankLineMakesAnObjectWhoseMeshIsTheFolderAndDrawsNothing) {
    Load("box.x,0,0,0,0,0,0\r\n\r\nnosuch.x,1,1,1,0,0,0\r\n");
    ASSERT_EQ(MeshObjects.Count(), 3);
    const TMeshObject& blank = *MeshObjects.Objects(1);
    ASSERT_NE(blank.Mesh, nullptr);
    EXPECT_EQ(blank.Mesh->Mesh, nullptr);
    EXPECT_EQ(MeshManager.NameOf(blank.Mesh), MeshFolder + "/");
    EXPECT_EQ(MeshObjects.Objects(2)->Mesh->Mesh, nullptr);
    EXPECT_EQ(MeshObjects.Objects(2)->Mesh->MaterialCount, 0u);

    ASSERT_EQ(Warnings.All().size(), 3u);
    EXPECT_NE(
        Warnings.All()[0].find(":2: object: x, y, z, rotation x, rotation y and rotation z are missing"),
        std::string::npos)
        << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[1].find(":2: mesh " + MeshFolder + "/ did not load"), std::string::npos)
        << Warnings.All()[1];
    EXPECT_NE(Warnings.All()[2].find(":3: mesh " + MeshFolder + "/nosuch.x did not load"), std::string::npos)
        << Warnings.All()[2];

    Device.Device->BeginScene();
    Device.Device->ClearLog();
    blank.Render();
    MeshObjects.Objects(2)->Render();
    EXPECT_TRUE(Device.Device->CallStrings().empty());
    Device.Device->EndScene();
}

TEST_F(MeshesTest, ReloadingFreesTheObjectsButLoadsNoModelTwice) {
    Load("box.x,1,0,0\r\nplainbox.x\r\n");
    const TXMesh* box = MeshObjects.Objects(0)->Mesh;
    const uint64_t loads = Device.Device->CountOf(gfx::CallKind::CreateVertexBuffer);
    Load("plainbox.x\r\nbox.x,2,0,0\r\n");
    ASSERT_EQ(MeshObjects.Count(), 2);
    EXPECT_EQ(MeshObjects.Objects(1)->Mesh, box);
    EXPECT_EQ(MeshObjects.Objects(1)->Position.X, 2.0f);
    EXPECT_EQ(MeshManager.Count(), 2);
    EXPECT_EQ(Device.Device->CountOf(gfx::CallKind::CreateVertexBuffer), loads);
}

TEST_F(MeshesTest, AFileThatCannotBeReadLeavesTheListEmpty) {
    Load("box.x,0,0,0,0,0,0\r\n");
    MeshObjects.LoadFromFile(Dir / "missing.txt", MeshFolder, &Warnings);
    EXPECT_EQ(MeshObjects.Count(), 0);
    ASSERT_EQ(Warnings.All().size(), 1u);
    EXPECT_NE(Warnings.All()[0].find("missing.txt: cannot be read"), std::string::npos);
    MeshObjects.LoadFromFile(Dir.Path().string(), MeshFolder);
    EXPECT_EQ(MeshObjects.Count(), 0);
}

TEST_F(MeshesTest, MaterialTexturesThatDoNotLoadAreReportedOnce) {
    Load("lostbox.x,0,0,0,0,0,0\r\nlostbox.x,0,0,0,0,0,0\r\n");
    ASSERT_EQ(MeshObjects.Count(), 2);
    const TXMesh* mesh = MeshObjects.Objects(0)->Mesh;
    ASSERT_NE(mesh->Mesh, nullptr);
    EXPECT_EQ(mesh->Textures[0], nullptr);
    ASSERT_EQ(Warnings.All().size(), 1u);
    EXPECT_NE(Warnings.All()[0].find(":1: texture " + MeshFolder + "/missing.bmp of mesh"), std::string::npos)
        << Warnings.All()[0];
}

// Names climb out of the mesh folder (objects.txt) or the model's folder (a
// material's texture) only to be refused: nothing outside is read.
TEST_F(MeshesTest, NamesThatClimbOutOfTheirFolderAreRefused) {
    TempDir models;
    std::string model = testing_support::ReadFile(MeshFolder + "/lostbox.x");
    model.replace(model.find("missing.bmp"), 11, "..\\box.bmp");
    models.Write("box.bmp", testing_support::ReadFile(MeshFolder + "/box.bmp"));
    models.Write("objects/climbing.x", model);
    models.Write("objects/box.x", testing_support::ReadFile(MeshFolder + "/box.x"));
    models.Write("objects/box.bmp", testing_support::ReadFile(MeshFolder + "/box.bmp"));
    std::filesystem::create_directory(models / "objects/sub");
    MeshObjects.LoadFromFile(
        Dir.Write("objects.txt",
                  "../box.x,1,2,3,0,0,0\r\nclimbing.x,0,0,0,0,0,0\r\nsub/../box.x,0,0,0,0,0,0\r\n"),
        models / "objects", &Warnings);
    ASSERT_EQ(MeshObjects.Count(), 3);
    EXPECT_EQ(MeshObjects.Objects(0)->Mesh, nullptr);
    EXPECT_EQ(MeshObjects.Objects(0)->Position.Z, 3.0f);
    const TXMesh* climbing = MeshObjects.Objects(1)->Mesh;
    ASSERT_NE(climbing->Mesh, nullptr);
    EXPECT_EQ(climbing->Textures[0], nullptr);
    EXPECT_NE(MeshObjects.Objects(2)->Mesh->Mesh, nullptr); // stays inside the folder
    EXPECT_EQ(TextureManager.Count(), 1);                   // box.x's own texture only
    ASSERT_EQ(Warnings.All().size(), 2u);
    EXPECT_NE(Warnings.All()[0].find("objects.txt:1: mesh name \"../box.x\" is refused: it climbs out of its "
                                     "folder with \"..\"; the object has no model"),
              std::string::npos)
        << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[1].find("objects.txt:2: texture " + models / "objects/..\\box.bmp" +
                                     " of mesh " + models / "objects/climbing.x" +
                                     " did not load (the name is refused: it climbs out of its folder with "
                                     "\"..\")"),
              std::string::npos)
        << Warnings.All()[1];
}

// A model whose numbers are not finite still loads, as the format's reader
// takes it, but not without a word.
TEST_F(MeshesTest, NumbersThatAreNotFiniteAreNamed) {
    TempDir models;
    std::string model = testing_support::ReadFile(MeshFolder + "/box.x");
    model.replace(model.find("-1.000000;-1.000000;2.000000;,"), 30, "nan;-1.000000;2.000000;,");
    model.replace(model.find("8.000000;"), 9, "inf;");
    models.Write("odd.x", model);
    models.Write("box.bmp", testing_support::ReadFile(MeshFolder + "/box.bmp"));
    MeshObjects.LoadFromFile(Dir.Write("objects.txt", "odd.x,0,0,0,0,0,0\r\nodd.x,1,0,0,0,0,0\r\n"),
                             models.Path().string(), &Warnings);
    ASSERT_NE(MeshObjects.Objects(0)->Mesh->Mesh, nullptr);
    EXPECT_EQ(Warnings.All(), std::vector<std::string>{
                                  Dir / "objects.txt" + ":1: mesh " + models / "odd.x" +
                                  ": its vertices and its materials hold numbers that are not finite; what "
                                  "uses them does not draw rightly"});
}

TEST_F(MeshesTest, ObjectListOwnsAndIndexes) {
    TMeshObject* a = MeshObjects.AddMeshObject(MeshFolder + "/box.x");
    TMeshObject* b = MeshObjects.AddMeshObject(MeshFolder + "/box.x");
    EXPECT_EQ(MeshObjects.IndexOf(b), 1);
    EXPECT_EQ(MeshObjects.Objects(0), a);
    EXPECT_THROW(MeshObjects.Objects(2), EListError);
    EXPECT_THROW(MeshObjects.Objects(-1), EListError);
    MeshObjects.Delete(0);
    EXPECT_EQ(MeshObjects.Objects(0), b);
    EXPECT_THROW(MeshObjects.Delete(1), EListError);
    // The cache going first leaves the objects safe to free.
    MeshManager.Clear();
    MeshObjects.Clear();
    EXPECT_EQ(MeshObjects.Count(), 0);
}

// The draw sequence as strings, without the subsets' own geometry calls
// (vertex format, stream, indices) and with each subset's draw as its
// triangle count.
std::vector<std::string> StateAndDrawCalls(const gfx::RecordingDevice& device) {
    std::vector<std::string> calls;
    for (const gfx::CallRecord& call : device.Calls()) {
        if (call.Kind == gfx::CallKind::SetVertexShader || call.Kind == gfx::CallKind::SetStreamSource ||
            call.Kind == gfx::CallKind::SetIndices)
            continue;
        if (call.Kind == gfx::CallKind::DrawIndexedPrimitive)
            calls.push_back("Draw(" + std::to_string(call.Args[4]) + " triangles)");
        else if (call.Kind == gfx::CallKind::SetTransform || call.Kind == gfx::CallKind::SetMaterial)
            calls.push_back(gfx::CallKindName(call.Kind));
        else
            calls.push_back(gfx::FormatCall(call));
    }
    return calls;
}

TEST_F(MeshesTest, RenderDrawsABasePassAndAnAdditiveEnvironmentPass) {
    Load("box.x,1,2,3\r\n");
    const TMeshObject& object = *MeshObjects.Objects(0);
    TXMesh& mesh = *object.Mesh;
    const std::string texture = "#" + std::to_string(gfx::RecordingDevice::IdOf(mesh.Textures[0].get()));

    Device.Device->BeginScene();
    Device.Device->ClearLog();
    MeshObjects.RenderAll();
    // Without an environment map the object goes with the opaque subsets: the
    // states once, then each subset in its group.
    const std::vector<std::string> opaque = {
        "SetRenderState(Lighting, 1)",
        "SetRenderState(ZEnable, 1)",
        "SetRenderState(ShadeMode, Gouraud)",
        "SetTextureStageState(0, TexCoordIndex, 0)",
        "SetRenderState(AlphaBlendEnable, 0)",
        "SetMaterial",
        "SetTexture(0, " + texture + ")",
        "SetTransform",
        "Draw(2 triangles)",
        "SetMaterial",
        "SetTexture(0, null)",
        "Draw(10 triangles)",
    };
    EXPECT_EQ(StateAndDrawCalls(*Device.Device), opaque);
    const gfx::CallRecord transform = Device.Device->CallsOf(gfx::CallKind::SetTransform).at(0);
    EXPECT_EQ(transform.Args[0], static_cast<uint32_t>(gfx::TransformType::World));
    EXPECT_EQ(transform.Payload<gfx::Matrix>().m[3][2], 3.0f);

    mesh.EnvTexture = TextureManager.GetTexture(MeshFolder + "/box.bmp");
    Device.Device->ClearLog();
    MeshObjects.RenderAll();
    // With one, the object draws its own passes: its transform first, then
    // the same states and base pass, then the additive pass.
    std::vector<std::string> expected = opaque;
    expected.erase(std::find(expected.begin(), expected.end(), "SetTransform"));
    expected.insert(expected.begin() + 1, "SetTransform");
    const std::vector<std::string> envPass = {
        "SetTextureStageState(0, TexCoordIndex, CameraSpaceReflectionVector|0)",
        "SetRenderState(AlphaBlendEnable, 1)",
        "SetRenderState(SrcBlend, One)",
        "SetRenderState(DestBlend, One)",
        "SetMaterial",
        "SetTexture(0, " + texture + ")",
        "Draw(2 triangles)",
        "SetMaterial",
        "SetTexture(0, " + texture + ")",
        "Draw(10 triangles)",
        "SetTextureStageState(0, TexCoordIndex, 0)",
    };
    expected.insert(expected.end(), envPass.begin(), envPass.end());
    EXPECT_EQ(StateAndDrawCalls(*Device.Device), expected);
    const std::vector<gfx::CallRecord> materials = Device.Device->CallsOf(gfx::CallKind::SetMaterial);
    ASSERT_EQ(materials.size(), 4u);
    EXPECT_FLOAT_EQ(materials[2].Payload<gfx::Material>().Diffuse.r, 0.7f);
    EXPECT_FLOAT_EQ(materials[1].Payload<gfx::Material>().Diffuse.r, 0.5f);
    Device.Device->EndScene();
    for (const gfx::CallRecord& call : Device.Device->Calls())
        EXPECT_EQ(call.Outcome, gfx::Ok) << FormatCall(call);
}

// One draw of the log, with what it drew: the object (by its world
// transform's move along x), the model (by its vertex buffer), the material's
// red and the texture, and whether blending was on.
struct TDrawn {
    float X;
    uint32_t Model;
    float Red;
    uint32_t Texture;
    bool Additive;
    auto operator<=>(const TDrawn&) const = default;
};

std::vector<TDrawn> Drawn(const gfx::RecordingDevice& device) {
    std::vector<TDrawn> drawn;
    TDrawn current{};
    for (const gfx::CallRecord& call : device.Calls()) {
        if (call.Kind == gfx::CallKind::SetTransform)
            current.X = call.Payload<gfx::Matrix>().m[3][0];
        else if (call.Kind == gfx::CallKind::SetStreamSource)
            current.Model = call.Args[1];
        else if (call.Kind == gfx::CallKind::SetMaterial)
            current.Red = call.Payload<gfx::Material>().Diffuse.r;
        else if (call.Kind == gfx::CallKind::SetTexture)
            current.Texture = call.Args[1];
        else if (call.Kind == gfx::CallKind::SetRenderState &&
                 call.Args[0] == static_cast<uint32_t>(gfx::RenderState::AlphaBlendEnable))
            current.Additive = call.Args[1] != 0;
        else if (call.Kind == gfx::CallKind::DrawIndexedPrimitive)
            drawn.push_back(current);
    }
    return drawn;
}

// What an object's subsets draw with, in order: its base pass, or with
// additive its environment pass.
std::vector<TDrawn> SubsetsOf(const TMeshObject& object, bool additive) {
    gfx::VertexBufferPtr buffer;
    object.Mesh->Mesh->GetVertexBuffer(buffer);
    std::vector<TDrawn> subsets;
    for (uint32_t i = 0; i < object.Mesh->MaterialCount; ++i) {
        const gfx::Material& material =
            additive ? object.Mesh->EnvMaterial : object.Mesh->Materials[i].MatD3D;
        const gfx::TexturePtr& texture = additive ? object.Mesh->EnvTexture : object.Mesh->Textures[i];
        subsets.push_back({object.Position.X, gfx::RecordingDevice::IdOf(buffer.get()), material.Diffuse.r,
                           gfx::RecordingDevice::IdOf(texture.get()), additive});
    }
    return subsets;
}

// How many runs of equal values the draws make, by the key given.
template <typename Key> size_t Runs(const std::vector<TDrawn>& drawn, Key key) {
    size_t runs = 0;
    for (size_t i = 0; i < drawn.size(); ++i) runs += i == 0 || key(drawn[i]) != key(drawn[i - 1]) ? 1 : 0;
    return runs;
}

// Whether the opaque draws of the object (and of any other at its place with
// its model) go in the order of its subsets.
bool InSubsetOrder(const std::vector<TDrawn>& drawn, const TMeshObject& object) {
    const std::vector<TDrawn> subsets = SubsetsOf(object, false);
    ptrdiff_t previous = 0;
    for (const TDrawn& d : drawn) {
        const auto it = std::find(subsets.begin(), subsets.end(), d);
        if (it == subsets.end()) continue;
        if (it - subsets.begin() < previous) return false;
        previous = it - subsets.begin();
    }
    return true;
}

// Two models that share a texture-less material, placed alternately (one box
// twice at one spot), with an object with an environment map among them.
// The opaque subsets come first, each drawn once with its own object's
// transform and material, one run per texture and per texture and material
// pair, each set once; the mapped object follows with both passes; the states
// left are those of the last object's passes.
TEST_F(MeshesTest, RenderAllDrawsOpaqueSubsetsGroupedByTextureAndMaterial) {
    TempDir models;
    for (const char* name : {"box.x", "plainbox.x", "box.bmp"})
        models.Write(name, testing_support::ReadFile(MeshFolder + "/" + name));
    models.Write("shiny.x", testing_support::ReadFile(MeshFolder + "/box.x"));
    MeshObjects.LoadFromFile(Dir.Write("objects.txt", "box.x,0\r\nplainbox.x,10\r\nshiny.x,20\r\nbox.x,30\r\n"
                                                      "box.x,0\r\nplainbox.x,40\r\n"),
                             models.Path().string());
    ASSERT_EQ(MeshObjects.Count(), 6);
    const TMeshObject& mapped = *MeshObjects.Objects(2);
    mapped.Mesh->EnvTexture = TextureManager.GetTexture(MeshFolder + "/box.bmp");
    ASSERT_NE(mapped.Mesh->EnvTexture, nullptr);

    Device.Device->BeginScene();
    Device.Device->ClearLog();
    MeshObjects.RenderAll();
    std::vector<TDrawn> drawn = Drawn(*Device.Device);

    // Object 4 is box.x where object 0 stands, the same way: drawn once.
    std::vector<TDrawn> opaque;
    for (int i : {0, 1, 3, 5})
        for (const TDrawn& subset : SubsetsOf(*MeshObjects.Objects(i), false)) opaque.push_back(subset);
    ASSERT_EQ(drawn.size(), opaque.size() + 2 * mapped.Mesh->MaterialCount);
    std::vector<TDrawn> opaqueDrawn(drawn.begin(), drawn.begin() + static_cast<ptrdiff_t>(opaque.size()));
    EXPECT_EQ(Runs(opaqueDrawn, [](const TDrawn& d) { return d.Texture; }), 2u) << "box.bmp and none";
    EXPECT_EQ(Runs(opaqueDrawn, [](const TDrawn& d) { return std::pair(d.Texture, d.Red); }), 3u);
    size_t draws = 0, textures = 0, materials = 0;
    for (const gfx::CallRecord& call : Device.Device->Calls()) {
        if (draws == opaque.size()) break;
        draws += call.Kind == gfx::CallKind::DrawIndexedPrimitive ? 1 : 0;
        textures += call.Kind == gfx::CallKind::SetTexture ? 1 : 0;
        materials += call.Kind == gfx::CallKind::SetMaterial ? 1 : 0;
    }
    EXPECT_EQ(textures, 2u);
    EXPECT_EQ(materials, 3u);
    for (int i : {0, 1, 3, 5}) EXPECT_TRUE(InSubsetOrder(drawn, *MeshObjects.Objects(i))) << i;
    std::sort(opaqueDrawn.begin(), opaqueDrawn.end());
    std::sort(opaque.begin(), opaque.end());
    EXPECT_EQ(opaqueDrawn, opaque);

    std::vector<TDrawn> passes = SubsetsOf(mapped, false);
    for (const TDrawn& subset : SubsetsOf(mapped, true)) passes.push_back(subset);
    EXPECT_EQ(std::vector<TDrawn>(drawn.end() - static_cast<ptrdiff_t>(passes.size()), drawn.end()), passes);

    // The last object is a plain box at x 40: its world, its last material
    // (grey, no texture), no blending.
    gfx::Matrix world;
    gfx::Material material;
    gfx::TexturePtr texture;
    uint32_t blend = 1, coordinates = 1;
    Device.Device->GetTransform(gfx::TransformType::World, world);
    Device.Device->GetMaterial(material);
    Device.Device->GetTexture(0, texture);
    Device.Device->GetRenderState(gfx::RenderState::AlphaBlendEnable, blend);
    Device.Device->GetTextureStageState(0, gfx::TextureStageState::TexCoordIndex, coordinates);
    EXPECT_EQ(world.m[3][0], 40.0f);
    EXPECT_FLOAT_EQ(material.Diffuse.r, 0.5f);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(coordinates, 0u);
    Device.Device->EndScene();
}

// A model drawing its textured subset first and one drawing it last cannot
// both have their groups whole: a group is split, and every object still
// draws each subset once, in its model's order (a later subset wins a depth
// tie with an earlier one, as where a model's parts meet).
TEST_F(MeshesTest, RenderAllKeepsEachModelsSubsetOrder) {
    TempDir models;
    std::string reversed = testing_support::ReadFile(MeshFolder + "/box.x");
    const size_t top = reversed.find("{Top}");
    ASSERT_NE(top, std::string::npos);
    reversed.replace(top, 5, "{Sides}");
    reversed.replace(reversed.find("{Sides}", top + 7), 7, "{Top}");
    models.Write("reversed.x", reversed);
    for (const char* name : {"box.x", "plainbox.x", "box.bmp"})
        models.Write(name, testing_support::ReadFile(MeshFolder + "/" + name));
    MeshObjects.LoadFromFile(
        Dir.Write("objects.txt", "box.x,0\r\nreversed.x,10\r\nplainbox.x,20\r\nbox.x,30\r\n"),
        models.Path().string());
    ASSERT_EQ(MeshObjects.Count(), 4);
    ASSERT_EQ(MeshObjects.Objects(1)->Mesh->Textures[1], MeshObjects.Objects(0)->Mesh->Textures[0]);

    Device.Device->BeginScene();
    Device.Device->ClearLog();
    MeshObjects.RenderAll();
    std::vector<TDrawn> drawn = Drawn(*Device.Device);
    Device.Device->EndScene();

    std::vector<TDrawn> expected;
    for (int i = 0; i < MeshObjects.Count(); ++i) {
        EXPECT_TRUE(InSubsetOrder(drawn, *MeshObjects.Objects(i))) << i;
        for (const TDrawn& subset : SubsetsOf(*MeshObjects.Objects(i), false)) expected.push_back(subset);
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
}

// Given a view, objects wholly outside it are not drawn, and the states left
// afterwards are those of the last object's passes all the same.
TEST_F(MeshesTest, RenderAllWithAViewDrawsOnlyWhatItCanSee) {
    // Boxes along x; the view looks down at the origin and shows about 7 units
    // each way.
    Load("box.x,0,0,0\r\nbox.x,30,0,0\r\nbox.x,-4,3,0\r\nbox.x,60,0,0\r\n");
    TXMesh& mesh = *MeshObjects.Objects(0)->Mesh;
    ASSERT_GT(mesh.BoundsRadius, 0);
    const TViewFrustum view(gfx::MatrixLookAtLH({0, 0, 20}, {0, 0, 0}, {0, -1, 0}),
                            gfx::MatrixPerspectiveFovLH(0.7f, 1, 0.5f, 1000));
    EXPECT_TRUE(MeshObjects.Objects(0)->Visible(view));
    EXPECT_FALSE(MeshObjects.Objects(1)->Visible(view));
    EXPECT_TRUE(MeshObjects.Objects(2)->Visible(view));
    EXPECT_FALSE(MeshObjects.Objects(3)->Visible(view));
    // Scaled up twentyfold by its matrix the far box reaches into the view.
    gfx::Matrix scale = gfx::MatrixIdentity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 20;
    MeshObjects.Objects(1)->World = gfx::MatrixMultiply(scale, gfx::MatrixTranslation(30, 0, 0));
    EXPECT_TRUE(MeshObjects.Objects(1)->Visible(view));
    MeshObjects.Objects(1)->UpdateMatrix();

    mesh.EnvTexture = TextureManager.GetTexture(MeshFolder + "/box.bmp");
    Device.Device->BeginScene();
    Device.Device->ClearLog();
    MeshObjects.RenderAll(&view);
    const std::vector<gfx::CallRecord> transforms = Device.Device->CallsOf(gfx::CallKind::SetTransform);
    std::vector<float> drawnX;
    for (const gfx::CallRecord& c : transforms) drawnX.push_back(c.Payload<gfx::Matrix>().m[3][0]);
    // Objects 0 and 2 drawn, then the last object's states (world included).
    EXPECT_EQ(drawnX, (std::vector<float>{0, -4, 60}));
    EXPECT_EQ(Device.Device->CountOf(gfx::CallKind::DrawIndexedPrimitive), 2u * 2u * 2u);
    uint32_t blend = 0, src = 0;
    Device.Device->GetRenderState(gfx::RenderState::AlphaBlendEnable, blend);
    Device.Device->GetRenderState(gfx::RenderState::SrcBlend, src);
    EXPECT_EQ(blend, 1u);
    EXPECT_EQ(src, gfx::BLEND_ONE);
    gfx::TexturePtr texture;
    Device.Device->GetTexture(0, texture);
    EXPECT_EQ(texture, mesh.EnvTexture);
    Device.Device->EndScene();
}

} // namespace
