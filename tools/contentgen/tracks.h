// contentgen bundled tracks: every track the generator writes into
// data/tracks, by folder name, with its course (design) and its look (style).
#pragma once

#include "tools/contentgen/scenery.h"
#include "tools/contentgen/track.h"

#include <string>
#include <vector>

namespace contentgen {

struct TBundledTrack {
    std::string Name; // the folder below data/tracks
    TTrackDesign Design;
    TTrackStyle Style;
};

// In a fixed order, test2 first.
const std::vector<TBundledTrack>& BundledTracks();
// The track of that folder name, or nullptr.
const TBundledTrack* FindBundledTrack(const std::string& name);

} // namespace contentgen
