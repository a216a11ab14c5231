// platform/gfx fonts: text drawn into rectangles of the back buffer, from a
// logical font description, with FreeType glyphs of the installed face that
// fontconfig matches ("Arial" finds the metric-compatible Liberation Sans,
// "Tahoma" the desktop's sans-serif face).
//
// Text is Windows-1252 bytes. Begin and End bracket a batch of DrawText calls;
// the font sets the states it needs and restores them afterwards (lighting,
// z, alpha blending, culling, fill, stage 0 modulating texture and diffuse with
// clamped point sampling, stage 1 off, the stage 0 texture and the vertex
// format). Glyphs come from one A8R8G8B8 atlas per font (white, alpha =
// coverage) and are drawn as one triangle list of pretransformed vertices
// (FVF 0x144) per DrawText, on whole pixels: the first line's top is at
// rect.Top and its baseline one ascent below. Lines are one cell (Windows
// ascent + descent) apart. Before drawing, DrawText marks the device with
//   DrawText <left>,<top>,<right>,<bottom> 0x<format hex> 0x<colour, 8 hex>: <text in UTF-8>
// e.g. "DrawText 10,20,200,60 0x0 0xffffffff: Lap 1". Height 0 means a 12-pixel
// em; sizes are clamped to 200 pixels. Underline, strike-out, escapement and
// orientation are not drawn.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace gfx {

struct LogFont {
    int32_t Height = 0; // pixels; negative means the character height, positive the cell height
    int32_t Width = 0;  // average character width in pixels; 0 keeps the face's proportions
    int32_t Escapement = 0;
    int32_t Orientation = 0;
    int32_t Weight = 0; // 0 normal, 700 bold
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    uint8_t CharSet = 0;
    uint8_t OutPrecision = 0;
    uint8_t ClipPrecision = 0;
    uint8_t Quality = 0; // 4 antialiased; others as antialiased too
    uint8_t PitchAndFamily = 0;
    std::string FaceName;
};

enum : uint32_t {
    DT_TOP = 0x00000000,
    DT_LEFT = 0x00000000,
    DT_RIGHT = 0x00000002, // each line ends at rect.Right
    DT_SINGLELINE = 0x00000020,
    DT_NOCLIP = 0x00000100,
};

class Font {
public:
    virtual ~Font() = default;
    virtual Result Begin() = 0;
    // Draws count bytes of text (-1: up to the first zero byte) into rect with
    // its top left corner at (Left, Top) (with DT_RIGHT its lines end at
    // Right), clipped to rect unless DT_NOCLIP.
    // Returns the height of the drawn text in pixels (0 on failure).
    virtual int32_t DrawText(const char* text, int32_t count, const Rect& rect, uint32_t format,
                             uint32_t color) = 0;
    virtual Result End() = 0;
    // The face file fontconfig chose, for diagnostics.
    virtual std::string FaceFile() const = 0;
};

using FontPtr = std::shared_ptr<Font>;

// err::NotFound when no installed face matches. The font draws on device,
// which must outlive it.
Result CreateFontIndirect(Device& device, const LogFont& description, FontPtr& font);

} // namespace gfx
