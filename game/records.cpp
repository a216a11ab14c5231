/*
 * Keeps each track's best times in a small key:value text file, named by TrackHash of the track's
 * files, under the user's XDG data folder. LoadRecords parses a file strictly and fills either all
 * of the records or none. FormatRecords writes the same keys back, and SaveRecords creates the
 * folder and then writes the file atomically. Times are seconds in memory and whole milliseconds
 * on disk.
 */
#include "game/records.h"

#include "engine/core/e_sys.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// LoadRecords compares the first line with this exactly.
constexpr const char* Header = "cinderpike records 1";
// A records file is a few hundred bytes; anything much larger is not one.
constexpr uint64_t MaxRecordsBytes = 64 * 1024;
// Longer than a day is not a lap anyone drove.
constexpr double MaxSeconds = 86400;

// The whole field must be a whole number of milliseconds from 0 to MaxSeconds * 1000. Trailing
// characters, signs and values over a day fail, and seconds is then left untouched. For example,
// 61234 gives 61.234.
bool ParseMilliseconds(std::string_view text, double& seconds) {
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms < 0 || ms > MaxSeconds * 1000)
        return false;
    seconds = static_cast<double>(ms) / 1000.0;
    return true;
}

// Rounds to the nearest millisecond, so 61.2346 is written as 61235.
std::string Milliseconds(double seconds) {
    return std::to_string(static_cast<int64_t>(std::llround(seconds * 1000.0)));
}

} // namespace

std::string TrackHash(const std::string& trackFolder) {
    // FNV-1a, 64 bits: stable across runs and machines, and enough to tell
    // one version of a track from another.
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    };
    // Each file's name and decimal size are mixed in before its bytes, so bytes that move from one
    // file to the next still change the hash. A file that ReadWholeFile cannot read is hashed as
    // empty, the same as a missing one.
    for (const char* name :
         {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt", "lights.txt", "race.txt"}) {
        std::string bytes, reason;
        if (!os::ReadWholeFile(os::JoinPath(trackFolder, name), MaxTrackFileBytes, bytes, reason))
            bytes.clear();
        mix(name);
        mix(std::to_string(bytes.size()));
        mix(bytes);
    }
    // Sixteen hexadecimal digits plus the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

namespace {

// $NAME when it is an absolute path, else $HOME/fallback (/tmp/fallback without a home).
std::filesystem::path XdgFolder(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A relative or empty $NAME is ignored, as the XDG base directory rules say, and the home
    // fallback is used instead.
    if (value && value[0] == '/') return std::filesystem::path(value).lexically_normal();
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && home[0] ? home : "/tmp") / fallback).lexically_normal();
}

} // namespace

std::string UserDataFolder() {
    return (XdgFolder("XDG_DATA_HOME", ".local/share") / "cinderpike").string();
}

std::string UserConfigFolder() {
    return (XdgFolder("XDG_CONFIG_HOME", ".config") / "cinderpike").string();
}

std::string RecordsFolder() {
    return UserDataFolder() + "/records";
}

std::string RecordsFile(const std::string& trackFolder) {
    return RecordsFolder() + "/" + TrackHash(trackFolder) + ".txt";
}

bool LoadRecords(const std::string& path, TTrackRecords& records, std::string& problem) {
    records = TTrackRecords{};
    std::error_code ec;
    // symlink_status is used so that a link pointing nowhere still counts as present. Its read
    // failure is then reported instead of being taken as no records.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
    std::string text, reason;
    if (!os::ReadWholeFile(path, MaxRecordsBytes, text, reason)) {
        problem = reason;
        return false;
    }
    TLineReader lines(text);
    std::string_view line;
    // An empty file also fails here, because it has no first line.
    if (!lines.Next(line) || line != Header) {
        problem = "it is not a records file (the first line is not \"" + std::string(Header) + "\")";
        return false;
    }
    // Lines are parsed into a separate value, so records stay empty unless every line is good.
    TTrackRecords read;
    while (lines.Next(line)) {
        // Blank lines are skipped, and a line without a colon fails whatever its key. Lines with a
        // colon and an unknown key are ignored.
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        const std::string_view key = line.substr(0, colon),
                               value = colon == line.npos ? "" : line.substr(colon + 1);
        bool good = colon != line.npos;
        if (key == "track") {
            read.Track = std::string(value);
        } else if (key == "best_lap_ms") {
            good = good && ParseMilliseconds(value, read.BestLap);
        } else if (key == "best_race_ms") {
            good = good && ParseMilliseconds(value, read.BestRace);
        } else if (key == "best_lap_gates_ms") {
            // The times are comma-separated. An empty value gives no gates, one bad field ends the
            // loop through good, and the list fails once it passes 100000 entries.
            for (std::string_view rest = value, field; good && !rest.empty();) {
                TakeField(rest, ',', field);
                double seconds = 0;
                good = ParseMilliseconds(field, seconds) && read.BestLapGates.size() < 100000;
                read.BestLapGates.push_back(seconds);
            }
        }
        if (!good) {
            problem = "line " + std::to_string(lines.LineNumber()) + " is not a record";
            return false;
        }
    }
    records = read;
    return true;
}

std::string FormatRecords(const TTrackRecords& records) {
    // Track is always written, even when empty. Zero times and an empty gate list are left out,
    // and LoadRecords reads their absence back as none.
    std::string text = std::string(Header) + "\n";
    text += "track:" + records.Track + "\n";
    if (records.BestLap > 0) text += "best_lap_ms:" + Milliseconds(records.BestLap) + "\n";
    if (records.BestRace > 0) text += "best_race_ms:" + Milliseconds(records.BestRace) + "\n";
    if (!records.BestLapGates.empty()) {
        text += "best_lap_gates_ms:";
        for (size_t i = 0; i < records.BestLapGates.size(); ++i) {
            if (i > 0) text += ',';
            text += Milliseconds(records.BestLapGates[i]);
        }
        text += "\n";
    }
    return text;
}

bool SaveRecords(const std::string& path, const TTrackRecords& records, std::string& error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // create_directories reports no error when the folder already exists, so only a real failure
    // stops the save.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    return os::WriteFileAtomically(path, FormatRecords(records), error);
}
