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
#include <cstdio>
#include <ctime>

namespace {

// The replay's camera keys after F1 (os names F1, F10 and F12 only).
constexpr uint16_t KeyF2 = os::VK_F1 + 1, KeyF3 = os::VK_F1 + 2, KeyF8 = os::VK_F1 + 7;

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
    // The "light" word on the command line wins over the night colour kept in the settings.
    LightList.Ambient = ParamIndex("light") > 0 ? AmbientFromCommandLine() : Prefs().Ambient;

    Snow = std::make_unique<TParticleSystem>();
    Snow->AddPool(SnowDescription());
    SnowEmitter = Snow->Emitters.Add();
    SnowEmitter->Active = Prefs().Snow;

    Camera = std::make_unique<TCamera>();
    SelectCameraPreset(std::clamp(Prefs().Camera, 0, CameraPresetCount - 1));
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
    TrackHashText = TrackHash(Info.TrackFolder);
    Race.reset();
    if (RaceLayout.HasRace()) {
        Race = std::make_unique<TRace>(RaceLayout);
        LoadTrackRecords();
    }
    Mode = TMode::Driving;
    Recorder.Clear();
    DriveTime = 0;
    FramesRecorded = RaceStartFrame = 0;
    RaceStartTime = 0;
    LapInProgress.Clear();
    GhostObject = std::make_unique<TMeshObject>();
    GhostObject->Mesh = MeshManager.GetMesh(CarMeshFile);
    if (Pending) {
        StartReplay(std::move(Pending->Frames), Pending->StartTime, true);
        Pending.reset();
    }

    Sound.reset();
    SoundControls.Volume =
        std::clamp((Prefs().Volume * TSoundControls::VolumeSteps + 50) / 100, 0, TSoundControls::VolumeSteps);
    SoundControls.Muted = Prefs().Muted;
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
    RecordsPath = RecordsFolder() + "/" + TrackHashText + ".txt";
    GhostPath = RecordsFolder() + "/" + TrackHashText + ".ghost";
    std::string problem;
    if (!LoadRecords(RecordsPath, Records, problem)) {
        LogMessage("The records file " + RecordsPath + " cannot be used (" + problem +
                   "); it will be replaced at the next record.");
        RecordsProblemReported = true;
    }
    Records.Track = os::ExtractFileName(Info.TrackFolder);
    if (Race) Race->SetBest(Records.BestLap, Records.BestLapGates);
    // The ghost goes with the best lap: without one it is not raced against.
    if (!LoadGhost(GhostPath, Ghost, problem))
        LogMessage("The ghost lap cannot be used (" + problem +
                   "); it will be replaced at the next best lap.");
    if (Records.BestLap <= 0) Ghost.Clear();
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
    // The track list stops the drive while it is open, as a pause does.
    if (Mode == TMode::Driving && !TrackList.Open) {
        Simulate(deltaTime);
        RecordFrame(deltaTime);
        if (Sound) Sound->Update(*Cars[0], *Camera, SnowEmitter->Active, Race.get(), deltaTime);
    } else if (Mode == TMode::Replay) {
        ShowReplayFrame(deltaTime);
    }
    Draw();
    if (!Trace) return;
    if (Mode == TMode::Replay) {
        // The recorded car after its step, as the drive's own trace gave it.
        const TDriveFrame& f = Player.Current();
        TTraceLine line{f.After.X, f.After.Y, f.Velocity.X, f.Velocity.Y, f.AfterAngle, f.Spin, f.Car.Ground};
        if (f.HasRace) {
            line.Lap = f.Race.Lap;
            line.Gate = f.Race.NextGate;
            line.LapMs = std::llround(static_cast<double>(f.Race.LapTime) * 1000.0);
        }
        Trace->Write(VideoFrameCount(), os::PeekTickCount(), line);
    } else {
        Trace->Write(VideoFrameCount(), os::PeekTickCount(), *Cars[0], Race.get());
    }
}

void TGameSession::RecordFrame(float deltaTime) {
    DriveTime += deltaTime;
    TCar& car = *Cars[0];
    GhostShown = false;
    if (Race) {
        // The lap being driven, pose by lap time, becomes the ghost when it
        // is the best; it starts at the start line.
        if (Race->LapsFinished != LapsKept) {
            if (!Race->Laps().empty()) LapInProgress.Add(static_cast<float>(Race->Laps().back()), car.Pose);
            if (Race->NewBestLaps != BestLapsKept) KeepGhost();
            LapInProgress.Clear();
            LapsKept = Race->LapsFinished;
            BestLapsKept = Race->NewBestLaps;
        }
        if (Race->Started() && !Race->Finished()) {
            LapInProgress.Add(static_cast<float>(Race->LapTime()), car.Pose);
            if (ShowGhost && !Ghost.Empty()) GhostShown = Ghost.PoseAt(Race->LapTime(), GhostPose);
        }
    }
    const TBodyState& body = car.Body->State;
    TDriveFrame f;
    f.Time = static_cast<float>(DriveTime);
    f.Car = car.Pose;
    f.After = body.Position;
    f.Velocity = body.Velocity;
    f.AfterAngle = body.Angle;
    f.Spin = body.AngularVelocity;
    f.Keys = static_cast<uint8_t>(
        (car.KeyAccelerate ? TDriveFrame::KeyUp : 0) | (car.KeyBrake ? TDriveFrame::KeyDown : 0) |
        (car.KeySteerLeft ? TDriveFrame::KeyLeft : 0) | (car.KeySteerRight ? TDriveFrame::KeyRight : 0));
    f.Snow = SnowEmitter->Active;
    f.Ambient = LightList.Ambient;
    f.Eye = Camera->Eye;
    f.LookAt = Camera->LookAt;
    f.CameraUp = Camera->Up;
    f.Fov = Camera->Fov;
    f.HasRace = Race != nullptr;
    if (Race) f.Race = Race->View();
    f.Ghost = GhostShown;
    f.GhostPose = GhostPose;
    Recorder.Add(f);
    ++FramesRecorded;
}

void TGameSession::KeepGhost() {
    Ghost = LapInProgress;
    std::string error;
    if (!GhostPath.empty() && !SaveGhost(GhostPath, Ghost, error) && !RecordsProblemReported) {
        LogMessage("The ghost lap cannot be kept: " + error);
        RecordsProblemReported = true;
    }
}

void TGameSession::ShowReplayFrame(float deltaTime) {
    Player.Advance(deltaTime);
    const TDriveFrame& f = Player.Current();
    TCar& car = *Cars[0];
    ReplayBody.State.Position = Vec2Make(f.Car.X, f.Car.Y);
    ReplayBody.State.Angle = f.Car.Angle;
    if (ReplayCamera < 0) {
        Camera->Eye = f.Eye;
        Camera->LookAt = f.LookAt;
        Camera->Up = f.CameraUp;
        Camera->Fov = f.Fov;
    } else if (ReplayCamera == ChaseCameraPreset) {
        Chase.Follow(*Camera, ReplayBody.State, *Terrain, deltaTime);
    } else {
        Camera->Target = &ReplayBody;
        Camera->Follow(deltaTime);
    }
    LightList.Ambient = f.Ambient;
    SnowEmitter->Active = f.Snow;
    // Snow and smoke move on as while driving, in the same order, so a
    // replay at x1 shows the same flakes and puffs.
    PlaceSnowEmitter();
    const float step = Player.Paused ? 0.0f : deltaTime * Player.Speed();
    if (step > 0) {
        if (SnowEmitter->Active) Snow->Update(step);
        SmokeSystem->Update(step);
    }
    car.GroundHeight = f.Car.Ground;
    car.SmoothUp = f.Car.Up;
    car.Place(f.Car.X, f.Car.Y, f.Car.Angle);
    car.Body->State.Position = f.After;
    car.Body->State.Velocity = f.Velocity;
    car.Body->State.Angle = f.AfterAngle;
    car.Body->State.AngularVelocity = f.Spin;
    if (car.SmokeEmitter) car.SmokeEmitter->Active = (f.Keys & TDriveFrame::KeyUp) != 0;
    GhostShown = f.Ghost;
    GhostPose = f.GhostPose;
}

bool TGameSession::StartReplay(std::vector<TDriveFrame> frames, float startTime, bool escapeQuits) {
    if (frames.empty()) return false;
    if (Mode != TMode::Replay) {
        const TCar& car = *Cars[0];
        Live = TLiveState{car.Body->State,     car.GroundHeight, car.SmoothUp,   LightList.Ambient,
                          SnowEmitter->Active, CameraPreset,     Camera->Offset, Mode};
    }
    Player.Load(std::move(frames), startTime);
    Mode = TMode::Replay;
    ReplayCamera = -1;
    EscapeQuitsReplay = escapeQuits;
    // The bar shows a moment at the start of a replay watched after a drive.
    ReplayTouched = escapeQuits ? -100 : Clock;
    return true;
}

void TGameSession::StopReplay() {
    if (Mode != TMode::Replay) return;
    TCar& car = *Cars[0];
    car.Body->State = Live.Body;
    car.Body->NextState = Live.Body;
    car.GroundHeight = Live.Ground;
    car.SmoothUp = Live.Up;
    car.Place(Live.Body.Position.X, Live.Body.Position.Y, Live.Body.Angle);
    LightList.Ambient = Live.Ambient;
    SnowEmitter->Active = Live.Snow;
    SelectCameraPreset(Live.Camera);
    Camera->Offset = Live.Offset;
    GhostShown = false;
    Mode = Live.Mode;
}

TReplay TGameSession::ReplayOfDrive() const {
    return TReplay{Info.TrackFolder, TrackHashText, Recorder.StartTime(), Recorder.From(0)};
}

std::string TGameSession::SaveReplayFile() {
    TReplay replay = Mode == TMode::Replay ? TReplay{Info.TrackFolder, TrackHashText,
                                                     static_cast<float>(Player.StartTime()), Player.Frames()}
                                           : ReplayOfDrive();
    if (replay.Frames.empty()) return "";
    // The track's name and the date: test2-20261215-143005.replay
    const std::time_t now = std::time(nullptr);
    char date[32] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", local);
    std::string name = os::ExtractFileName(Info.TrackFolder);
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    const std::string stem = ReplaysFolder() + "/" + name + "-" + date;
    std::string path = stem + ".replay";
    for (int n = 2; os::FileExists(path) && n < 1000; ++n) path = stem + "-" + std::to_string(n) + ".replay";
    std::string error;
    if (!SaveReplay(path, replay, error)) {
        LogMessage("The replay cannot be saved: " + error);
        ShowNotice("Replay not saved");
        return "";
    }
    LogMessage("The replay was saved as " + path);
    ShowNotice("Replay saved");
    return path;
}

void TGameSession::PlayOnStart(TReplay replay) {
    Pending = std::make_unique<TReplay>(std::move(replay));
}

void TGameSession::ShowNotice(const std::string& text) {
    Hud.Notice = text;
    NoticeUntil = Clock + NoticeSeconds;
}

void TGameSession::PollKeys() {
    assert(Cars.size() == 1 && Camera);
    TCar& car = *Cars[0];
    const TKeyBindings& keys = Prefs().Keys;
    const auto down = [](uint16_t key) { return IsKeyDown(key); };
    car.KeyAccelerate = keys.Held(TAction::Accelerate, down);
    car.KeyBrake = keys.Held(TAction::Brake, down);
    car.KeySteerLeft = keys.Held(TAction::SteerLeft, down);
    car.KeySteerRight = keys.Held(TAction::SteerRight, down);

    CameraMoveY = keys.Held(TAction::CameraUp, down) ? -1 : keys.Held(TAction::CameraDown, down) ? 1 : 0;
    CameraMoveZ = keys.Held(TAction::CameraNear, down) ? -1 : keys.Held(TAction::CameraFar, down) ? 1 : 0;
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
    if (CameraPreset == ChaseCameraPreset)
        Chase.Follow(*Camera, player.Body->State, *Terrain, deltaTime);
    else
        Camera->Follow(deltaTime);
    PlaceSnowEmitter();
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

void TGameSession::PlaceSnowEmitter() {
    if (CameraPreset == ChaseCameraPreset) {
        // The flakes start above the road ahead, where this low view looks.
        SnowEmitter->Position = Camera->LookAt;
        SnowEmitter->Position.Z = Camera->Eye.Z + 15.0f;
    } else {
        SnowEmitter->Position = Camera->Eye;
        SnowEmitter->Position.Z = Camera->Eye.Z - 30.0f;
    }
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
    LapInProgress.Clear();
    RaceStartFrame = FramesRecorded;
    RaceStartTime = static_cast<float>(DriveTime);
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
        if (TrackList.Open) {
            int width = 0, height = 0;
            GetVideoSize(width, height);
            TrackList.Draw(*device, width, height);
        }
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
    std::vector<THudLine> extra;
    TRaceView live;
    const TRaceView* race = nullptr;
    if (Mode == TMode::Replay) {
        const TDriveFrame& f = Player.Current();
        if (f.HasRace) race = &f.Race;
    } else if (Race) {
        live = Race->View();
        race = &live;
    }
    if (Mode == TMode::Paused) extra = {{"PAUSED", TRaceHud::Yellow}, {"P: replay", TRaceHud::White}};
    if (race || !extra.empty() || !Hud.Notice.empty()) Hud.Draw(race, extra);
    // The replay's bar: while paused, and a moment after each replay key.
    if (Mode == TMode::Replay && (Player.Paused || Clock - ReplayTouched < ReplayBarSeconds)) {
        char speed[16];
        std::snprintf(speed, sizeof speed, "x%g", static_cast<double>(Player.Speed()));
        const std::string text = std::string(Player.Paused ? "REPLAY  PAUSED  " : "REPLAY  ") +
                                 FormatRaceTime(Player.Time() - Player.StartTime()) + " / " +
                                 FormatRaceTime(Player.EndTime() - Player.StartTime()) + "  " + speed;
        Hud.DrawBar(text, Player.Progress());
    }
}

void TGameSession::DrawGhost() {
    if (!GhostShown || !GhostObject) return;
    GhostObject->World = CarWorld(GhostPose.Up, GhostPose.Angle, GhostPose.X, GhostPose.Y, GhostPose.Ground);
    GhostObject->RenderBlended(GhostOpacity);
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
    DrawGhost();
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

const TSettings& TGameSession::Prefs() const {
    static const TSettings defaults;
    return Info.Settings ? Info.Settings->Current() : defaults;
}

void TGameSession::Remember(const std::function<void(TSettings&)>& change) {
    if (!Info.Settings) return;
    change(Info.Settings->Change());
    std::string error;
    if (!Info.Settings->Save(error)) LogMessage("cannot keep the settings: " + error);
}

void TGameSession::OpenTrackList() {
    TrackList.Show(TrackRoots(), Info.TrackFolder);
}

void TGameSession::KeyDown(uint16_t key) {
    if (Mode == TMode::Replay) {
        ReplayKeyDown(key);
        return;
    }
    if (TrackList.Open) {
        std::string notice;
        if (TrackList.KeyDown(key, notice) == TTrackListView::TAnswer::Drive) {
            NextTrack = TrackList.Chosen()->Folder;
            Stop(0);
        }
        if (!notice.empty()) ShowNotice(notice);
        return;
    }
    const TKeyBindings& keys = Prefs().Keys;
    // The console's keys: Tab shows it, Escape ends the session.
    const bool console = keys.IsBound(TAction::Console, key), quit = keys.IsBound(TAction::Quit, key);
    if (Mode == TMode::Paused && !console && !quit) {
        // The replay key watches the drive so far, the save key keeps it;
        // any other key drives on.
        if (keys.IsBound(TAction::Replay, key))
            StartReplay(Recorder.From(RaceStartIndex()), RaceStartTime, false);
        else if (keys.IsBound(TAction::SaveReplay, key))
            SaveReplayFile();
        else
            Mode = TMode::Driving;
        return;
    }
    if (console) TConsoleSession::KeyDown(os::VK_TAB);
    if (quit) TConsoleSession::KeyDown(os::VK_ESCAPE);
    if (Mode == TMode::Paused) return;
    for (size_t i = 0; i < ActionCount; ++i)
        if (keys.IsBound(static_cast<TAction>(i), key)) DoAction(static_cast<TAction>(i));
}

void TGameSession::DoAction(TAction action) {
    assert(SnowEmitter);
    const auto camera = [this](int index) {
        SelectCameraPreset(index);
        Remember([index](TSettings& s) { s.Camera = index; });
    };
    const auto night = [this](uint32_t colour) {
        LightList.Ambient = colour;
        Remember([colour](TSettings& s) { s.Ambient = colour; });
    };
    switch (action) {
    case TAction::Pause:
        Mode = TMode::Paused;
        break;
    case TAction::Replay:
        if (Race && Race->Finished()) StartReplay(Recorder.From(RaceStartIndex()), RaceStartTime, false);
        break;
    case TAction::Ghost:
        ShowGhost = !ShowGhost;
        break;
    case TAction::SaveReplay:
        SaveReplayFile();
        break;
    case TAction::Snow:
        SnowEmitter->Active = !SnowEmitter->Active;
        Remember([on = SnowEmitter->Active](TSettings& s) { s.Snow = on; });
        break;
    case TAction::CameraNext:
        camera((CameraPreset + 1) % CameraPresetCount);
        break;
    case TAction::CameraPrevious:
        camera((CameraPreset + CameraPresetCount - 1) % CameraPresetCount);
        break;
    case TAction::CameraFollow:
        camera(0);
        break;
    case TAction::CameraTop:
        camera(1);
        break;
    case TAction::CameraLow:
        camera(2);
        break;
    case TAction::CameraChase:
        camera(ChaseCameraPreset);
        break;
    case TAction::PutBack:
        PutCarBack();
        break;
    case TAction::NewRace: // after the finish only (A also accelerates)
        if (Race && Race->Finished()) RestartRace();
        break;
    case TAction::NightBlue:
        night(0xFF333388);
        break;
    case TAction::NightCyan:
        night(0xFF33DDFF);
        break;
    case TAction::NightYellow:
        night(0xFFDDEE66);
        break;
    case TAction::Daylight:
        night(0xFFFFFFFF);
        break;
    case TAction::TrackList:
        OpenTrackList();
        break;
    case TAction::Mute:
    case TAction::VolumeUp:
    case TAction::VolumeDown: {
        std::string notice;
        SoundControls.Step(action == TAction::Mute       ? TSoundControls::TStep::Mute
                           : action == TAction::VolumeUp ? TSoundControls::TStep::Louder
                                                         : TSoundControls::TStep::Softer,
                           Mixer, notice);
        ShowNotice(notice);
        Remember([&controls = SoundControls](TSettings& s) {
            s.Volume = controls.Volume * 100 / TSoundControls::VolumeSteps;
            s.Muted = controls.Muted;
        });
        break;
    }
    default: // held actions and the console's keys are handled elsewhere
        break;
    }
}

void TGameSession::ReplayKeyDown(uint16_t key) {
    ReplayTouched = Clock;
    const bool shift = IsKeyDown(os::VK_SHIFT);
    switch (key) {
    case os::VK_ESCAPE:
        if (EscapeQuitsReplay)
            Stop(0);
        else
            StopReplay();
        break;
    case os::VK_TAB:
        TConsoleSession::KeyDown(key);
        break;
    case os::VK_SPACE:
        Player.TogglePause();
        break;
    case os::VK_LEFT:
        if (shift)
            Player.StepFrames(-1);
        else
            Player.Scrub(-1);
        break;
    case os::VK_RIGHT:
        if (shift)
            Player.StepFrames(1);
        else
            Player.Scrub(1);
        break;
    case os::VK_UP:
        Player.Faster();
        break;
    case os::VK_DOWN:
        Player.Slower();
        break;
    case os::VK_F1:
    case KeyF2:
    case KeyF3:
        ReplayCamera = key - os::VK_F1;
        SelectCameraPreset(ReplayCamera);
        break;
    case KeyF8:
        ReplayCamera = ChaseCameraPreset;
        SelectCameraPreset(ReplayCamera);
        break;
    case os::VK_F12:
        SaveReplayFile();
        break;
    default:
        break;
    }
}

size_t TGameSession::RaceStartIndex() const {
    const uint64_t dropped = Recorder.Dropped();
    return RaceStartFrame > dropped ? static_cast<size_t>(RaceStartFrame - dropped) : 0;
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
