#include "game/gamesession.h"

#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/core/fields.h"
#include "engine/core/paramutils.h"
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_particles.h"
#include "engine/world/e_physics.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "game/car.h"
#include "game/drivetrace.h"
#include "platform/gfx/d3dx.h"
#include "platform/os/paths.h"

#include <cassert>

namespace {

// The function keys after F1 (os names F1, F10 and F12 only).
constexpr uint16_t KeyF2 = os::VK_F1 + 1, KeyF3 = os::VK_F1 + 2, KeyF4 = os::VK_F1 + 3, KeyF5 = os::VK_F1 + 4,
                   KeyF6 = os::VK_F1 + 5, KeyF7 = os::VK_F1 + 6;

struct HelpLine {
    int32_t Top;
    const char* Text;
};
constexpr HelpLine HelpText[] = {
    {0, "F1 - F3 : Perspective"},  {18, "F4 - F7 : Lighting"}, {36, "S : Enable Snow"},
    {54, "Arrows  : Control car"}, {72, "PG/PD/+/- : Camera"},
};

// The snow: white flakes that fall straight down over a wide square ahead of
// the camera's target and fade out over five seconds.
TParticlePoolDescription SnowDescription() {
    TParticlePoolDescription d;
    d.Texture = "data\\exlnzflar1.tga";
    d.Capacity = 200;
    d.StartColor = 0xFFFFFFFF;
    d.EndColor = 0x00FFFFFF;
    d.Lifetime = {5, 0};
    d.Size = {1, 0};
    d.Spin = {0, 1};
    d.SpeedX = {0, 1};
    d.SpeedY = {0, 1};
    d.SpeedZ = {-5, 0};
    d.OffsetX = {0, 30};
    d.OffsetY = {-10, 30};
    return d;
}

} // namespace

// F1 follows from behind and above at 50 degrees, F2 looks straight down at
// 30 degrees, F3 is low and wide at 90 degrees.
const TCameraPreset CameraPresets[CameraPresetCount] = {
    {20, 65, 0.8726646f},
    {0, 120, 0.5235988f},
    {30, 35, 1.5707964f},
};

gfx::Result MakeFont(gfx::Device& device, int32_t height, int32_t width, int32_t weight, int32_t,
                     int32_t italic, uint8_t charSet, uint8_t outputPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, const std::string& faceName, gfx::FontPtr& font) {
    font.reset();
    gfx::LogFont description;
    description.Height = height;
    description.Width = width;
    description.Weight = weight;
    description.Italic = italic != 0;
    description.CharSet = charSet;
    description.OutPrecision = outputPrecision;
    description.ClipPrecision = 0;
    description.Quality = quality;
    description.PitchAndFamily = pitchAndFamily;
    description.FaceName = faceName.substr(0, 31);
    return gfx::CreateFontIndirect(device, description, font);
}

uint32_t AmbientFromCommandLine() {
    // Without the word, or with it last, the text stays empty and does not convert.
    std::string text;
    ParamValue("light", text);
    int32_t value = 0;
    return ParseCommandLineInteger(text, value) ? static_cast<uint32_t>(value) : 0xFFFFFFFF;
}

TGameSession::TGameSession(os::WindowHandle window, const TGameSessionInfo& info)
    : TConsoleSession(window), Info(info) {
    Info.TrackFolder = os::ExpandFileName(Info.TrackFolder);
    Info.ObjectFolder = DefaultMeshFolder();
}

TGameSession::~TGameSession() = default;

void TGameSession::Start() {
    const std::string track = Info.TrackFolder + "\\";
    // What the readers skip goes to the game's log, so a track maker learns why
    // a wall or a texture is missing.
    TLoadWarnings warnings;
    Terrain = std::make_unique<TTerrain>();
    Terrain->LoadFromFile(track + "terrain.txt", &warnings);
    ControlLayer.LoadFromFiles(track + "vertices.txt", track + "lines.txt", &warnings);
    MeshObjects.LoadFromFile(track + "objects.txt", Info.ObjectFolder, &warnings);
    const gfx::DevicePtr device = GetDevice();
    if (device) LightList.InitTargets(*device);
    LightList.LoadFromFile(track + "lights.txt", &warnings);
    for (const std::string& warning : warnings.All()) LogMessage(warning);
    LightList.Ambient = AmbientFromCommandLine();

    Snow = std::make_unique<TParticleSystem>();
    Snow->AddPool(SnowDescription());
    SnowEmitter = Snow->Emitters.Add();

    Camera = std::make_unique<TCamera>();
    SelectCameraPreset(0);
    SeenResets = VideoResetCount();
    int width = 0, height = 0;
    GetVideoSize(width, height);
    if (width > 0 && height > 0) Camera->Aspect = static_cast<float>(width) / static_cast<float>(height);

    Physics = std::make_unique<TPhysics>();
    CreateSmoke();
    Cars.clear();
    Cars.push_back(std::make_unique<TCar>());
    Physics->Add(Cars[0]->Body.get());
    Cars[0]->Body->State.Position = Vec2Make(90, 30);

    if (device) MakeFont(*device, 16, 8, 1, 1, 0, 0, 0, 0, 0, "Arial", HelpFont);
}

void TGameSession::Update(float deltaTime) {
    PollKeys();
    Simulate(deltaTime);
    Draw();
    if (Trace) Trace->Write(VideoFrameCount(), os::PeekTickCount(), *Cars[0]);
}

void TGameSession::PollKeys() {
    assert(Cars.size() == 1 && Camera);
    TCar& car = *Cars[0];
    // A controller drives the same four keys: right trigger or A accelerates,
    // left trigger or B brakes, the left stick or the d-pad steers.
    car.KeyAccelerate =
        IsKeyDown(os::VK_UP) || IsKeyDown(os::VK_GAMEPAD_RIGHT_TRIGGER) || IsKeyDown(os::VK_GAMEPAD_A);
    car.KeyBrake =
        IsKeyDown(os::VK_DOWN) || IsKeyDown(os::VK_GAMEPAD_LEFT_TRIGGER) || IsKeyDown(os::VK_GAMEPAD_B);
    car.KeySteerLeft = IsKeyDown(os::VK_LEFT) || IsKeyDown(os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT) ||
                       IsKeyDown(os::VK_GAMEPAD_DPAD_LEFT);
    car.KeySteerRight = IsKeyDown(os::VK_RIGHT) || IsKeyDown(os::VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT) ||
                        IsKeyDown(os::VK_GAMEPAD_DPAD_RIGHT);

    if (IsKeyDown(os::VK_PRIOR))
        Camera->Offset.Y -= 1.0f;
    else if (IsKeyDown(os::VK_NEXT))
        Camera->Offset.Y += 1.0f;
    if (IsKeyDown(os::VK_ADD))
        Camera->Offset.Z -= 1.0f;
    else if (IsKeyDown(os::VK_SUBTRACT))
        Camera->Offset.Z += 1.0f;
}

void TGameSession::Simulate(float deltaTime) {
    assert(Terrain && Camera && Physics && Snow && SnowEmitter && SmokeSystem && Cars.size() == 1);
    Camera->Target = Cars[0]->Body.get();
    Camera->Follow(deltaTime);

    SnowEmitter->Position = Camera->Eye;
    SnowEmitter->Position.Z = Camera->Eye.Z - 30.0f;
    if (SnowEmitter->Active) Snow->Update(deltaTime);
    SmokeSystem->Update(deltaTime);

    Physics->ClearForces();
    for (auto& each : Cars) each->Update(*Terrain, deltaTime);
    Physics->Step(deltaTime);
}

// The view and projection are set before the frame is drawn (the camera does
// not move during the physics step, so this is the same picture as setting
// them between the particles and the forces).
void TGameSession::Draw() {
    assert(Camera);
    if (VideoResetCount() != SeenResets) FollowBackBuffer();
    Camera->SetView();
    Camera->SetProjection();

    const gfx::DevicePtr device = GetDevice();
    VideoBeginScene();
    if (device) {
        // The light map does not depend on the scene: drawn first, it is long
        // finished when the multiply at the end of the frame reads it. It goes
        // before the frame's clear too, so that the clear and the scene reach
        // the rasteriser as one pass over the frame, not as two with a switch
        // of targets between them.
        // Flares take the depth verdict of the frame before, tested without
        // waiting for the scene, when no light map is drawn. With one, the
        // frame is bound by rasterising the multiply on top of the scene and
        // the late tests measured no faster (on a two-core llvmpipe, medians
        // of six alternated runs: 14.58 ms late, 14.49 ms at once; by day
        // 0.89x), so the flares keep their exact timing there.
        LightList.ReadFlareDepthLate = !LightList.LightMapChangesFrame();
        LightList.DrawLightMap(*device);
        device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
        RenderScene();
        // The depth is complete here. A flare reading now waits for the scene
        // alone, not also for the multiply; read late, the flares take the
        // verdicts of the frame before and DrawFlares issues this frame's
        // tests (nothing after the scene writes depth).
        LightList.TestFlares(*device);
        LightList.MultiplyByLightMap(*device);
        Camera->SetProjection();
        Camera->SetView();
        LightList.DrawFlares(*device);
    }
    VideoEndScene();
}

void TGameSession::FollowBackBuffer() {
    SeenResets = VideoResetCount();
    int width = 0, height = 0;
    GetVideoSize(width, height);
    if (width > 0 && height > 0) Camera->Aspect = static_cast<float>(width) / static_cast<float>(height);
    if (const gfx::DevicePtr device = GetDevice()) LightList.InitTargets(*device);
}

void TGameSession::RenderScene() {
    const gfx::DevicePtr device = GetDevice();
    assert(device && Terrain && SmokeSystem && Snow && SnowEmitter && !Cars.empty());
    device->SetRenderState(gfx::RenderState::ZEnable, 1);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ONE);
    device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_ZERO);
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->SetTextureStageState(0, gfx::TextureStageState::MagFilter, gfx::TEXF_LINEAR);
    device->SetTextureStageState(0, gfx::TextureStageState::MinFilter, gfx::TEXF_LINEAR);

    // What the camera cannot see is not drawn.
    const TViewFrustum view = TViewFrustum::OfDevice();
    Terrain->Render(&view);

    gfx::Light light;
    light.Type = gfx::LightType::Point;
    light.Diffuse = light.Specular = light.Ambient = {1, 1, 1, 1};
    light.Position = {Cars[0]->Body->State.Position.X, Cars[0]->Body->State.Position.Y, 20.0f};
    light.Direction = {1, 0, -1};
    light.Range = 1000.0f;
    light.Falloff = 0;
    light.Attenuation0 = 1.0f;
    ResetWorld();
    device->LightEnable(0, true);
    device->SetRenderState(gfx::RenderState::Lighting, 1);
    device->SetLight(0, light);

    for (auto& car : Cars) car->Render();
    SmokeSystem->Render(*device);
    MeshObjects.RenderAll(&view);
    if (SnowEmitter->Active) Snow->Render(*device);

    if (HelpFont) {
        // One batch, so the font sets and restores its states once a frame, not once a line.
        HelpFont->Begin();
        for (const HelpLine& line : HelpText) {
            const int32_t count = static_cast<int32_t>(std::char_traits<char>::length(line.Text));
            HelpFont->DrawText(line.Text, count, gfx::Rect{0, line.Top, 200, 200},
                               gfx::DT_SINGLELINE | gfx::DT_NOCLIP, 0xFFFFFFFF);
        }
        HelpFont->End();
    }
}

void TGameSession::SelectCameraPreset(int index) {
    assert(Camera && index >= 0 && index < CameraPresetCount);
    const TCameraPreset& preset = CameraPresets[index];
    Camera->Offset = Vec3Make(0, preset.OffsetY, preset.OffsetZ);
    Camera->Fov = preset.Fov;
    CameraPreset = index;
}

void TGameSession::KeyDown(uint16_t key) {
    TConsoleSession::KeyDown(key);
    assert(SnowEmitter);
    switch (key) {
    case 'S':
    case os::VK_GAMEPAD_VIEW:
        SnowEmitter->Active = !SnowEmitter->Active;
        break;
    case os::VK_GAMEPAD_MENU: // quits as Escape does
        Stop(0);
        break;
    case os::VK_GAMEPAD_RIGHT_SHOULDER:
        SelectCameraPreset((CameraPreset + 1) % CameraPresetCount);
        break;
    case os::VK_GAMEPAD_LEFT_SHOULDER:
        SelectCameraPreset((CameraPreset + CameraPresetCount - 1) % CameraPresetCount);
        break;
    case os::VK_F1:
    case KeyF2:
    case KeyF3:
        SelectCameraPreset(key - os::VK_F1);
        break;
    case KeyF4:
        LightList.Ambient = 0xFF333388;
        break;
    case KeyF5:
        LightList.Ambient = 0xFF33DDFF;
        break;
    case KeyF6:
        LightList.Ambient = 0xFFDDEE66;
        break;
    case KeyF7:
        LightList.Ambient = 0xFFFFFFFF;
        break;
    default:
        break;
    }
}

void TGameSession::Finish() {
    FreeSmoke();
    Snow.reset();
    SnowEmitter = nullptr;
    Physics.reset();
    Cars.clear();
    Camera.reset();
    Terrain.reset();
}
