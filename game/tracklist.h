// tracklist: the tracks a player can choose from (F9 while driving): every
// folder holding a terrain.txt in the program's data/tracks and in the
// player's own $XDG_DATA_HOME/cinderpike/tracks, which is where the editor
// saves by default.
//
// Each track's picture is a map drawn from its files (the ground shaded by
// its slopes, the walls, the gates and the start) the first time the list
// shows it, and kept beside the track's records under the same hash, so an
// edited track gets a new picture.
#pragma once

#include "platform/gfx/image.h"

#include <string>
#include <vector>

struct TTrackEntry {
    std::string Name;    // the folder's name
    std::string Folder;  // its path
    std::string Problem; // why it cannot be driven; "" when it can
    double BestLap = 0;  // seconds; 0: none yet
};

// The folders searched, in the order they are listed.
std::vector<std::string> TrackRoots();
// The tracks in roots (each root's folders by name), at most limit of them.
std::vector<TTrackEntry> FindTracks(const std::vector<std::string>& roots, size_t limit = 256);

// The size of a track's picture.
inline constexpr uint32_t ThumbnailWidth = 192, ThumbnailHeight = 144;
// Where a track's picture is kept: beside its records, named by its hash.
std::string ThumbnailFile(const std::string& trackFolder);
// Draws a track's map from its files; needs the engine's device (the terrain
// is loaded to read its heights). False with the reason when the terrain
// cannot be read.
bool DrawTrackMap(const std::string& trackFolder, gfx::Image& image, std::string& error);
// The kept picture when there is one, else a new one drawn and kept (a
// picture that cannot be kept is still returned).
bool TrackThumbnail(const std::string& trackFolder, gfx::Image& image, std::string& error);
