// devicedemo: opens the graphics device headless, draws a lit, textured box
// model (written by this program as a .x file, with a checker texture) and a
// line of text, and writes the frame as a PNG a person can look at.
//
//   devicedemo OUTPUT.png
#include "engine/core/commandline.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_video.h"
#include "engine/core/textfile.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/mesh.h"
#include "platform/os/paths.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A unit box with a textured material on its sides and a plain red one on top
// and bottom, in the .x text format.
const char* BoxModel = R"(xof 0303txt 0032
Material Checker { 1.0;1.0;1.0;1.0;; 20.0; 0.3;0.3;0.3;; 0.0;0.0;0.0;; TextureFilename { "checker.bmp"; } }
Material Red { 0.9;0.15;0.1;1.0;; 10.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Frame Box {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh {
    24;
    -1;-1;-1;, -1;1;-1;, 1;1;-1;, 1;-1;-1;,
    -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;,
    -1;-1;-1;, 1;-1;-1;, 1;-1;1;, -1;-1;1;,
    1;-1;-1;, 1;1;-1;, 1;1;1;, 1;-1;1;,
    1;1;-1;, -1;1;-1;, -1;1;1;, 1;1;1;,
    -1;1;-1;, -1;-1;-1;, -1;-1;1;, -1;1;1;;
    6;
    4;0,1,2,3;, 4;4,5,6,7;, 4;8,9,10,11;, 4;12,13,14,15;, 4;16,17,18,19;, 4;20,21,22,23;;
    MeshNormals {
      6; 0;0;-1;, 0;0;1;, 0;-1;0;, 1;0;0;, 0;1;0;, -1;0;0;;
      6; 4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;
    }
    MeshTextureCoords {
      24;
      0;1;, 0;0;, 1;0;, 1;1;, 0;1;, 1;1;, 1;0;, 0;0;, 0;1;, 1;1;, 1;0;, 0;0;,
      0;1;, 1;1;, 1;0;, 0;0;, 0;1;, 1;1;, 1;0;, 0;0;, 0;1;, 1;1;, 1;0;, 0;0;;
    }
    MeshMaterialList { 2; 6; 1,1,0,0,0,0; { Checker } { Red } }
  }
}
)";

// Writes the checker texture and the box model into folder. The model names "checker.bmp" as its
// texture, and main resolves material texture names against this same folder, so both files must
// sit side by side. It stops at the first failure and leaves error set.
bool WriteAssets(const std::string& folder, std::string& error) {
    gfx::Image checker;
    checker.Width = checker.Height = 64;
    // Rows are pushed y-major, so pixel (x, y) sits at index y * 64 + x. The parity of x / 8 + y /
    // 8 makes 8-pixel squares, 8 by 8 of them: (0, 0) gives 0 and takes 0xFFF0F0F0, while (9, 0)
    // gives 1 and takes 0xFF2060D0.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            checker.Pixels.push_back(((x / 8 + y / 8) % 2) ? 0xFF2060D0 : 0xFFF0F0F0);
    if (!gfx::WriteImageFile(os::JoinPath(folder, "checker.bmp"), checker)) {
        error = "cannot write checker.bmp";
        return false;
    }
    return WriteTextFileAtomically(os::JoinPath(folder, "box.x"), BoxModel, error);
}

const char* const Usage = "usage: devicedemo OUTPUT.png\n"
                          "\n"
                          "Draws a lit, textured box and a line of text through the graphics device,\n"
                          "headless, and writes the picture as PNG.\n"
                          "\n"
                          "  --help     show this text\n"
                          "  --version  show the version\n";

} // namespace

int main(int argc, char** argv) {
    std::string output;
    // The standard options answer and end the program. Any other option, or a second positional
    // word, is a usage error with exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::string problem;
        if (AnswerStandardOption(word, "devicedemo", Usage)) return 0;
        if (LooksLikeOption(word))
            problem = "unknown option " + word;
        else if (!output.empty())
            problem = "one picture at a time, not also " + word;
        if (!problem.empty()) {
            std::fputs(UsageErrorText("devicedemo", problem).c_str(), stderr);
            return 2;
        }
        // Reached only when no problem was found, so output keeps the one positional word.
        output = word;
    }
    if (output.empty()) {
        std::fputs(UsageErrorText("devicedemo", "no picture to write (devicedemo OUTPUT.png)").c_str(),
                   stderr);
        return 2;
    }
    // The same folder under the system temp directory on every run; create_directories does
    // nothing when it already exists.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "cinderpike-devicedemo";
    std::filesystem::create_directories(folder);
    std::string error;
    if (!WriteAssets(folder.string(), error)) {
        std::fprintf(stderr, "devicedemo: %s\n", error.c_str());
        return 1;
    }

    // Chosen before the device opens, so the 640 by 480 windowed device draws with no window on
    // screen.
    os::UseOffscreenVideo();
    gfx::DevicePtr device;
    try {
        D3D8Instance().Open(nullptr, 640, 480, 32, D3D8_MODE_WINDOWED, true, 0, device);
    } catch (const ED3D8Error& e) {
        std::fprintf(stderr, "devicedemo: %s\n", e.Message.c_str());
        return 1;
    }

    std::vector<uint32_t> adjacency;
    std::vector<gfx::XMaterial> materials;
    gfx::MeshPtr mesh;
    std::string why;
    // The model's MeshMaterialList gives faces 0 and 1, at z = -1 and z = 1, material 1 (Red) and
    // the other four material 0 (Checker). Subset i is later drawn with materials[i].
    if (gfx::Failed(
            gfx::LoadMeshFromX((folder / "box.x").string(), 0, *device, adjacency, materials, mesh, &why))) {
        std::fprintf(stderr, "devicedemo: the model did not load: %s\n", why.c_str());
        return 1;
    }
    // One texture slot per material, so textures[i] pairs with subset i. The slot stays empty for
    // Red, and the result of CreateTextureFromFile is not checked.
    std::vector<gfx::TexturePtr> textures(materials.size());
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].HasTexture)
            gfx::CreateTextureFromFile(*device, (folder / materials[i].TextureFilename).string(),
                                       textures[i]);

    gfx::FontPtr font;
    gfx::LogFont description;
    description.Height = -28;
    description.Weight = 700;
    description.FaceName = "Arial";
    gfx::CreateFontIndirect(*device, description, font);

    // The colour and the depth buffer are cleared before the scene, depth to 1.0, the far end.
    device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF182030, 1.0f, 0);
    device->BeginScene();
    // The aspect ratio matches the 640 by 480 device. The camera sits about 4.8 units from the
    // origin, well inside the 0.5 to 100 depth range.
    device->SetTransform(gfx::TransformType::Projection,
                         gfx::MatrixPerspectiveFovLH(0.9f, 640.0f / 480.0f, 0.5f, 100));
    // Z is up, as in the model, and the camera looks at the origin, where the box spans -1 to 1 on
    // every axis.
    device->SetTransform(gfx::TransformType::View,
                         gfx::MatrixLookAtLH({3.2f, -2.6f, 2.4f}, {0, 0, 0}, {0, 0, 1}));
    // Only the roll angle is set: 0.3 radians.
    device->SetTransform(gfx::TransformType::World, gfx::MatrixRotationYawPitchRoll(0, 0, 0.3f));
    gfx::Light light;
    light.Type = gfx::LightType::Point;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {4, -3, 5};
    light.Range = 100;
    // With only the constant attenuation term at 1, the light does not fade with distance inside
    // its range of 100.
    light.Attenuation0 = 1;
    device->SetLight(0, light);
    device->LightEnable(0, true);
    device->SetRenderState(gfx::RenderState::Ambient, 0xFF303030);
    // Culling is off, so every face draws whichever way it is wound.
    device->SetRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
    device->SetTextureStageState(0, gfx::TextureStageState::MagFilter, gfx::TEXF_LINEAR);
    // One draw per material. Ambient is copied from Diffuse so that the ambient render state set
    // above lights each face in its own colour.
    for (uint32_t i = 0; i < materials.size(); ++i) {
        gfx::Material material = materials[i].MatD3D;
        material.Ambient = material.Diffuse;
        device->SetMaterial(material);
        device->SetTexture(0, textures[i]);
        mesh->DrawSubset(i);
    }
    // The font stays empty when CreateFontIndirect fails; the text is skipped then.
    if (font) {
        const std::string text = "Cinderpike device demo";
        font->DrawText(text.data(), static_cast<int32_t>(text.size()), gfx::Rect{20, 20, 620, 80},
                       gfx::DT_SINGLELINE, 0xFFFFD070);
    }
    device->EndScene();
    device->Present();

    gfx::SurfacePtr backBuffer;
    // The back buffer is read after Present; an empty buffer or a failed PNG save exits with 1.
    device->GetBackBuffer(0, backBuffer);
    if (!backBuffer || gfx::Failed(gfx::SaveSurfaceToPng(*backBuffer, output))) {
        std::fprintf(stderr, "devicedemo: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("wrote %s\n", output.c_str());
    // The mesh, textures and font are released before the device closes and the instance is freed;
    // the error returns above skip this step.
    mesh.reset();
    textures.clear();
    font.reset();
    D3D8Instance().Close();
    FreeD3D8Instance();
    return 0;
}
