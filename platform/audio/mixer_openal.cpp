// The mixer over OpenAL Soft: one device and one context per mixer, made
// current whenever one of its calls needs it (a program normally has one).
#include "platform/audio/mixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace audio {

namespace {

// The game's world is left-handed with z up; OpenAL's is right-handed with y
// up. Exchanging y and z mirrors the world, so left and right come out as
// the camera shows them.
void ToAl(const Vec3& v, ALfloat out[3]) {
    // Only y and z trade places and x passes through, so a game point (1, 2, 3) reaches OpenAL as
    // (1, 3, 2); positions and both listener orientation vectors go through here alike.
    out[0] = v.X;
    out[1] = v.Z;
    out[2] = v.Y;
}

// Swaps NaN or infinity for the fallback so no setter hands a non-finite float to OpenAL; each
// caller picks its own fallback (gain 0, pitch 1, distances 1).
float Finite(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// alcGetError also clears the device's pending error, so the error is read once; with no error, or
// no text for it, the fixed phrase is returned.
std::string AlcErrorText(ALCdevice* device) {
    const ALCenum error = alcGetError(device);
    const ALCchar* text = error == ALC_NO_ERROR ? nullptr : alcGetString(device, error);
    return text ? text : "no reason given";
}

} // namespace

// Owns the device and context. Buffers and Sources map the mixer's 1-based ids to OpenAL names by
// index id - 1; a removed source is zeroed in place rather than erased, so later ids keep their
// slots and an id is never reused.
struct Mixer::Impl {
    ALCdevice* Device = nullptr;
    ALCcontext* Context = nullptr;
    // Set only by OpenLoopback; Render refuses to run without it.
    bool Loopback = false;
    // Stays 0 when the device reports no positive mixing rate.
    uint32_t Rate = 0;
    // Fetched only for loopback devices; Render calls through it.
    LPALCRENDERSAMPLESSOFT RenderSamples = nullptr;
    std::vector<ALuint> Buffers; // id - 1; 0 once removed
    std::vector<ALuint> Sources;
    // Float stereo samples for one Render piece, kept between calls so rendering does not allocate
    // each time.
    std::vector<float> Scratch;
    // Kept here so MakeContext can apply it to a new context and MasterGain answers without asking
    // OpenAL.
    float Master = 1;

    // al* calls act on the current context, so this one is made current before its sources and
    // buffers are deleted (zeroed slots skipped), then detached before it is destroyed; the device
    // closes last, also on a failed open where no context was made.
    ~Impl() {
        if (Context) {
            Use();
            for (ALuint source : Sources)
                if (source) alDeleteSources(1, &source);
            for (ALuint buffer : Buffers)
                if (buffer) alDeleteBuffers(1, &buffer);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(Context);
        }
        if (Device) alcCloseDevice(Device);
    }

    // Every method that issues al* calls calls this first, since another mixer's context may be
    // current; the check skips a redundant switch.
    void Use() const {
        if (alcGetCurrentContext() != Context) alcMakeContextCurrent(Context);
    }
    // Id 0 and out-of-range ids give name 0, which each caller treats as "no such source": with
    // three sources, id 3 reads Sources[2] and id 4 gives 0.
    ALuint Source(SourceId id) const { return id >= 1 && id <= Sources.size() ? Sources[id - 1] : 0; }
    ALuint Buffer(BufferId id) const { return id >= 1 && id <= Buffers.size() ? Buffers[id - 1] : 0; }

    // Makes the context with the attributes (zero-terminated) and reads the
    // rate it mixes at.
    bool MakeContext(const ALCint* attributes, std::string& error) {
        // Context is stored before the check, so a context that was created but could not be made
        // current is still destroyed by ~Impl.
        Context = alcCreateContext(Device, attributes);
        if (!Context || !alcMakeContextCurrent(Context)) {
            error = "the sound device gave no mixing context (" + AlcErrorText(Device) + ")";
            return false;
        }
        ALCint rate = 0;
        // The device's actual rate, which may differ from any requested one; a failed query leaves
        // rate at 0 and so Rate 0.
        alcGetIntegerv(Device, ALC_FREQUENCY, 1, &rate);
        Rate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
        // A new context's listener starts at its own default gain, so the stored master gain is
        // applied here.
        alListenerf(AL_GAIN, Master);
        return true;
    }
};

Mixer::Mixer(std::unique_ptr<Impl> impl) : P(std::move(impl)) {}
Mixer::~Mixer() = default;

// A null name asks OpenAL for its default output device; on any failure impl's destructor closes
// what was opened.
std::unique_ptr<Mixer> Mixer::OpenDevice(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->Device = alcOpenDevice(nullptr);
    if (!impl->Device) {
        error = "no sound output device could be opened";
        return nullptr;
    }
    if (!impl->MakeContext(nullptr, error)) return nullptr;
    return std::unique_ptr<Mixer>(new Mixer(std::move(impl)));
}

std::unique_ptr<Mixer> Mixer::OpenLoopback(uint32_t sampleRate, std::string& error) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        error = "the OpenAL library cannot mix without a device (no ALC_SOFT_loopback)";
        return nullptr;
    }
    // The loopback entry points are extension functions, so they are looked up at run time rather
    // than linked.
    const auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    const auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto impl = std::make_unique<Impl>();
    impl->Loopback = true;
    impl->RenderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Device is assigned inside the condition; short-circuiting means open runs only after all
    // three function pointers were found.
    if (!open || !supported || !impl->RenderSamples || !(impl->Device = open(nullptr))) {
        error = "the OpenAL library cannot open a loopback device";
        return nullptr;
    }
    const auto rate = static_cast<ALCsizei>(sampleRate);
    // Checked before the context is made, so an unsupported rate fails with a clear message
    // instead of a context error.
    if (!supported(impl->Device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        error = "the loopback device cannot mix stereo at " + std::to_string(sampleRate) + " Hz";
        return nullptr;
    }
    // Floating-point samples: OpenAL dithers the integer formats, and the
    // rounding here keeps silence silent. No HRTF: the same mix whatever the
    // user's settings.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 rate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
    if (!impl->MakeContext(attributes, error)) return nullptr;
    return std::unique_ptr<Mixer>(new Mixer(std::move(impl)));
}

bool Mixer::IsLoopback() const {
    return P->Loopback;
}

uint32_t Mixer::SampleRate() const {
    return P->Rate;
}

std::string Mixer::DeviceName() const {
    const ALCchar* name = alcGetString(P->Device, ALC_DEVICE_SPECIFIER);
    return name ? name : "";
}

BufferId Mixer::AddBuffer(const Sound& sound, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return BufferId(0);
    };
    // Samples must be whole frames: a stereo sound of 5 samples is refused, as is an empty one.
    if ((sound.Channels != 1 && sound.Channels != 2) || sound.Samples.empty() ||
        sound.Samples.size() % sound.Channels != 0)
        return fail("not a one- or two-channel sound with samples");
    // The byte count, two per sample, must fit ALsizei.
    if (sound.Samples.size() * 2 > 0x7FFFFFFFu) return fail("a sound too long for one buffer");
    P->Use();
    // Clears any earlier error so the check after alGenBuffers sees only that call's result.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return fail("no more sound buffers can be made");
    alBufferData(buffer, sound.Channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, sound.Samples.data(),
                 static_cast<ALsizei>(sound.Samples.size() * 2), static_cast<ALsizei>(sound.SampleRate));
    if (alGetError() != AL_NO_ERROR) {
        // A refused upload deletes the fresh buffer so no unreachable name is left behind.
        alDeleteBuffers(1, &buffer);
        return fail("the sound device refused the sound (" + std::to_string(sound.SampleRate) + " Hz)");
    }
    P->Buffers.push_back(buffer);
    // The id is the new size, so the first buffer is id 1 and 0 stays free to mean failure.
    return static_cast<BufferId>(P->Buffers.size());
}

SourceId Mixer::AddSource(BufferId bufferId, bool looping) {
    const ALuint buffer = P->Buffer(bufferId);
    // An unknown id returns 0 without touching OpenAL.
    if (!buffer) return 0;
    P->Use();
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return 0;
    // OpenAL takes the buffer name through the integer setter.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    P->Sources.push_back(source);
    return static_cast<SourceId>(P->Sources.size());
}

void Mixer::RemoveSource(SourceId id) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        alDeleteSources(1, &source);
        // Zeroing the slot makes a second removal of the same id, and every setter on it, do
        // nothing.
        P->Sources[id - 1] = 0;
    }
}

void Mixer::SetGain(SourceId id, float gain) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        // Negative and non-finite gains become 0 (silence); there is no upper bound.
        alSourcef(source, AL_GAIN, std::max(0.0f, Finite(gain, 0)));
    }
}

void Mixer::SetPitch(SourceId id, float pitch) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        // NaN becomes 1 and the rest is clamped to 0.1..8, so 20 plays at 8.
        alSourcef(source, AL_PITCH, std::clamp(Finite(pitch, 1), 0.1f, 8.0f));
    }
}

void Mixer::SetPosition(SourceId id, const Vec3& position) {
    if (const ALuint source = P->Source(id)) {
        // A non-finite component drops the whole update, keeping the previous position.
        if (!std::isfinite(position.X) || !std::isfinite(position.Y) || !std::isfinite(position.Z)) return;
        ALfloat at[3];
        ToAl(position, at);
        P->Use();
        alSourcefv(source, AL_POSITION, at);
    }
}

void Mixer::SetFollowsListener(SourceId id, bool follows) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        alSourcei(source, AL_SOURCE_RELATIVE, follows ? AL_TRUE : AL_FALSE);
        // A relative source at the origin sits on the listener; turning following off leaves the
        // position as it is, now read in world space.
        if (follows) alSource3f(source, AL_POSITION, 0, 0, 0);
    }
}

void Mixer::SetDistances(SourceId id, float reference, float rolloff) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        // Negative values floor at 0; non-finite ones become 1.
        alSourcef(source, AL_REFERENCE_DISTANCE, std::max(0.0f, Finite(reference, 1)));
        alSourcef(source, AL_ROLLOFF_FACTOR, std::max(0.0f, Finite(rolloff, 1)));
    }
}

void Mixer::Play(SourceId id) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        alSourcePlay(source);
    }
}

void Mixer::Stop(SourceId id) {
    if (const ALuint source = P->Source(id)) {
        P->Use();
        alSourceStop(source);
    }
}

bool Mixer::IsPlaying(SourceId id) const {
    const ALuint source = P->Source(id);
    if (!source) return false;
    P->Use();
    // If the query fails the state stays stopped; a paused source also reports false.
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void Mixer::SetListener(const Vec3& position, const Vec3& forward, const Vec3& up) {
    P->Use();
    ALfloat at[3];
    // A bad position is skipped but orientation is still applied, and a bad orientation below
    // returns after the position was set.
    if (std::isfinite(position.X) && std::isfinite(position.Y) && std::isfinite(position.Z)) {
        ToAl(position, at);
        alListenerfv(AL_POSITION, at);
    }
    // Up made perpendicular to forward, both of unit length.
    const auto dot = [](const Vec3& a, const Vec3& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; };
    const float forwardLength = std::sqrt(dot(forward, forward));
    // The negated comparison also rejects NaN; a zero-length forward keeps the previous
    // orientation.
    if (!(forwardLength > 1e-6f) || !std::isfinite(forwardLength)) return;
    const Vec3 f{forward.X / forwardLength, forward.Y / forwardLength, forward.Z / forwardLength};
    // Subtracts up's part along forward: forward (0, 2, 0) and up (0, 1, 1) give f (0, 1, 0),
    // along 1, u0 (0, 0, 1) and u (0, 0, 1).
    const float along = dot(up, f);
    const Vec3 u0{up.X - along * f.X, up.Y - along * f.Y, up.Z - along * f.Z};
    const float upLength = std::sqrt(dot(u0, u0));
    // Up parallel to forward leaves nothing after the subtraction, so the previous orientation is
    // kept.
    if (!(upLength > 1e-6f) || !std::isfinite(upLength)) return;
    const Vec3 u{u0.X / upLength, u0.Y / upLength, u0.Z / upLength};
    ALfloat orientation[6];
    ToAl(f, orientation);
    ToAl(u, orientation + 3);
    alListenerfv(AL_ORIENTATION, orientation);
}

void Mixer::SetMasterGain(float gain) {
    P->Master = std::max(0.0f, Finite(gain, 0));
    P->Use();
    alListenerf(AL_GAIN, P->Master);
}

float Mixer::MasterGain() const {
    return P->Master;
}

bool Mixer::Render(uint32_t frames, int16_t* out) {
    // Only loopback mixers render; out must hold frames * 2 interleaved stereo samples. Zero
    // frames returns true without mixing.
    if (!P->Loopback || !out) return false;
    P->Use();
    // In pieces of a bounded size, so a long stall needs no large scratch.
    constexpr uint32_t Piece = 4096;
    // At most 4096 stereo frames, 8192 floats, whatever frames is.
    P->Scratch.resize(size_t(std::min(frames, Piece)) * 2);
    while (frames > 0) {
        const uint32_t count = std::min(frames, Piece);
        P->RenderSamples(P->Device, P->Scratch.data(), static_cast<ALCsizei>(count));
        for (size_t i = 0; i < size_t(count) * 2; ++i) {
            // 1.0 maps to 32767; out-of-range values clamp, so 1.5 (49150.5) gives 32767; NaN
            // gives 0; lrint rounds in the current mode, to nearest by default.
            const float scaled = P->Scratch[i] * 32767.0f;
            *out++ = std::isfinite(scaled)
                         ? static_cast<int16_t>(std::lrint(std::clamp(scaled, -32768.0f, 32767.0f)))
                         : int16_t(0);
        }
        frames -= count;
    }
    return true;
}

} // namespace audio
