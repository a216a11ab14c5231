#include "game/gamesession.h"

#include "engine/core/e_d3ddef.h"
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

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The function keys after F1 (os names F1, F10 and F12 only).
constexpr uint16_t KeyF2 = os::VK_F1 + 1, KeyF3 = os::VK_F1 + 2, KeyF4 = os::VK_F1 + 3, KeyF5 = os::VK_F1 + 4,
                   KeyF6 = os::VK_F1 + 5, KeyF7 = os::VK_F1 + 6, KeyF8 = os::VK_F1 + 7;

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
// 30 degrees, F3 is low and wide at 90 degrees; F8 chases the car from 13
// behind and 5.5 up at 60 degrees.
const TCameraPreset CameraPresets[CameraPresetCount] = {
    {20, 65, 0.8726646f},
    {0, 120, 0.5235988f},
    {30, 35, 1.5707964f},
    {13, 5.5f, 1.0471976f},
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
    const std::string track = Info.TrackFolder + "/";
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
    // The race is optional: without race.txt the car starts at (90, 30)
    // facing +x and drives freely.
    RaceLayout.LoadFromFile(track + "race.txt", &warnings);
    StartPosition = Vec2Make(90, 30);
    StartHeading = 0;
    if (RaceLayout.HasStart) {
        StartPosition = RaceLayout.Start;
        StartHeading = RaceLayout.StartHeading;
        if (ClampOntoTerrain(*Terrain, StartPosition))
            warnings.Add(track + "race.txt: the start is off the terrain; the car starts at (" +
                         FormatReal2(StartPosition.X) + ", " + FormatReal2(StartPosition.Y) + ") instead");
    }
    {
        // Gates the car cannot reach are named, as the inspector names them;
        // the start was named above, with where the car starts instead.
        TRaceLayout gates = RaceLayout;
        gates.HasStart = false;
        CheckRaceOnTerrain(gates, *Terrain, track + "race.txt", warnings);
    }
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
    Cars[0]->Body->State.Position = StartPosition;
    Cars[0]->Body->State.Angle = StartHeading;
    Trail.Clear();
    Race.reset();
    if (RaceLayout.HasRace()) {
        Race = std::make_unique<TRace>(RaceLayout);
        LoadTrackRecords();
    }

    Sound.reset();
    if (Mixer) {
        SoundControls.Apply(*Mixer);
        Sound = std::make_unique<TCarSound>(*Mixer, "data\\sounds");
    }

    if (device) {
        MakeFont(*device, 16, 8, 1, 1, 0, 0, 0, 0, 0, "Arial", HelpFont);
        if (width > 0 && height > 0) Hud.Resize(*device, width, height);
    }
}

void TGameSession::LoadTrackRecords() {
    RecordsPath = RecordsFile(Info.TrackFolder);
    std::string problem;
    if (!LoadRecords(RecordsPath, Records, problem)) {
        LogMessage("The records file " + RecordsPath + " cannot be used (" + problem +
                   "); it will be replaced at the next record.");
        RecordsProblemReported = true;
    }
    Records.Track = os::ExtractFileName(Info.TrackFolder);
    if (Race) Race->SetBest(Records.BestLap, Records.BestLapGates);
}

void TGameSession::KeepRecords(int lapsBefore) {
    assert(Race);
    for (int lap = lapsBefore + 1; lap <= Race->LapsFinished; ++lap)
        if (LapReport) LapReport(lap, Race->Laps()[static_cast<size_t>(lap - 1)]);
    if (Race->LapsFinished == lapsBefore) return;
    bool changed = false;
    if (Race->BestLap() > 0 && (Records.BestLap <= 0 || Race->BestLap() < Records.BestLap)) {
        Records.BestLap = Race->BestLap();
        Records.BestLapGates = Race->BestGateTimes();
        changed = true;
    }
    if (Race->Finished() && (Records.BestRace <= 0 || Race->RaceTime() < Records.BestRace)) {
        Records.BestRace = Race->RaceTime();
        changed = true;
    }
    if (!changed) return;
    std::string error;
    if (!SaveRecords(RecordsPath, Records, error) && !RecordsProblemReported) {
        // Once: the race goes on, the records stay in memory for this run.
        LogMessage("The records cannot be kept: " + error);
        RecordsProblemReported = true;
    }
}

void TGameSession::Update(float deltaTime) {
    Clock += deltaTime;
    PollKeys();
    Simulate(deltaTime);
    if (Sound) Sound->Update(*Cars[0], *Camera, SnowEmitter->Active, Race.get(), deltaTime);
    Draw();
    if (Trace) Trace->Write(VideoFrameCount(), os::PeekTickCount(), *Cars[0], Race.get());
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

    CameraMoveY = IsKeyDown(os::VK_PRIOR) ? -1 : IsKeyDown(os::VK_NEXT) ? 1 : 0;
    CameraMoveZ = IsKeyDown(os::VK_ADD) ? -1 : IsKeyDown(os::VK_SUBTRACT) ? 1 : 0;
}

void TGameSession::MoveCamera(float deltaTime) {
    const TCameraBounds& bounds = CameraPreset == ChaseCameraPreset ? ChaseCameraBounds : FollowCameraBounds;
    const float distance = CameraKeySpeed * deltaTime;
    if (CameraMoveY != 0)
        Camera->Offset.Y = std::clamp(Camera->Offset.Y + CameraMoveY * distance, bounds.MinY, bounds.MaxY);
    if (CameraMoveZ != 0)
        Camera->Offset.Z = std::clamp(Camera->Offset.Z + CameraMoveZ * distance, bounds.MinZ, bounds.MaxZ);
}

void TGameSession::Simulate(float deltaTime) {
    assert(Terrain && Camera && Physics && Snow && SnowEmitter && SmokeSystem && Cars.size() == 1);
    MoveCamera(deltaTime);
    TCar& player = *Cars[0];
    Camera->Target = player.Body.get();
    if (CameraPreset == ChaseCameraPreset) {
        Chase.Follow(*Camera, player.Body->State, *Terrain, deltaTime);
        // The flakes start above the road ahead, where this low view looks.
        SnowEmitter->Position = Camera->LookAt;
        SnowEmitter->Position.Z = Camera->Eye.Z + 15.0f;
    } else {
        Camera->Follow(deltaTime);
        SnowEmitter->Position = Camera->Eye;
        SnowEmitter->Position.Z = Camera->Eye.Z - 30.0f;
    }
    if (SnowEmitter->Active) Snow->Update(deltaTime);
    SmokeSystem->Update(deltaTime);

    // The physics runs in equal steps of at most MaxStepSeconds, so walls and
    // grip hold at any frame rate; a frame of 16 ms is the one step it always
    // was. The keys were read once for the frame; the car's pose, lights and
    // exhaust follow the state the frame began with.
    const int steps = SubStepCount(deltaTime);
    const float step = std::min(deltaTime, MaxSubSteps * MaxStepSeconds) / static_cast<float>(steps);
    const int lapsBefore = Race ? Race->LapsFinished : 0;
    player.Body->WallHitSpeed = 0; // the frame's hardest wall contact, for the sound
    for (int k = 0; k < steps; ++k) {
        const TVector2D from = player.Body->State.Position;
        Physics->ClearForces();
        for (auto& each : Cars) {
            if (k == 0)
                each->Update(*Terrain, step);
            else
                each->ApplyControls(step);
        }
        Physics->Step(step);
        if (Race) Race->Advance(from, player.Body->State.Position, step);
    }
    if (Race) KeepRecords(lapsBefore);

    const TBodyState& state = player.Body->State;
    const float forward = state.Velocity.X * std::cos(state.Angle) + state.Velocity.Y * std::sin(state.Angle);
    Trail.Record(state.Position, state.Angle, forward, OnRoad(*Terrain, ControlLayer, state.Position),
                 deltaTime);
}

bool TGameSession::PutCarBack() {
    assert(Terrain && !Cars.empty());
    if (Race) {
        if (!Race->Started()) {
            PlaceCar(StartPosition, StartHeading);
            return true;
        }
        // Just past the gate passed last, facing the next one.
        const std::vector<TGate>& gates = Race->Layout().Gates;
        const TVector2D last = GateMiddle(gates[static_cast<size_t>(Race->LastGate())]);
        const TVector2D next = GateMiddle(gates[static_cast<size_t>(Race->NextGate())]);
        const TVector2D toward = Vec2Normalize(Vec2Sub(next, last));
        PlaceCar(Vec2Add(last, toward), std::atan2(toward.Y, toward.X));
        return true;
    }
    TRoadTrail::TMark mark;
    if (!Trail.Pick(mark)) return false;
    PlaceCar(mark.Position, mark.Heading);
    return true;
}

void TGameSession::PlaceCar(const TVector2D& position, float heading) {
    TCar& car = *Cars[0];
    TBody& body = *car.Body;
    body.State = TBodyState{};
    body.State.Position = position;
    body.State.Angle = heading;
    body.NextState = body.State;
    body.ResetPending = false;
    body.UpdateWorldShape(body.State);
    // Upright at once on the ground there.
    Terrain->HeightAt(car.GroundNormal, car.GroundHeight, position.X, position.Y);
    car.SmoothUp = car.GroundNormal;
    Chase.Restart();
}

void TGameSession::RestartRace() {
    if (!Race) return;
    Race->Restart(); // the best lap stays to race against
    PlaceCar(StartPosition, StartHeading);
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
        if (CameraPreset == ChaseCameraPreset) DrawSky(*device);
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
        DrawHud();
    }
    VideoEndScene();
}

void TGameSession::DrawSky(gfx::Device& device) {
    // A gradient over the whole view, behind everything: the chase view looks
    // along the ground and sees the sky the views from above never show. The
    // light map darkens it with the rest of the frame at night.
    TEngineQuad sky;
    QuadInit(sky);
    QuadSetRect(sky, 0.5f, 0.5f, 1, 1, 0);
    sky.V[0].Color = sky.V[1].Color = 0xFF5A82B4; // top
    sky.V[2].Color = sky.V[3].Color = 0xFFD2DEEA; // bottom, toward the horizon
    SetOverlayView();
    ResetWorld();
    device.SetRenderState(gfx::RenderState::ZEnable, 0);
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    QuadSetup(device);
    QuadDraw(sky, device, nullptr);
    device.SetRenderState(gfx::RenderState::ZEnable, 1);
    Camera->SetProjection();
    Camera->SetView();
}

void TGameSession::DrawHud() {
    if (!Hud.Notice.empty() && Clock >= NoticeUntil) Hud.Notice.clear();
    if (Race || !Hud.Notice.empty()) Hud.Draw(Race.get());
}

void TGameSession::ShowNotice(const std::string& text) {
    Hud.Notice = text;
    NoticeUntil = Clock + NoticeSeconds;
}

void TGameSession::FollowBackBuffer() {
    SeenResets = VideoResetCount();
    int width = 0, height = 0;
    GetVideoSize(width, height);
    if (width > 0 && height > 0) Camera->Aspect = static_cast<float>(width) / static_cast<float>(height);
    if (const gfx::DevicePtr device = GetDevice()) {
        LightList.InitTargets(*device);
        if (width > 0 && height > 0) Hud.Resize(*device, width, height);
    }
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
    Camera->Up = Vec3Make(0, -1, 0); // the chase view sets its own as it follows
    if (index == ChaseCameraPreset) Chase.Restart();
    CameraPreset = index;
}

void TGameSession::KeyDown(uint16_t key) {
    TConsoleSession::KeyDown(key);
    assert(SnowEmitter);
    std::string notice;
    if (SoundControls.KeyDown(key, Mixer, notice)) {
        ShowNotice(notice);
        return;
    }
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
    case KeyF8:
        SelectCameraPreset(ChaseCameraPreset);
        break;
    case 'R':
    case os::VK_GAMEPAD_Y:
        PutCarBack();
        break;
    case os::VK_RETURN:
    case os::VK_GAMEPAD_A: // A accelerates while racing; after the finish it starts a new race
        if (Race && Race->Finished()) RestartRace();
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
    Sound.reset();
    FreeSmoke();
    Snow.reset();
    SnowEmitter = nullptr;
    Physics.reset();
    Cars.clear();
    Camera.reset();
    Terrain.reset();
}
