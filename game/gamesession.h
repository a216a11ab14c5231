// GameSession: the driving session. It loads a track folder, puts one car on
// it and then, frame by frame, reads the keyboard, moves the car and the
// camera, simulates snow and smoke, and draws terrain, car shadow, smoke,
// placed objects, snow, help text, the light map over the whole frame and the
// lens flares.
//
// The session owns its terrain, camera, cars, physics and snow; the global
// MeshObjects, LightList and ControlLayer are loaded from the track and kept
// after it ends; SmokeSystem is made and freed on its behalf by the car unit.
// Escape ends it with 0, closing the window with -1.
//
// A frame is PollKeys (keyboard into the car and the camera), Simulate (camera,
// snow, smoke, forces, car, physics step: plain state, no device call) and
// Draw (transforms, scene, light map, flares, present). Tools and tests that
// run the simulation without a loop call Start, then set the car's key flags
// and call Simulate per frame, then Finish.
#pragma once

#include "engine/world/e_race.h"
#include "game/carsound.h"
#include "game/chasecamera.h"
#include "game/consolesession.h"
#include "game/driverecord.h"
#include "game/race.h"
#include "game/racehud.h"
#include "game/records.h"
#include "game/replayplayer.h"
#include "game/roadtrail.h"
#include "game/settings.h"
#include "game/tracklistview.h"

#include "platform/gfx/device.h"
#include "platform/gfx/font.h"
#include <functional>

#include <memory>
#include <string>
#include <vector>

class TTerrain;
class TCamera;
class TCar;
class TPhysics;
class TParticleSystem;
class TEmitter;
class TDriveTrace;
class TMeshObject;

// The camera views: the three follow views of F1 to F3 (eye offset from the
// point looked at) and the chase view of F8 (Offset.y behind the car, Offset.z
// above its ground), each with its vertical field of view in radians.
struct TCameraPreset {
    float OffsetY, OffsetZ;
    float Fov;
};
inline constexpr int CameraPresetCount = 4;
inline constexpr int ChaseCameraPreset = 3;
extern const TCameraPreset CameraPresets[CameraPresetCount];

// How fast the camera keys move the view (world units a second: one unit a
// frame at 60 frames a second), and how far.
inline constexpr float CameraKeySpeed = 60.0f;
struct TCameraBounds {
    float MinY, MaxY, MinZ, MaxZ;
};
inline constexpr TCameraBounds FollowCameraBounds{-200, 200, 5, 400};
inline constexpr TCameraBounds ChaseCameraBounds{6, 60, 1.5f, 40};

// How see-through the ghost is (its opacity), how long a notice and the
// replay's bar after a replay key stay on screen (seconds).
inline constexpr float GhostOpacity = 0.4f;
inline constexpr double NoticeSeconds = 2.0, ReplayBarSeconds = 2.5;

struct TGameSessionInfo {
    std::string TrackFolder;  // relative paths are taken from the current folder
    std::string ObjectFolder; // always replaced by the program's mesh folder
    // The player's settings (keys, camera, night colour, snow), changed as
    // the player changes them; without a store the defaults are used.
    TSettingsStore* Settings = nullptr;
};

class TGameSession : public TConsoleSession {
public:
    TGameSession(os::WindowHandle window, const TGameSessionInfo& info);
    ~TGameSession() override;

    // After every frame, one line of the car's state into this trace (not owned).
    void SetTrace(TDriveTrace* trace) { Trace = trace; }
    // Called with each lap's number and time as the car finishes it.
    void SetLapReport(std::function<void(int lap, double seconds)> report) { LapReport = std::move(report); }
    // The sounds play through this mixer (not owned; null: silent). Set
    // before Start.
    void SetMixer(audio::Mixer* mixer) { Mixer = mixer; }

    // Loads the track and makes snow, camera, physics, smoke and the car.
    void Start() override;
    // Frees what Start made, smoke first and the terrain last.
    void Finish() override;
    // Advances camera, snow, smoke and the car's physics by deltaTime seconds
    // from the car's key flags as they are set; draws nothing.
    void Simulate(float deltaTime);
    // Sets the camera view of F1 (0) to F3 (2), or the chase view of F8 (3).
    void SelectCameraPreset(int index);
    // Puts the car back on the road (R), on the ground, stopped: in a race at
    // the gate passed last (the start before the first) facing the next one;
    // otherwise where it last drove on the road, facing the way it drove.
    // False when there is no such place (the car then stays).
    bool PutCarBack();
    // A new race from the start (Enter after the finish): the car at the
    // start, stopped, the race clock not started.
    void RestartRace();
    // A short message in the top right corner for NoticeSeconds.
    void ShowNotice(const std::string& text);

    // Driving; paused (Space: the race clock and the car stop); or watching
    // a replay (P after the finish or from the pause, or --replay).
    enum class TMode { Driving, Paused, Replay };
    // Shows recorded frames instead of driving. With escapeQuits (a replay
    // file given on the command line) Escape ends the session; otherwise it
    // returns to the drive as it was. False, changing nothing, for no frames.
    bool StartReplay(std::vector<TDriveFrame> frames, float startTime, bool escapeQuits);
    // Back to the drive as it was before the replay.
    void StopReplay();
    // Saves the drive so far (or the replay being watched) as a replay file
    // in ReplaysFolder(); the file's path, or "" (the reason logged).
    std::string SaveReplayFile();
    // The drive so far as a replay of this track.
    TReplay ReplayOfDrive() const;
    // Start shows this replay (for --replay) instead of driving.
    void PlayOnStart(TReplay replay);
    // Shows the tracks to choose from over the drive (F9), which waits meanwhile.
    void OpenTrackList();

    std::unique_ptr<TTerrain> Terrain;
    TGameSessionInfo Info;
    std::unique_ptr<TCamera> Camera;
    std::vector<std::unique_ptr<TCar>> Cars;
    std::unique_ptr<TPhysics> Physics;
    std::unique_ptr<TParticleSystem> Snow;
    TEmitter* SnowEmitter = nullptr; // owned by Snow
    gfx::FontPtr HelpFont;
    int CameraPreset = 0; // the view last chosen, index into CameraPresets
    TChaseCamera Chase;
    TRoadTrail Trail;
    // The car's start: race.txt's start when it has one, else (90, 30) facing +x.
    TVector2D StartPosition;
    float StartHeading = 0;
    TRaceLayout RaceLayout;
    std::unique_ptr<TRace> Race; // only for a track with a race
    TRaceHud Hud;
    TTrackRecords Records;
    std::string RecordsPath;
    std::unique_ptr<TCarSound> Sound; // with a mixer
    TSoundControls SoundControls;     // M, keypad * and /
    std::string TrackHashText;        // of the track's files, for records and replays
    TMode Mode = TMode::Driving;
    TDriveRecorder Recorder;
    TReplayPlayer Player;
    // The best lap to race against, drawn see-through while racing (G hides it).
    TGhostLap Ghost;
    bool ShowGhost = true;
    TTrackListView TrackList;
    // The track chosen in the list: the session has ended to drive it.
    std::string NextTrack;
    bool GhostShown = false; // drawn this frame, at GhostPose
    TCarPose GhostPose;

protected:
    void Update(float deltaTime) override;
    void KeyDown(uint16_t key) override;
    // The held keys: arrows (or a controller's triggers, A and B, left stick
    // and d-pad) into the car's key flags, Page Up / Page Down and keypad + / -
    // into the way the camera moves (the first of each pair wins), which
    // Simulate applies for the frame's time.
    void PollKeys();
    void Draw();
    // After a driving frame: the ghost's pose, the lap being driven kept for
    // a ghost, and the frame into the recorder.
    void RecordFrame(float deltaTime);
    // A replay frame: the player moves on and the car, view, night colour
    // and snow become the frame's; snow and smoke move on as they do driving.
    void ShowReplayFrame(float deltaTime);

private:
    void RenderScene();
    // After the back buffer changed size: the projection's aspect follows it
    // and the light map takes the new back buffer as its target.
    void FollowBackBuffer();

    // Moves the camera offset by the held camera keys for deltaTime seconds,
    // within the bounds of the current view.
    void MoveCamera(float deltaTime);
    // Puts the car at rest at position, facing heading, upright on the ground.
    void PlaceCar(const TVector2D& position, float heading);
    // Loads the records of the track and hands the best lap to the race.
    void LoadTrackRecords();
    // After a step: reports finished laps and keeps new records.
    void KeepRecords(int lapsBefore);
    void DrawHud();
    void DrawSky(gfx::Device& device);
    void DrawGhost();
    // Keeps the lap just driven as the ghost when it is the best.
    void KeepGhost();
    void ReplayKeyDown(uint16_t key);
    // What a key bound to the action does while driving.
    void DoAction(TAction action);
    // The settings in force: the store's, or the defaults without one.
    const TSettings& Prefs() const;
    // Applies a change the player made to the settings and writes them.
    void Remember(const std::function<void(TSettings&)>& change);
    void PlaceSnowEmitter();
    // Where the race in progress began in the recorder.
    size_t RaceStartIndex() const;

    TDriveTrace* Trace = nullptr;
    uint64_t SeenResets = 0;
    int CameraMoveY = 0, CameraMoveZ = 0; // -1, 0 or +1, from the held keys
    std::function<void(int, double)> LapReport;
    bool RecordsProblemReported = false;
    audio::Mixer* Mixer = nullptr;
    double DriveTime = 0;        // seconds driven (paused time not counted)
    uint64_t FramesRecorded = 0; // every frame ever added to the recorder
    uint64_t RaceStartFrame = 0; // FramesRecorded when the race in progress began
    float RaceStartTime = 0;     // DriveTime then
    TGhostLap LapInProgress;
    std::string GhostPath;
    std::unique_ptr<TMeshObject> GhostObject; // the car's model, drawn for the ghost
    double Clock = 0;                         // seconds of real time, for the replay's bar
    // While watching: how to get back, the camera chosen (-1: the recorded
    // one) and when a replay key was last pressed (the bar shows a while).
    bool EscapeQuitsReplay = false;
    struct TLiveState {
        TBodyState Body;
        float Ground = 0;
        TVector3D Up;
        uint32_t Ambient = 0;
        bool Snow = true;
        int Camera = 0;
        TVector3D Offset;
        TMode Mode = TMode::Driving;
    } Live;
    std::unique_ptr<TReplay> Pending; // to show from Start
    double NoticeUntil = 0;
    int LapsKept = 0, BestLapsKept = 0; // the race's counters as the ghost last saw them
    int ReplayCamera = -1;
    double ReplayTouched = -100;
    TBody ReplayBody; // where the camera looks while watching
};

// Fills a font description and creates the font on device; count is accepted
// and ignored, the face name is cut to 31 characters.
gfx::Result MakeFont(gfx::Device& device, int32_t height, int32_t width, int32_t weight, int32_t count,
                     int32_t italic, uint8_t charSet, uint8_t outputPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, const std::string& faceName, gfx::FontPtr& font);

// The ambient colour given by the command-line word after "light" (decimal, or
// hexadecimal after "$" or "0x"); 0xFFFFFFFF when absent or unreadable.
uint32_t AmbientFromCommandLine();
