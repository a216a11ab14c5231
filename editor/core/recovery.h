// recovery: the copy of unsaved work the editor keeps while it runs, so that
// a crash or a killed session loses at most a minute of edits.
//
// Each running editor writes the whole track, as Save Track would, into a
// folder of its own under RecoveryRoot(), together with recovery.txt, which
// names the track's folder ("folder:" line, "" for an untitled track) and the
// time of writing ("saved:" line, seconds since 1970). Texture names are
// relative to the recovery folder, so the copy loads like any track folder.
// The folder goes when the track is saved or the editor ends normally; one
// left behind is offered at the next start. Plain C++, no Qt: the editor's
// recovery keeper (recoverykeeper.h) decides when to write and whose folders
// are whose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTrackDocument;

constexpr const char* RecoveryInfoFileName = "recovery.txt";

struct TRecoveryInfo {
    std::string TrackFolder; // "" for a track never saved
    int64_t SavedAt = 0;     // seconds since 1970
};

// $XDG_STATE_HOME/cinderpike/recovery, with ~/.local/state standing in for an
// unset or relative $XDG_STATE_HOME.
std::string RecoveryRoot();

// Writes the document's track and recovery.txt into folder (created when
// missing); false with a message naming the file and the reason.
bool WriteRecovery(const TTrackDocument& document, const std::string& folder, int64_t savedAt,
                   std::string& error);
// recovery.txt is read as hostile input: at most MaxRecoveryInfoBytes, no line
// longer than MaxRecoveryLine characters, and never through a symbolic link.
constexpr uint64_t MaxRecoveryInfoBytes = 64 * 1024;
constexpr size_t MaxRecoveryLine = 4096;

// Reads recovery.txt of folder; false with the reason when it is missing, a
// link, too large, has a line too long or holds no "saved:" time.
bool ReadRecoveryInfo(const std::string& folder, TRecoveryInfo& info, std::string& error);
// The folders directly under root, newest first by their recovery.txt (those
// without a readable one last, in name order). Symbolic links and files are
// not recovery folders and are left out, so nothing the editor does with
// these folders (locks, copies, removal) reaches outside the root.
std::vector<std::string> RecoveryFolders(const std::string& root);
// Removes folder and everything in it; false when something stays.
bool RemoveRecovery(const std::string& folder);
