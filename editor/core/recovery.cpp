/*
 * Keeps crash-recovery copies of a track, each in its own folder under one root. WriteRecovery
 * saves the document's track files plus an info file holding the track's own folder and a save
 * time. ReadRecoveryInfo parses that file back, and only a valid time there makes a folder
 * readable. RecoveryFolders lists every subfolder of the root, readable and newest first, and
 * RemoveRecovery deletes one.
 */
#include "editor/core/recovery.h"

#include "editor/core/trackdocument.h"
#include "engine/core/textfile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

std::string RecoveryRoot() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // As the XDG base-directory rules require, a relative XDG_STATE_HOME is ignored; the fallback
    // is HOME/.local/state, or /tmp/.local/state without HOME.
    if (state && *state && os::IsAbsolutePath(state)) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = os::JoinPath(home && *home ? home : "/tmp", ".local/state");
    }
    return os::JoinPath(base, "cinderpike/recovery");
}

bool WriteRecovery(const TTrackDocument& document, const std::string& folder, int64_t savedAt,
                   std::string& error) {
    std::vector<TTrackFile> files = document.FormatTrack(folder);
    // Written last: a folder with recovery.txt holds a whole track.
    files.push_back({RecoveryInfoFileName,
                     "folder:" + document.Folder() + "\r\nsaved:" + std::to_string(savedAt) + "\r\n"});
    // Links in the recovery folder are replaced, never written through.
    return WriteTrackFiles(folder, files, error, TLinks::Replace);
}

bool ReadRecoveryInfo(const std::string& folder, TRecoveryInfo& info, std::string& error) {
    const std::string path = os::JoinPath(folder, RecoveryInfoFileName);
    std::error_code linkError;
    // A failed status check is not a link, so it falls through to the read, which reports the
    // problem.
    if (fs::is_symlink(fs::symlink_status(fs::path(path), linkError))) {
        error = path + " is a symbolic link, which is not followed";
        return false;
    }
    std::string text, reason;
    if (!os::ReadWholeFile(path, MaxRecoveryInfoBytes, text, reason)) {
        error = path + ": " + reason;
        return false;
    }
    // Cleared first so nothing from an earlier call remains; without a folder line TrackFolder
    // stays empty.
    info = TRecoveryInfo{};
    bool haveTime = false;
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);) {
        if (line.size() > MaxRecoveryLine) {
            error = path + " has a line of " + std::to_string(line.size()) + " characters, more than the " +
                    std::to_string(MaxRecoveryLine) + " allowed";
            return false;
        }
        const size_t colon = line.find(':');
        // Lines without a colon are skipped, and the value is everything after the first colon, so
        // a path holding colons survives; a repeated key overwrites the earlier one.
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
        if (key == "folder") {
            info.TrackFolder = std::string(value);
        } else if (key == "saved") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), info.SavedAt);
            // The whole value must be a number, so "12x" fails, and the last saved line decides
            // whether a time was found.
            haveTime = ec == std::errc() && end == value.data() + value.size();
        }
    }
    if (!haveTime) {
        error = path + " holds no time of saving";
        return false;
    }
    return true;
}

std::vector<std::string> RecoveryFolders(const std::string& root) {
    struct Found {
        std::string Folder;
        bool Readable;
        int64_t SavedAt;
    };
    std::vector<Found> found;
    std::error_code ec;
    // Iteration stops quietly at the first error, so an unreadable or missing root gives an empty
    // list.
    for (fs::directory_iterator it(fs::path(root), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!fs::is_directory(it->symlink_status(typeError))) continue; // a link is not followed
        Found entry{it->path().string(), false, 0};
        TRecoveryInfo info;
        std::string error;
        if (ReadRecoveryInfo(entry.Folder, info, error)) {
            entry.Readable = true;
            entry.SavedAt = info.SavedAt;
        }
        found.push_back(entry);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Readable folders sort before unreadable ones, then newest first, then by name for a
        // fixed order.
        if (a.Readable != b.Readable) return a.Readable;
        if (a.SavedAt != b.SavedAt) return a.SavedAt > b.SavedAt;
        return a.Folder < b.Folder;
    });
    std::vector<std::string> folders;
    for (const Found& entry : found) folders.push_back(entry.Folder);
    return folders;
}

bool RemoveRecovery(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(fs::path(folder), ec);
    // Success needs no error and no folder left; a folder already missing counts as removed.
    return !ec && !fs::exists(fs::path(folder), ec);
}
