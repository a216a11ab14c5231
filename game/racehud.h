// racehud: the race's lines in the top right corner of the driving view: the
// lap, the running lap time, the last and best lap, the split at the last gate
// against the best lap (green ahead, red behind) for a few seconds, "WRONG
// WAY", and "FINISHED" with the results. Drawn over the finished frame (after
// the light map), so it reads the same by night. The text's height follows
// the window's height; the help text's corner is never drawn over.
#pragma once

#include "platform/gfx/font.h"

#include <cstdint>
#include <string>
#include <vector>

class TRace;
struct TRaceView;

struct THudLine {
    std::string Text;
    uint32_t Color = 0xFFFFFFFF;
};

// "1:02.345"; "-0.456" / "+0.456" for a difference.
std::string FormatRaceTime(double seconds);
std::string FormatTimeDelta(double seconds);

class TRaceHud {
public:
    static constexpr uint32_t White = 0xFFFFFFFF, Green = 0xFF40FF40, Red = 0xFFFF4040, Yellow = 0xFFFFE040;

    // The lines for the race as it stands, top to bottom.
    static std::vector<THudLine> Lines(const TRaceView& race);
    // The text height for a window of that height, in pixels.
    static int32_t TextHeight(int32_t windowHeight);

    // Makes the font for a window of this size (again after a resize).
    void Resize(gfx::Device& device, int32_t width, int32_t height);
    // Draws the race's lines (none without a race), then extra lines and the
    // notice, right-aligned in the top right corner.
    void Draw(const TRaceView* race, const std::vector<THudLine>& extra = {});
    // A line of text and a bar filled to progress (0 to 1) across the
    // bottom of the picture (the replay's).
    void DrawBar(const std::string& text, float progress);
    // A short message under the race lines (or alone, without a race), such
    // as the volume; empty for none.
    std::string Notice;

private:
    gfx::FontPtr Font;
    int32_t Width = 0, Height = 0, LineHeight = 0;
};
