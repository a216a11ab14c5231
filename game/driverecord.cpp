/*
 * Keeps a bounded drive in memory, finds frames by time, and turns replays and ghost laps into
 * little-endian bytes and back. TWriter and TReader walk one shared field list per record
 * (PoseFields, FrameFields), and FrameBytes and GhostFrameBytes measure a record by writing a
 * default one. Parsing checks the magic, the version, the record size and the header lengths, then
 * requires the count times the record size to equal the bytes left before it allocates. A failed
 * parse leaves the output empty. Saving makes the parent folder and then writes atomically, and
 * loading reads under a size cap.
 */
#include "game/driverecord.h"

#include "game/records.h"
#include "platform/os/files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// Both magics are eight bytes, and the ghost's trailing space must match as well.
constexpr std::string_view ReplayMagic = "CPREPLAY";
constexpr std::string_view GhostMagic = "CPGHOST ";
// A file of any other version is refused outright; there is no conversion.
constexpr uint32_t ReplayVersion = 1, GhostVersion = 1;
// A replay names its track folder; a path is never longer than this.
constexpr uint32_t MaxTrackNameBytes = 4096;
// Files larger than this are not read: a replay of the longest drive the
// recorder keeps is about 32 MB, a ghost of a ten-minute lap 1.3 MB.
constexpr uint64_t MaxReplayBytes = uint64_t(256) << 20, MaxGhostBytes = uint64_t(64) << 20;

// Writes each field low byte first, whatever the host order: a bool as one byte 0 or 1, and an int
// or float as its 32-bit pattern. For example, Field(uint32_t(0x01020304)) appends 04 03 02 01.
class TWriter {
public:
    std::string Out;
    void Field(uint8_t v) { Out.push_back(static_cast<char>(v)); }
    void Field(bool v) { Field(static_cast<uint8_t>(v ? 1 : 0)); }
    void Field(uint32_t v) {
        for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    // A negative int keeps its two's-complement bits, so -1 is written as FF FF FF FF and TReader
    // reads it back as -1.
    void Field(int v) { Field(static_cast<uint32_t>(v)); }
    void Field(float v) { Field(std::bit_cast<uint32_t>(v)); }
    void Bytes(std::string_view bytes) { Out.append(bytes); }
};

// Reads fields from bytes; past the end or at a number that is not finite
// it stops reading and remembers why.
class TReader {
public:
    explicit TReader(std::string_view in) : In(in) {}
    // Once Problem is set, Need refuses every later read, so the first reason is the one kept and
    // callers may read several fields before checking Ok once.
    bool Ok() const { return Problem.empty(); }
    std::string Problem;
    // At only advances after Need has seen enough bytes left, so it never passes In.size() and
    // this never underflows.
    size_t Left() const { return In.size() - At; }

    void Field(uint8_t& v) {
        if (!Need(1)) return;
        v = static_cast<uint8_t>(In[At++]);
    }
    void Field(bool& v) {
        uint8_t byte = 0;
        Field(byte);
        v = byte != 0;
    }
    void Field(uint32_t& v) {
        if (!Need(4)) return;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(In[At++])) << (8 * i);
    }
    void Field(int& v) {
        uint32_t u = 0;
        Field(u);
        v = static_cast<int>(u);
    }
    void Field(float& v) {
        uint32_t u = 0;
        Field(u);
        v = std::bit_cast<float>(u);
        // Only a read that succeeded is checked, so a short read keeps its "cut short" reason
        // instead of being called not finite.
        if (Ok() && !std::isfinite(v)) Problem = "it holds a number that is not finite";
    }
    // The view points into the input, so it lives only as long as the input does; ParseReplay
    // copies the name and hash out before returning.
    std::string_view Bytes(size_t n) {
        if (!Need(n)) return {};
        const std::string_view bytes = In.substr(At, n);
        At += n;
        return bytes;
    }

private:
    bool Need(size_t n) {
        if (!Ok()) return false;
        if (Left() < n) {
            Problem = "it is cut short";
            return false;
        }
        return true;
    }
    std::string_view In;
    size_t At = 0;
};

// One list of a pose's fields, for writing and reading alike.
template <typename IO, typename Pose> void PoseFields(IO& io, Pose& p) {
    // The order here is the order on disk. Adding a field changes FrameBytes and GhostFrameBytes,
    // so files written before it are refused by size.
    io.Field(p.X);
    io.Field(p.Y);
    io.Field(p.Angle);
    io.Field(p.Ground);
    io.Field(p.Up.X);
    io.Field(p.Up.Y);
    io.Field(p.Up.Z);
}

// The templates let one list serve TWriter, which only reads the fields, and TReader, which
// assigns them; the writer therefore needs a non-const frame or pose, which is why the formatters
// copy each one first.
template <typename IO, typename Frame> void FrameFields(IO& io, Frame& f) {
    io.Field(f.Time);
    PoseFields(io, f.Car);
    io.Field(f.After.X);
    io.Field(f.After.Y);
    io.Field(f.Velocity.X);
    io.Field(f.Velocity.Y);
    io.Field(f.AfterAngle);
    io.Field(f.Spin);
    io.Field(f.Keys);
    io.Field(f.Snow);
    io.Field(f.Ambient);
    // Eye, LookAt and CameraUp are written in that order, each as X, Y, Z.
    for (auto* v : {&f.Eye, &f.LookAt, &f.CameraUp}) {
        io.Field(v->X);
        io.Field(v->Y);
        io.Field(v->Z);
    }
    io.Field(f.Fov);
    io.Field(f.HasRace);
    io.Field(f.Race.Laps);
    io.Field(f.Race.Lap);
    io.Field(f.Race.NextGate);
    io.Field(f.Race.Finished);
    io.Field(f.Race.WrongWay);
    io.Field(f.Race.LapTime);
    io.Field(f.Race.RaceTime);
    io.Field(f.Race.LastLap);
    io.Field(f.Race.BestLap);
    io.Field(f.Race.SplitShown);
    io.Field(f.Race.SplitDelta);
    io.Field(f.Ghost);
    PoseFields(io, f.GhostPose);
}

// Measures a record by writing a default frame, so the size follows FrameFields and the field
// types, not sizeof(TDriveFrame) with its padding.
size_t FrameBytes() {
    TWriter writer;
    TDriveFrame frame;
    FrameFields(writer, frame);
    return writer.Out.size();
}

size_t GhostFrameBytes() {
    TWriter writer;
    float time = 0;
    TCarPose pose;
    writer.Field(time);
    PoseFields(writer, pose);
    return writer.Out.size();
}

bool ReadFileForParse(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& error) {
    std::string reason;
    if (os::ReadWholeFile(path, maxBytes, bytes, reason)) return true;
    error = path + ": " + reason;
    return false;
}

// A bare file name has an empty parent and no folder is made; create_directories reports no error
// when the folder already exists.
bool SaveBytes(const std::string& path, const std::string& bytes, std::string& error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    return os::WriteFileAtomically(path, bytes, error);
}

} // namespace

// A MaxFrames of zero records nothing. When the recorder is full, the oldest frame goes and its
// time becomes StartTime. With MaxFrames 2 and frames at 0, 1 and 2, the recorder keeps 1 and 2,
// Dropped is 1 and StartTime is 0.
void TDriveRecorder::Add(const TDriveFrame& frame) {
    if (MaxFrames == 0) return;
    if (Frames.size() >= MaxFrames) {
        LastDroppedTime = Frames.front().Time;
        Frames.pop_front();
        ++DroppedFrames;
    }
    Frames.push_back(frame);
}

void TDriveRecorder::Clear() {
    Frames.clear();
    DroppedFrames = 0;
    LastDroppedTime = 0;
}

std::vector<TDriveFrame> TDriveRecorder::From(size_t first) const {
    // An index at or past the end gives an empty vector rather than an iterator past the end.
    if (first >= Frames.size()) return {};
    return std::vector<TDriveFrame>(Frames.begin() + static_cast<std::ptrdiff_t>(first), Frames.end());
}

size_t FrameAt(const std::vector<TDriveFrame>& frames, double t) {
    // Times are kept as floats: a frame within a tenth of a millisecond has
    // come (frames are at least a millisecond apart).
    t += 1e-4;
    // upper_bound finds the first frame later than t, and the one before it is the answer. With
    // times 0.0, 0.5, 1.0 and t 0.7, it finds the frame at 1.0, so the index is 1. An empty list
    // also gives 0.
    const auto after = std::upper_bound(frames.begin(), frames.end(), t,
                                        [](double time, const TDriveFrame& f) { return time < f.Time; });
    return after == frames.begin() ? 0 : static_cast<size_t>(after - frames.begin()) - 1;
}

// Layout: magic, version, frame size, name length and bytes, hash length and bytes, start time,
// frame count, then the frames back to back; ParseReplay reads them in the same order.
std::string FormatReplay(const TReplay& replay) {
    TWriter writer;
    writer.Bytes(ReplayMagic);
    writer.Field(ReplayVersion);
    writer.Field(static_cast<uint32_t>(FrameBytes()));
    writer.Field(static_cast<uint32_t>(replay.TrackFolder.size()));
    writer.Bytes(replay.TrackFolder);
    writer.Field(static_cast<uint32_t>(replay.TrackHash.size()));
    writer.Bytes(replay.TrackHash);
    writer.Field(replay.StartTime);
    writer.Field(static_cast<uint32_t>(replay.Frames.size()));
    for (const TDriveFrame& frame : replay.Frames) {
        TDriveFrame copy = frame;
        FrameFields(writer, copy);
    }
    return writer.Out;
}

bool ParseReplay(std::string_view bytes, TReplay& replay, std::string& error) {
    // Resetting first means every early return leaves an empty replay.
    replay = TReplay{};
    TReader reader(bytes);
    // A file shorter than the magic makes Bytes return an empty view, which fails this test too,
    // so such a file is called not a replay.
    if (reader.Bytes(ReplayMagic.size()) != ReplayMagic) {
        error = "it is not a replay of this game";
        return false;
    }
    uint32_t version = 0, frameBytes = 0, nameBytes = 0, hashBytes = 0, count = 0;
    reader.Field(version);
    // Each check is guarded by Ok so that a short read falls through to the one Problem report
    // below, instead of judging a zero it never read.
    if (reader.Ok() && version != ReplayVersion) {
        error = "it is a replay of version " + std::to_string(version) + "; this game reads version " +
                std::to_string(ReplayVersion);
        return false;
    }
    reader.Field(frameBytes);
    if (reader.Ok() && frameBytes != FrameBytes()) {
        error =
            "its frames are " + std::to_string(frameBytes) + " bytes, not " + std::to_string(FrameBytes());
        return false;
    }
    reader.Field(nameBytes);
    if (reader.Ok() && nameBytes > MaxTrackNameBytes) {
        error = "the track's name is " + std::to_string(nameBytes) + " bytes long";
        return false;
    }
    const std::string_view name = reader.Bytes(nameBytes);
    reader.Field(hashBytes);
    if (reader.Ok() && hashBytes > 64) {
        error = "the track's hash is " + std::to_string(hashBytes) + " bytes long";
        return false;
    }
    const std::string_view hash = reader.Bytes(hashBytes);
    float startTime = 0;
    reader.Field(startTime);
    reader.Field(count);
    // The count must match the bytes that follow before anything is reserved.
    if (reader.Ok() && static_cast<uint64_t>(count) * frameBytes != reader.Left()) {
        // With 100-byte frames, a count of 3 and 250 bytes left, this says 2 frames and 50 bytes
        // more. frameBytes equals FrameBytes() here, which is never zero, so the division is
        // defined.
        error = "it says " + std::to_string(count) + " frames but holds " +
                std::to_string(reader.Left() / frameBytes) + " (and " +
                std::to_string(reader.Left() % frameBytes) + " bytes more)";
        return false;
    }
    if (!reader.Ok()) {
        error = reader.Problem;
        return false;
    }
    replay.TrackFolder = std::string(name);
    replay.TrackHash = std::string(hash);
    replay.StartTime = startTime;
    // Allocation comes after the length check, so count is bounded by the input's length, which
    // LoadReplay caps at MaxReplayBytes.
    replay.Frames.resize(count);
    float last = startTime;
    for (TDriveFrame& frame : replay.Frames) {
        FrameFields(reader, frame);
        // Equal times pass. A first frame earlier than StartTime is refused, and a time that is
        // not finite was already caught by the reader.
        if (reader.Ok() && frame.Time < last) reader.Problem = "its frames are not in time order";
        if (!reader.Ok()) break;
        last = frame.Time;
    }
    if (!reader.Ok()) {
        error = reader.Problem;
        replay = TReplay{};
        return false;
    }
    return true;
}

bool SaveReplay(const std::string& path, const TReplay& replay, std::string& error) {
    return SaveBytes(path, FormatReplay(replay), error);
}

// Read errors already carry the path from ReadFileForParse; only parse errors get it added here,
// so neither is prefixed twice.
bool LoadReplay(const std::string& path, TReplay& replay, std::string& error) {
    std::string bytes;
    if (!ReadFileForParse(path, MaxReplayBytes, bytes, error)) return false;
    if (ParseReplay(bytes, replay, error)) return true;
    error = path + ": " + error;
    return false;
}

void TGhostLap::Clear() {
    Times.clear();
    Poses.clear();
}

void TGhostLap::Add(float lapTime, const TCarPose& pose) {
    // Times stay non-decreasing, which PoseAt's binary search needs; an earlier time is dropped
    // without notice, while an equal time is kept.
    if (!Times.empty() && lapTime < Times.back()) return;
    Times.push_back(lapTime);
    Poses.push_back(pose);
}

bool TGhostLap::PoseAt(double t, TCarPose& pose) const {
    if (Times.empty() || t < Times.front() || t > Times.back()) return false;
    // after is the first time later than t. Since t is at least Times.front(), after is at least
    // 1, so before below is a valid index.
    const size_t after = static_cast<size_t>(std::upper_bound(Times.begin(), Times.end(), t) - Times.begin());
    if (after >= Times.size()) {
        // Only a t equal to the last time gets here, because a later t was refused above, so the
        // last pose is returned unchanged.
        pose = Poses.back();
        return true;
    }
    const size_t before = after - 1;
    const double span = Times[after] - Times[before];
    // With times 1.0 and 1.5 and t 1.2, k is 0.4, so each mixed value moves 40 percent of the way
    // from a to b.
    const float k = span > 0 ? static_cast<float>((t - Times[before]) / span) : 0.0f;
    const TCarPose& a = Poses[before];
    const TCarPose& b = Poses[after];
    const auto mix = [k](float x, float y) { return x + (y - x) * k; };
    pose.X = mix(a.X, b.X);
    pose.Y = mix(a.Y, b.Y);
    // The heading takes the short way round: remainder brings the difference to about -pi..pi, so
    // going from 3.0 to -3.0 turns by +0.283 instead of -6.0.
    pose.Angle = a.Angle + std::remainder(b.Angle - a.Angle, 6.2831853f) * k;
    pose.Ground = mix(a.Ground, b.Ground);
    pose.Up = Vec3Make(mix(a.Up.X, b.Up.X), mix(a.Up.Y, b.Up.Y), mix(a.Up.Z, b.Up.Z));
    return true;
}

// Each record is the lap time followed by the pose, and Times and Poses are indexed together, so
// the two must be the same length.
std::string FormatGhost(const TGhostLap& ghost) {
    TWriter writer;
    writer.Bytes(GhostMagic);
    writer.Field(GhostVersion);
    writer.Field(static_cast<uint32_t>(ghost.Times.size()));
    for (size_t i = 0; i < ghost.Times.size(); ++i) {
        writer.Field(ghost.Times[i]);
        TCarPose pose = ghost.Poses[i];
        PoseFields(writer, pose);
    }
    return writer.Out;
}

bool ParseGhost(std::string_view bytes, TGhostLap& ghost, std::string& error) {
    ghost.Clear();
    TReader reader(bytes);
    if (reader.Bytes(GhostMagic.size()) != GhostMagic) {
        error = "it is not a ghost lap of this game";
        return false;
    }
    uint32_t version = 0, count = 0;
    reader.Field(version);
    if (reader.Ok() && version != GhostVersion) {
        error = "it is a ghost lap of version " + std::to_string(version) + "; this game reads version " +
                std::to_string(GhostVersion);
        return false;
    }
    reader.Field(count);
    // This is the same length check as for replays, but the record size comes from GhostFrameBytes
    // in this build rather than from the file.
    if (reader.Ok() && static_cast<uint64_t>(count) * GhostFrameBytes() != reader.Left()) {
        error = "it says " + std::to_string(count) + " frames but holds " +
                std::to_string(reader.Left() / GhostFrameBytes());
        return false;
    }
    if (!reader.Ok()) {
        error = reader.Problem;
        return false;
    }
    ghost.Times.reserve(count);
    ghost.Poses.reserve(count);
    for (uint32_t i = 0; i < count && reader.Ok(); ++i) {
        float time = 0;
        TCarPose pose;
        reader.Field(time);
        PoseFields(reader, pose);
        if (reader.Ok() && !ghost.Times.empty() && time < ghost.Times.back())
            reader.Problem = "its frames are not in time order";
        if (!reader.Ok()) break;
        ghost.Times.push_back(time);
        ghost.Poses.push_back(pose);
    }
    if (!reader.Ok()) {
        error = reader.Problem;
        ghost.Clear();
        return false;
    }
    return true;
}

bool SaveGhost(const std::string& path, const TGhostLap& ghost, std::string& error) {
    return SaveBytes(path, FormatGhost(ghost), error);
}

bool LoadGhost(const std::string& path, TGhostLap& ghost, std::string& error) {
    ghost.Clear();
    std::error_code ec;
    // symlink_status reports a missing path as not found, and a failed status call gives a status
    // that exists() also rejects, so both return true with an empty ghost.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
    std::string bytes;
    if (!ReadFileForParse(path, MaxGhostBytes, bytes, error)) return false;
    if (ParseGhost(bytes, ghost, error)) return true;
    error = path + ": " + error;
    return false;
}

std::string ReplaysFolder() {
    // The replays folder sits beside the records folder, under the parent of RecordsFolder().
    return (std::filesystem::path(RecordsFolder()).parent_path() / "replays").string();
}
