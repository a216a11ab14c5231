/*
 * Holds the track list's state and draws it over the frame. Show fills Tracks from FindTracks and
 * chooses the current track, and KeyDown moves Selected or answers Drive or Close. Draw runs while
 * Open: it sets overlay states, draws the panel and the chosen track's map, then restores the
 * states and writes the rows. The map comes from Thumbnail, which keeps one texture per folder,
 * and the font is remade whenever the text height changes.
 */
#include "game/tracklistview.h"

#include "engine/core/e_d3ddef.h"
#include "engine/world/e_view.h"
#include "game/racehud.h"
#include "platform/os/os.h"

#include <algorithm>
#include <filesystem>

namespace {

// Paths are compared by what they point to, so two spellings of one folder match; a path that
// cannot be checked counts as different.
bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// A dark panel or a picture over the frame, in overlay units (the viewport
// is the unit square, y downward).
void DrawPanel(gfx::Device& device, float left, float top, float right, float bottom, uint32_t color,
               const gfx::TexturePtr& texture) {
    TEngineQuad quad;
    QuadInit(quad);
    QuadSetRect(quad, (left + right) / 2, (top + bottom) / 2, right - left, bottom - top, 0);
    QuadSetColor(quad, color);
    QuadDraw(quad, device, texture);
}

} // namespace

void TTrackListView::Show(const std::vector<std::string>& roots, const std::string& currentFolder) {
    Tracks = FindTracks(roots);
    Selected = 0;
    // If several entries are the current folder, the last one wins; with none, the first track is
    // chosen.
    for (size_t i = 0; i < Tracks.size(); ++i)
        if (SameFolder(Tracks[i].Folder, currentFolder)) Selected = static_cast<int>(i);
    Open = true;
}

// Null when the list is empty or Selected is out of range.
const TTrackEntry* TTrackListView::Chosen() const {
    return Selected >= 0 && Selected < static_cast<int>(Tracks.size())
               ? &Tracks[static_cast<size_t>(Selected)]
               : nullptr;
}

TTrackListView::TAnswer TTrackListView::KeyDown(uint16_t key, std::string& notice) {
    // With no tracks, last is -1, and the outer max calls below keep Selected at 0 rather than
    // negative.
    const int last = static_cast<int>(Tracks.size()) - 1;
    switch (key) {
    case os::VK_UP:
    case os::VK_GAMEPAD_DPAD_UP:
        Selected = std::max(0, Selected - 1);
        break;
    case os::VK_DOWN:
    case os::VK_GAMEPAD_DPAD_DOWN:
        Selected = std::max(0, std::min(last, Selected + 1));
        break;
    case os::VK_HOME:
        Selected = 0;
        break;
    case os::VK_END:
        Selected = std::max(0, last);
        break;
    case os::VK_RETURN:
    case os::VK_GAMEPAD_A:
        // On an empty list Enter does nothing; on a broken track the list stays open and notice
        // says why.
        if (const TTrackEntry* track = Chosen()) {
            if (track->Problem.empty()) return TAnswer::Drive;
            notice = track->Name + " cannot be driven";
        }
        break;
    case os::VK_ESCAPE:
    case os::VK_GAMEPAD_B:
    // VK_F1 + 8 is F9 as long as the function key codes run in order from F1.
    case os::VK_F1 + 8: // F9
        Open = false;
        return TAnswer::Close;
    default:
        break;
    }
    return TAnswer::None;
}

const gfx::TexturePtr& TTrackListView::Thumbnail(gfx::Device& device, TTrackEntry& track) {
    // Each folder is drawn at most once: the map entry is made before drawing, so a skipped or
    // failed picture stays as an empty texture and is not tried again while this view lives.
    const auto found = Thumbnails.find(track.Folder);
    if (found != Thumbnails.end()) return found->second;
    // std::map keeps references to its elements valid across later insertions, so the returned
    // reference survives further calls.
    gfx::TexturePtr& texture = Thumbnails[track.Folder];
    gfx::Image image;
    std::string error;
    // A track already marked broken gets no picture.
    if (!track.Problem.empty()) return texture;
    if (!TrackThumbnail(track.Folder, image, error))
        track.Problem = error; // found out on drawing its map: marked like a file that cannot be read
    else if (gfx::Failed(gfx::CreateTextureFromImage(device, image, texture)))
        texture.reset();
    return texture;
}

void TTrackListView::Draw(gfx::Device& device, int32_t width, int32_t height) {
    if (!Open || width <= 0 || height <= 0) return;
    const int32_t textHeight = TRaceHud::TextHeight(height);
    // The font is rebuilt when a new window height changes the text height; if creation fails,
    // Font stays null and only the panels are drawn.
    if (!Font || FontHeight != textHeight) {
        gfx::LogFont description;
        description.Height = textHeight;
        description.Weight = 700;
        description.Quality = 4;
        description.FaceName = "Arial";
        Font.reset();
        if (gfx::Failed(gfx::CreateFontIndirect(device, description, Font))) Font.reset();
        FontHeight = textHeight;
    }

    // The panel: names on the left, the chosen track's map on the right.
    const float left = 0.08f, top = 0.13f, right = 0.92f, bottom = 0.92f; // below the help text
    SetOverlayView();
    ResetWorld();
    // Depth testing is off so the overlay covers the scene, and blending by the diffuse alpha
    // makes the panel's 0xD0 colour translucent.
    device.SetRenderState(gfx::RenderState::ZEnable, 0);
    device.SetRenderState(gfx::RenderState::Lighting, 0);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    QuadSetup(device);
    DrawPanel(device, left, top, right, bottom, 0xD0101018, nullptr);
    if (Selected >= 0 && Selected < static_cast<int>(Tracks.size())) {
        // An empty texture pointer skips the picture.
        if (const gfx::TexturePtr& picture = Thumbnail(device, Tracks[static_cast<size_t>(Selected)])) {
            // The map keeps its shape: as wide as a third of the panel.
            const float w = (right - left) * 0.4f;
            // h corrects for the window's aspect in overlay units. Example: at 1600 by 900, w =
            // 0.84 * 0.4 = 0.336 and h = 0.336 * 1600 / 900 * 144 / 192 = 0.448 of the height.
            const float h =
                w * static_cast<float>(width) / static_cast<float>(height) * ThumbnailHeight / ThumbnailWidth;
            const float pictureTop = top + 0.12f, pictureRight = right - 0.03f;
            device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
            DrawPanel(device, pictureRight - w, pictureTop, pictureRight, pictureTop + h, 0xFFFFFFFF,
                      picture);
        }
    }
    // Texture alpha, no blending and depth testing are restored for whatever draws after the list.
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_TEXTURE);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    device.SetRenderState(gfx::RenderState::ZEnable, 1);
    if (!Font) return;
    const TTrackEntry* chosen = Chosen();

    // Rows are a fifth taller than the text: a text height of 30 gives rows of 36.
    const int32_t lineHeight = textHeight + textHeight / 5;
    const auto x = [width](float u) { return static_cast<int32_t>(u * static_cast<float>(width)); };
    const auto y = [height](float v) { return static_cast<int32_t>(v * static_cast<float>(height)); };
    // Names are left-aligned and times right-aligned in the same rectangle, which ends at 55 % of
    // the panel's width.
    const int32_t textLeft = x(left + 0.03f), timeRight = x(left + (right - left) * 0.55f);
    Font->Begin();
    const auto text = [&](const std::string& line, int32_t l, int32_t t, int32_t r, uint32_t format,
                          uint32_t color) {
        Font->DrawText(line.c_str(), static_cast<int32_t>(line.size()), gfx::Rect{l, t, r, t + lineHeight},
                       format | gfx::DT_SINGLELINE | gfx::DT_NOCLIP, color);
    };
    text("TRACKS", textLeft, y(top + 0.02f), x(right), 0, TRaceHud::Yellow);
    text("Up/Down choose, Enter drives, Escape closes", textLeft, y(top + 0.02f) + lineHeight, x(right), 0,
         0xFFB0B0B0);
    // As many rows as fit, scrolled so the chosen one shows.
    const int32_t rowsTop = y(top + 0.02f) + lineHeight * 3;
    // At least one row is shown, even in a tiny window.
    const int rows = std::max(1, (y(bottom - 0.02f) - rowsTop) / lineHeight);
    // The chosen row is centred when possible, clamped so the rows start at 0 and never run past
    // the end. Example: 40 tracks, 10 rows and Selected 38 give 33, clamped to 30, showing rows 30
    // to 39.
    const int first = std::clamp(Selected - rows / 2, 0, std::max(0, static_cast<int>(Tracks.size()) - rows));
    for (int i = first; i < std::min(static_cast<int>(Tracks.size()), first + rows); ++i) {
        const TTrackEntry& track = Tracks[static_cast<size_t>(i)];
        const int32_t rowTop = rowsTop + (i - first) * lineHeight;
        const bool broken = !track.Problem.empty();
        const uint32_t color = broken ? TRaceHud::Red : i == Selected ? TRaceHud::Yellow : TRaceHud::White;
        text((i == Selected ? "> " : "  ") + track.Name, textLeft, rowTop, timeRight, 0, color);
        const std::string best = broken              ? "cannot be read"
                                 : track.BestLap > 0 ? FormatRaceTime(track.BestLap)
                                                     : "-";
        text(best, textLeft, rowTop, timeRight, gfx::DT_RIGHT, color);
    }
    // A broken chosen track's reason goes on the panel's last line.
    if (chosen && !chosen->Problem.empty())
        text(chosen->Problem, textLeft, y(bottom - 0.02f) - lineHeight, x(right), 0, TRaceHud::Red);
    // With no tracks, the message takes the first row's place.
    if (Tracks.empty()) text("No tracks found", textLeft, rowsTop, x(right), 0, TRaceHud::White);
    Font->End();
}
