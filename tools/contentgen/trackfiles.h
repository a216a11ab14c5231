// contentgen track files: writes a track folder's six files through the
// engine's own objects and writers, so they are byte for byte what the editor
// would save (CR LF, reals with two decimals, "$" upper-case hex colours,
// texture names relative to the folder).
//
// Needs a current device (the generator opens a memory-only one): the writers
// read tile vertices from device buffers and texture names from the texture
// cache. The tile and light textures must already lie in the folder, and the
// object models in objectsFolder; a texture that does not load is an error.
#pragma once

#include "tools/contentgen/scenery.h"
#include "tools/contentgen/track.h"

#include <string>
#include <vector>

namespace contentgen {

struct TTrackFiles {
    std::string Terrain, Vertices, Lines, Objects, Lights, Race;
};

// The six files' text (the race: start, laps and gates of the design); false with a reason when a texture
// does not load or a buffer cannot be filled.
bool FormatTrack(const std::string& folder, const std::string& objectsFolder, const TTrackDesign& design,
                 const TTerrainPlan& terrain, const std::vector<TPlacedObject>& objects,
                 const std::vector<TPlacedLight>& lights, TTrackFiles& files, std::string& error);

bool WriteTextFile(const std::string& path, const std::string& text);

} // namespace contentgen
