#include "game/racehud.h"

#include "game/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string FormatRaceTime(double seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) seconds = 0;
    const long long ms = std::llround(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string FormatTimeDelta(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    const long long ms = std::llround(std::fabs(seconds) * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%c%lld.%03lld", seconds < 0 && ms > 0 ? '-' : '+', ms / 1000,
                  ms % 1000);
    return text;
}

std::vector<THudLine> TRaceHud::Lines(const TRace& race) {
    std::vector<THudLine> lines;
    const int laps = race.Layout().Laps;
    if (race.Finished()) {
        lines.push_back({"FINISHED", Yellow});
        lines.push_back({"Total " + FormatRaceTime(race.RaceTime()), White});
        if (race.BestLap() > 0) lines.push_back({"Best " + FormatRaceTime(race.BestLap()), White});
        lines.push_back({"Enter: race again", White});
        return lines;
    }
    lines.push_back({"Lap " + std::to_string(std::max(race.Lap(), 1)) + "/" + std::to_string(laps), White});
    lines.push_back({"Time " + FormatRaceTime(race.LapTime()), White});
    if (!race.Laps().empty()) lines.push_back({"Last " + FormatRaceTime(race.Laps().back()), White});
    if (race.BestLap() > 0) lines.push_back({"Best " + FormatRaceTime(race.BestLap()), White});
    const TRace::TSplit& split = race.LastSplit();
    if (split.HasDelta && race.Now() - split.At < SplitSeconds) {
        const std::string delta = FormatTimeDelta(split.Delta);
        lines.push_back({delta, delta == "+0.000" ? White : delta[0] == '-' ? Green : Red});
    }
    if (race.WrongWay()) lines.push_back({"WRONG WAY", Red});
    return lines;
}

int32_t TRaceHud::TextHeight(int32_t windowHeight) {
    return std::max<int32_t>(14, windowHeight / 30);
}

void TRaceHud::Resize(gfx::Device& device, int32_t width, int32_t height) {
    if (Font && width == Width && height == Height) return;
    Width = width;
    Height = height;
    gfx::LogFont description;
    description.Height = TextHeight(height);
    description.Weight = 700;
    description.Quality = 4;
    description.FaceName = "Arial";
    Font.reset();
    if (gfx::Failed(gfx::CreateFontIndirect(device, description, Font))) Font.reset();
    LineHeight = description.Height + description.Height / 5;
}

void TRaceHud::Draw(const TRace* race) {
    if (!Font) return;
    std::vector<THudLine> lines;
    if (race) lines = Lines(*race);
    if (!Notice.empty()) lines.push_back({Notice, White});
    const int32_t margin = std::max<int32_t>(6, Height / 100);
    Font->Begin();
    // A dark shadow under each line keeps it readable on snow and by night.
    const int32_t shadow = std::max<int32_t>(1, LineHeight / 14);
    int32_t top = margin;
    for (const THudLine& line : lines) {
        const auto count = static_cast<int32_t>(line.Text.size());
        const uint32_t format = gfx::DT_SINGLELINE | gfx::DT_NOCLIP | gfx::DT_RIGHT;
        Font->DrawText(line.Text.c_str(), count,
                       gfx::Rect{Width / 2, top + shadow, Width - margin + shadow, top + shadow + LineHeight},
                       format, 0xC0000000);
        Font->DrawText(line.Text.c_str(), count, gfx::Rect{Width / 2, top, Width - margin, top + LineHeight},
                       format, line.Color);
        top += LineHeight;
    }
    Font->End();
}
