#include "game/carsound.h"

#include "engine/core/e_error.h"
#include "engine/world/e_view.h"
#include "game/car.h"
#include "game/race.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cmath>

namespace {

// Sounds at the car are at full loudness up to this distance from the
// camera and fall off slowly beyond it, so every view hears the car.
constexpr float CarSoundReference = 40, CarSoundRolloff = 0.6f;

// Time constants of the smoothed levels, seconds.
constexpr float EngineLoadTime = 0.12f, SlideTime = 0.05f, WindTime = 0.5f;

// Loudness of each sound at its fullest (the mix keeps under full scale).
constexpr float EngineIdleGain = 0.3f, EngineFullGain = 0.75f;
constexpr float SlideGain = 0.6f, WindGain = 0.35f, WallHitGain = 1.0f, GateGain = 0.35f, LapGain = 0.5f;

audio::Vec3 ToAudio(const TVector3D& v) {
    return {v.X, v.Y, v.Z};
}

float Approach(float level, float target, float deltaTime, float timeConstant) {
    const float k = 1 - std::exp(-std::max(deltaTime, 0.0f) / timeConstant);
    return level + (target - level) * k;
}

float Ramp(float x, float quiet, float loudest) {
    return std::clamp((x - quiet) / (loudest - quiet), 0.0f, 1.0f);
}

} // namespace

TCarSound::TCarSound(audio::Mixer& mixer, const std::string& folder) : Mixer(mixer) {
    Engine = Load(folder, EngineFile, true);
    Slide = Load(folder, SlideFile, true);
    Wind = Load(folder, WindFile, true);
    WallHit = Load(folder, WallHitFile, false);
    Gate = Load(folder, GateFile, false);
    Lap = Load(folder, LapFile, false);
    for (const audio::SourceId atCar : {Engine, Slide, WallHit})
        Mixer.SetDistances(atCar, CarSoundReference, CarSoundRolloff);
    for (const audio::SourceId inHead : {Wind, Gate, Lap}) Mixer.SetFollowsListener(inHead, true);
    Mixer.SetGain(Engine, EngineIdleGain);
    Mixer.SetGain(Slide, 0);
    Mixer.SetGain(Wind, 0);
    Mixer.SetGain(Gate, GateGain);
    Mixer.SetGain(Lap, LapGain);
    for (const audio::SourceId loop : {Engine, Slide, Wind}) Mixer.Play(loop);
}

TCarSound::~TCarSound() {
    for (const audio::SourceId source : {Engine, Slide, Wind, WallHit, Gate, Lap}) Mixer.RemoveSource(source);
}

audio::SourceId TCarSound::Load(const std::string& folder, const char* file, bool looping) {
    const std::string path = folder + "\\" + file;
    audio::Sound sound;
    std::string why;
    audio::BufferId buffer = 0;
    if (audio::LoadWavFile(path, sound, &why)) buffer = Mixer.AddBuffer(sound, &why);
    if (!buffer) {
        LogMessage("The sound " + path + " cannot be played (" + why + "); the game goes on without it.");
        return 0;
    }
    return Mixer.AddSource(buffer, looping);
}

void TCarSound::Update(const TCar& car, const TCamera& camera, bool snow, const TRace* race,
                       float deltaTime) {
    const TBody& body = *car.Body;
    const TBodyState& state = body.State;
    const float c = std::cos(state.Angle), s = std::sin(state.Angle);
    const float forward = state.Velocity.X * c + state.Velocity.Y * s;
    const float sideways = -state.Velocity.X * s + state.Velocity.Y * c;
    const float speed = std::hypot(state.Velocity.X, state.Velocity.Y);

    const TVector3D up = camera.Up;
    const TVector3D toTarget{camera.LookAt.X - camera.Eye.X, camera.LookAt.Y - camera.Eye.Y,
                             camera.LookAt.Z - camera.Eye.Z};
    Mixer.SetListener(ToAudio(camera.Eye), ToAudio(toTarget), ToAudio(up));
    const audio::Vec3 at{state.Position.X, state.Position.Y, car.GroundHeight};

    // The engine works while it drives the car: the throttle, or the brake
    // once it reverses.
    const bool working = car.Input.Throttle > 0 || (car.Input.Throttle < 0 && forward < 0.5f);
    EngineLoad = Approach(EngineLoad, working ? 1.0f : 0.0f, deltaTime, EngineLoadTime);
    const float revs = std::min(std::fabs(forward) / EngineTopSpeed, 1.0f);
    Mixer.SetPosition(Engine, at);
    Mixer.SetPitch(Engine, 1 + (EngineTopPitch - 1) * revs);
    Mixer.SetGain(Engine, EngineIdleGain + (EngineFullGain - EngineIdleGain) * EngineLoad);

    SlideLevel =
        Approach(SlideLevel, Ramp(std::fabs(sideways), SlideQuiet, SlideLoudest), deltaTime, SlideTime);
    Mixer.SetPosition(Slide, at);
    Mixer.SetPitch(Slide, 0.9f + 0.25f * std::min(speed / EngineTopSpeed, 1.0f));
    Mixer.SetGain(Slide, SlideGain * SlideLevel);

    // One knock for a contact, when it first meets the wall hard enough to
    // be heard; a car pressed against a wall or scraping along it keeps one
    // contact, and a touch that turns into a hit knocks at the hit.
    const float intoWall = body.WallHitSpeed;
    if (intoWall > 0) {
        if (SinceContact >= ContactGap) ContactKnocked = false; // a new contact
        if (!ContactKnocked && intoWall >= WallHitLeast) {
            Mixer.SetPosition(WallHit, at);
            Mixer.SetGain(WallHit, WallHitGain * std::clamp(intoWall / WallHitLoudest, 0.1f, 1.0f));
            Mixer.Play(WallHit);
            ContactKnocked = true;
            ++Knocks;
        }
        SinceContact = 0;
    } else {
        SinceContact += std::max(deltaTime, 0.0f);
    }

    WindLevel = Approach(WindLevel, snow ? 0.6f + 0.4f * std::min(speed / EngineTopSpeed, 1.0f) : 0.0f,
                         deltaTime, WindTime);
    Mixer.SetGain(Wind, WindGain * WindLevel);

    // The race's counters only grow; a new race starts them again.
    if (race != SeenRace) {
        SeenRace = race;
        SeenGates = race ? race->GatesPassed : 0;
        SeenLaps = race ? race->LapsFinished : 0;
    } else if (race) {
        if (race->LapsFinished > SeenLaps)
            Mixer.Play(Lap);
        else if (race->GatesPassed > SeenGates)
            Mixer.Play(Gate);
        SeenGates = race->GatesPassed;
        SeenLaps = race->LapsFinished;
    }
}

bool TSoundControls::KeyDown(uint16_t key, audio::Mixer* mixer, std::string& notice) {
    if (key == 'M')
        Step(TStep::Mute, mixer, notice);
    else if (key == os::VK_MULTIPLY)
        Step(TStep::Louder, mixer, notice);
    else if (key == os::VK_DIVIDE)
        Step(TStep::Softer, mixer, notice);
    else
        return false;
    return true;
}

void TSoundControls::Step(TStep step, audio::Mixer* mixer, std::string& notice) {
    if (step == TStep::Mute)
        Muted = !Muted;
    else if (step == TStep::Louder)
        Volume = std::min(Volume + 1, VolumeSteps), Muted = false;
    else
        Volume = std::max(Volume - 1, 0), Muted = false;
    if (!mixer) {
        notice = "No sound";
        return;
    }
    Apply(*mixer);
    notice = Muted ? "Sound off" : "Volume " + std::to_string(Volume * 100 / VolumeSteps) + "%";
}

void TSoundControls::Apply(audio::Mixer& mixer) const {
    // Steps of equal loudness to the ear: the gain goes with the square.
    const float fraction = static_cast<float>(Volume) / VolumeSteps;
    mixer.SetMasterGain(Muted ? 0.0f : fraction * fraction);
}
