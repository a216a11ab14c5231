/*
 * Builds the race's text lines from a TRaceView and draws them right-aligned in the top right
 * corner, each over a dark offset shadow, with a font sized from the window's height. Resize must
 * run before Draw or DrawBar, because both return at once without a font. Resize also stores the
 * window size that both lay out against. Lines is static and touches no drawing state; Draw
 * appends the caller's extra lines and then Notice to its result. DrawBar draws a progress track
 * with quads in overlay units, then a caption above it in the same font.
 */
#include "game/racehud.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"
#include "engine/world/e_view.h"
#include "game/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Negative and NaN inputs become 0, because NaN fails the >= test. The value is rounded to whole
// milliseconds before it is split: 62.3454 gives 62345 ms, printed as 1:02.345. Minutes have no
// upper limit.
std::string FormatRaceTime(double seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) seconds = 0;
    const long long ms = std::llround(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// The sign is chosen after rounding, so -0.0004 rounds to 0 ms and prints +0.000, never -0.000;
// -1.2 prints -1.200.
std::string FormatTimeDelta(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    const long long ms = std::llround(std::fabs(seconds) * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%c%lld.%03lld", seconds < 0 && ms > 0 ? '-' : '+', ms / 1000,
                  ms % 1000);
    return text;
}

std::vector<THudLine> TRaceHud::Lines(const TRaceView& race) {
    std::vector<THudLine> lines;
    if (race.Finished) {
        lines.push_back({"FINISHED", Yellow});
        lines.push_back({"Total " + FormatRaceTime(race.RaceTime), White});
        if (race.BestLap > 0) lines.push_back({"Best " + FormatRaceTime(race.BestLap), White});
        lines.push_back({"Enter: race again", White});
        return lines;
    }
    // A Lap of 0 or less reads as Lap 1.
    lines.push_back(
        {"Lap " + std::to_string(std::max(race.Lap, 1)) + "/" + std::to_string(race.Laps), White});
    lines.push_back({"Time " + FormatRaceTime(race.LapTime), White});
    if (race.LastLap > 0) lines.push_back({"Last " + FormatRaceTime(race.LastLap), White});
    if (race.BestLap > 0) lines.push_back({"Best " + FormatRaceTime(race.BestLap), White});
    if (race.SplitShown) {
        const std::string delta = FormatTimeDelta(race.SplitDelta);
        // The colour follows the printed text: a delta that rounds to zero stays white, a leading
        // minus is green, and anything else is red.
        lines.push_back({delta, delta == "+0.000" ? White : delta[0] == '-' ? Green : Red});
    }
    if (race.WrongWay) lines.push_back({"WRONG WAY", Red});
    return lines;
}

int32_t TRaceHud::TextHeight(int32_t windowHeight) {
    // At least 14 pixels: a 600-pixel window gives 20, and a 1080-pixel one gives 36.
    return std::max<int32_t>(14, windowHeight / 30);
}

void TRaceHud::Resize(gfx::Device& device, int32_t width, int32_t height) {
    // The font is remade only when the size changes or no font exists. After a failed creation
    // Font stays empty, so the next call tries again even at the same size.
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
    // A fifth of the text height is added as line spacing, so a height of 20 gives 24.
    LineHeight = description.Height + description.Height / 5;
}

void TRaceHud::Draw(const TRaceView* race, const std::vector<THudLine>& extra) {
    if (!Font) return;
    std::vector<THudLine> lines;
    if (race) lines = Lines(*race);
    lines.insert(lines.end(), extra.begin(), extra.end());
    if (!Notice.empty()) lines.push_back({Notice, White});
    // At least 6 pixels from the edges; a 1080-pixel window gives 10.
    const int32_t margin = std::max<int32_t>(6, Height / 100);
    Font->Begin();
    // A dark shadow under each line keeps it readable on snow and by night.
    const int32_t shadow = std::max<int32_t>(1, LineHeight / 14);
    int32_t top = margin;
    for (const THudLine& line : lines) {
        const auto count = static_cast<int32_t>(line.Text.size());
        // The rectangle runs from the window's middle to the right margin, so DT_RIGHT puts each
        // line's end at the margin.
        const uint32_t format = gfx::DT_SINGLELINE | gfx::DT_NOCLIP | gfx::DT_RIGHT;
        // The shadow is drawn first, offset down and right, so the coloured text lands on top of
        // it.
        Font->DrawText(line.Text.c_str(), count,
                       gfx::Rect{Width / 2, top + shadow, Width - margin + shadow, top + shadow + LineHeight},
                       format, 0xC0000000);
        Font->DrawText(line.Text.c_str(), count, gfx::Rect{Width / 2, top, Width - margin, top + LineHeight},
                       format, line.Color);
        top += LineHeight;
    }
    Font->End();
}

void TRaceHud::DrawBar(const std::string& text, float progress) {
    const gfx::DevicePtr device = GetDevice();
    if (!Font || !device || Width <= 0 || Height <= 0) return;
    // The bar in overlay units (the viewport is the unit square): a dark
    // track across the bottom and the part played over it.
    const float margin = 0.04f, height = 0.012f, top = 0.95f;
    // Progress is clamped to 0..1, and the filled part starts at the left margin: 0.5 gives 0.04 +
    // 0.92 * 0.5 = 0.5, the middle of the view.
    const float filled = margin + (1 - 2 * margin) * std::clamp(progress, 0.0f, 1.0f);
    SetOverlayView();
    ResetWorld();
    // Depth testing and lighting are turned off and alpha blending on, so the quads draw over the
    // scene. Texture stage 0 then takes its alpha from the diffuse colour.
    device->SetRenderState(gfx::RenderState::ZEnable, 0);
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    QuadSetup(*device);
    const auto bar = [&](float left, float right, uint32_t color) {
        TEngineQuad quad;
        QuadInit(quad);
        // QuadSetRect is given the bar's centre and its size.
        QuadSetRect(quad, (left + right) / 2, top + height / 2, right - left, height, 0);
        QuadSetColor(quad, color);
        QuadDraw(quad, *device, nullptr);
    };
    // The whole track is drawn first, then the filled part over it.
    bar(margin, 1 - margin, 0xA0000000);
    bar(margin, filled, 0xE0FFE040);
    // These states are set back afterwards: alpha from the texture, blending off and the depth
    // test on.
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_TEXTURE);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(gfx::RenderState::ZEnable, 1);

    // The caption sits just above the bar: with Height 600 and LineHeight 24 it starts at 570 - 24
    // - 4 = 542.
    const int32_t lineTop = static_cast<int32_t>(top * static_cast<float>(Height)) - LineHeight - 4;
    const int32_t shadow = std::max<int32_t>(1, LineHeight / 14);
    const auto count = static_cast<int32_t>(text.size());
    const int32_t left = static_cast<int32_t>(margin * static_cast<float>(Width));
    Font->Begin();
    Font->DrawText(text.c_str(), count,
                   gfx::Rect{left + shadow, lineTop + shadow, Width, lineTop + LineHeight},
                   gfx::DT_SINGLELINE | gfx::DT_NOCLIP, 0xC0000000);
    Font->DrawText(text.c_str(), count, gfx::Rect{left, lineTop, Width, lineTop + LineHeight},
                   gfx::DT_SINGLELINE | gfx::DT_NOCLIP, White);
    Font->End();
}
