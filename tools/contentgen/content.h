// contentgen content: writes the whole default data tree under a program
// folder: data\splash.jpg, the particle, flare and headlight pictures, the toy
// car's folder, the object models in data\objects, the track folder
// data\tracks\test2 with its five files and textures, and the programs'
// icons in data\icons (a hicolor theme tree: hicolor\NxN\apps\<program>.png)
// and the game's sounds in data\sounds (WAV files).
//
// File and folder names are lower case (the game finds "Data\Tracks\test2"
// ignoring case). The same build writes the same bytes on every run. The
// track files are made with the engine's writers on a memory-only device,
// which WriteContent opens when no device is current and closes again.
#pragma once

#include <string>
#include <vector>

namespace contentgen {

// Writes everything below root (root/data/...); false with a reason on the
// first failure. written receives every file's path relative to root.
bool WriteContent(const std::string& root, std::vector<std::string>& written, std::string& error);

} // namespace contentgen
