// tracklistview: the track list drawn over the driving frame (F9): the
// tracks' names with their best laps, the chosen one's map beside them.
// Up and Down (or a controller's d-pad) choose, Home and End jump to the ends,
// Enter (or A) drives the chosen track, Escape (B, or F9 again) closes. A track
// that cannot be driven is shown in red with the reason, and Enter on it says
// why instead of leaving the drive.
#pragma once

#include "game/tracklist.h"
#include "platform/gfx/device.h"
#include "platform/gfx/font.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TTrackListView {
public:
    enum class TAnswer { None, Drive, Close };

    // Lists the tracks of roots; the track in currentFolder is chosen first.
    void Show(const std::vector<std::string>& roots, const std::string& currentFolder);
    void Close() { Open = false; }
    // What the key does to the list; after Drive, Chosen() is the track to drive.
    TAnswer KeyDown(uint16_t key, std::string& notice);
    const TTrackEntry* Chosen() const;
    // Draws the list over the frame; the window's size in pixels.
    void Draw(gfx::Device& device, int32_t width, int32_t height);

    bool Open = false;
    std::vector<TTrackEntry> Tracks;
    int Selected = 0;

private:
    // The chosen track's map, drawn (or read) the first time it is chosen.
    // A track whose map cannot be drawn is marked with the reason.
    const gfx::TexturePtr& Thumbnail(gfx::Device& device, TTrackEntry& track);

    gfx::FontPtr Font;
    int32_t FontHeight = 0;
    std::map<std::string, gfx::TexturePtr> Thumbnails; // by folder; empty when none could be made
};
