// records: the best lap and the best race of each track, kept between runs
// under $XDG_DATA_HOME/cinderpike/records/ (~/.local/share by default), one
// small text file per track named by a hash of the track's six files, so an
// edited track starts with no records.
//
// A records file, one "key:value" a line, times in milliseconds:
//   cinderpike records 1
//   track:test2
//   best_lap_ms:61234
//   best_race_ms:190123
//   best_lap_gates_ms:0,5120,11230,...   (the best lap's time at each gate)
// Files are written through the atomic writer and read as hostile input: a
// file that is not one of these is reported and replaced at the next record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TTrackRecords {
    std::string Track;                // the track folder's name, for people reading the file
    double BestLap = 0;               // seconds; 0: none
    double BestRace = 0;              // seconds; 0: none
    std::vector<double> BestLapGates; // seconds into the best lap at each gate
};

// A hash (16 hexadecimal digits) of the track's terrain, control, object,
// light and race files: their names, sizes and bytes. Missing files count as
// empty.
std::string TrackHash(const std::string& trackFolder);

// The player's own folders, without creating them: $XDG_DATA_HOME/cinderpike
// (~/.local/share/cinderpike by default) and $XDG_CONFIG_HOME/cinderpike
// (~/.config/cinderpike).
std::string UserDataFolder();
std::string UserConfigFolder();

// $XDG_DATA_HOME/cinderpike/records (or ~/.local/share/...), without creating it.
std::string RecordsFolder();
std::string RecordsFile(const std::string& trackFolder);

// The records of a file; a missing file gives none and true. False with the
// reason when the file cannot be read or is not a records file (the records
// are then empty).
bool LoadRecords(const std::string& path, TTrackRecords& records, std::string& problem);
// Creates the folder as needed and replaces the file whole; false with the reason.
bool SaveRecords(const std::string& path, const TTrackRecords& records, std::string& error);
std::string FormatRecords(const TTrackRecords& records);
