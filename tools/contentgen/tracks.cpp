/*
 * Holds the bundled tracks in one list built on the first call and kept for the program's run, so
 * the pointer FindBundledTrack returns stays valid throughout.
 */
#include "tools/contentgen/tracks.h"

namespace contentgen {

const std::vector<TBundledTrack>& BundledTracks() {
    static const std::vector<TBundledTrack> tracks = [] {
        std::vector<TBundledTrack> list;
        list.push_back({"test2", TTrackDesign::Test2(), TTrackStyle{}});
        return list;
    }();
    return tracks;
}

const TBundledTrack* FindBundledTrack(const std::string& name) {
    for (const TBundledTrack& track : BundledTracks())
        if (track.Name == name) return &track;
    return nullptr;
}

} // namespace contentgen
