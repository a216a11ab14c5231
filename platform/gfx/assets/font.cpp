// Fonts: fontconfig finds the face, FreeType renders the 224 printable
// Windows-1252 characters into one atlas texture, and DrawText draws glyph
// quads from it as pretransformed triangles.
#include "platform/gfx/font.h"

#include "platform/os/os.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace gfx {

namespace {

// Pretransformed screen position, diffuse colour and one texture coordinate, the layout of
// TextVertex.
constexpr uint32_t TextFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1; // 0x144
// Byte c draws with Glyphs[c - FirstChar], covering bytes 0x20..0xFF.
constexpr int FirstChar = 0x20;
constexpr int CharCount = 224;
constexpr int DefaultEmPixels = 12;
constexpr int MaxEmPixels = 200; // larger glyphs would not all fit one 4096 x 4096 atlas

// Screen pixels with Z 0 and Rhw 1, a colour and atlas coordinates; the size check pins the stride
// passed to DrawPrimitiveUP at seven 4-byte fields.
struct TextVertex {
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
};
static_assert(sizeof(TextVertex) == 28);

// Unicode code points of Windows-1252 bytes 0x80..0x9F; 0 where the code page
// leaves the byte undefined.
constexpr std::array<uint16_t, 32> Cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80..0x9F are taken as their own code point; the undefined ones give 0, which
// RenderGlyphs turns into glyph index 0.
uint32_t CodePoint(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? Cp1252High[byte - 0x80] : byte;
}

// fontconfig's configuration, the system's and the user's: the faces of the
// ordinary font packages. A face name without a face of its own resolves as
// the configuration says: "Arial" to the metric-compatible Liberation Sans,
// "Tahoma" (a sans-serif face) to the desktop's sans-serif, DejaVu Sans on
// Debian.
FcConfig* FontConfig() {
    static std::once_flag once;
    static FcConfig* config = nullptr;
    // call_once loads the configuration once even with concurrent first calls; a failed load stays
    // null and is not retried.
    std::call_once(once, [] { config = FcInitLoadConfigAndFonts(); });
    return config;
}

struct Match {
    std::string File;
    int Index = 0;
    bool Bold = false;   // the file's face is bold already
    bool Italic = false; // the file's face slants already
};

bool MatchFace(const LogFont& d, Match& out) {
    FcConfig* config = FontConfig();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    // The requested family goes first, sans-serif after it as the fallback.
    if (!d.FaceName.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(d.FaceName.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, d.Weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, d.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only scalable faces, so FreeType can render any requested size.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitution steps fill in defaults the pattern lacks; FcFontMatch expects them done.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) out.File = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.Index = index;
    // Bold and Italic record what the matched face already is, so CreateFontIndirect synthesises
    // only what it lacks.
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch)
        out.Bold = weight >= FC_WEIGHT_DEMIBOLD;
    if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch)
        out.Italic = slant != FC_SLANT_ROMAN;
    FcPatternDestroy(match);
    return found;
}

struct Glyph {
    int AtlasX = 0, AtlasY = 0, Width = 0, Height = 0;
    int Left = 0, Top = 0; // bitmap offset from the pen on the baseline, y up
    int Advance = 0;
};

struct Bitmap {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Coverage;
};

// Saved device states, restored by End.
struct SavedStates {
    std::vector<std::pair<RenderState, uint32_t>> Render;
    std::vector<std::tuple<uint32_t, TextureStageState, uint32_t>> Stage;
    TexturePtr Texture;
    uint32_t Fvf = 0;
};

// The render states Begin overwrites; each is read first so End can put it back.
constexpr RenderState TextRenderStates[] = {
    RenderState::Lighting, RenderState::ZEnable,         RenderState::AlphaBlendEnable,
    RenderState::SrcBlend, RenderState::DestBlend,       RenderState::CullMode,
    RenderState::FillMode, RenderState::AlphaTestEnable, RenderState::FogEnable};

constexpr std::tuple<uint32_t, TextureStageState> TextStageStates[] = {
    {0, TextureStageState::ColorOp},   {0, TextureStageState::ColorArg1},
    {0, TextureStageState::ColorArg2}, {0, TextureStageState::AlphaOp},
    {0, TextureStageState::AlphaArg1}, {0, TextureStageState::AlphaArg2},
    {0, TextureStageState::AddressU},  {0, TextureStageState::AddressV},
    {0, TextureStageState::MagFilter}, {0, TextureStageState::MinFilter},
    {0, TextureStageState::MipFilter}, {0, TextureStageState::TexCoordIndex},
    {1, TextureStageState::ColorOp},   {1, TextureStageState::AlphaOp}};

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(Device& device, std::string faceFile, TexturePtr atlas, std::array<Glyph, CharCount> glyphs,
                 int ascent, int lineHeight)
        : Dev(device), File(std::move(faceFile)), Atlas(std::move(atlas)), Glyphs(glyphs), Ascent(ascent),
          LineHeight(lineHeight) {
        // The atlas size is read back for turning atlas pixels into texture coordinates.
        SurfaceDesc desc;
        Atlas->GetLevelDesc(0, desc);
        AtlasWidth = static_cast<float>(desc.Width);
        AtlasHeight = static_cast<float>(desc.Height);
    }

    Result Begin() override {
        // Depth counts nested Begin calls; only the outermost saves and sets states, and inner
        // ones just count.
        if (Depth++ > 0) return Ok;
        Saved = SavedStates{};
        for (RenderState s : TextRenderStates) {
            uint32_t v = 0;
            // Only states that could be read are saved, so End restores just those.
            if (Succeeded(Dev.GetRenderState(s, v))) Saved.Render.emplace_back(s, v);
        }
        for (const auto& [stage, type] : TextStageStates) {
            uint32_t v = 0;
            if (Succeeded(Dev.GetTextureStageState(stage, type, v))) Saved.Stage.emplace_back(stage, type, v);
        }
        Dev.GetTexture(0, Saved.Texture);
        Dev.GetVertexShader(Saved.Fvf);

        Dev.SetRenderState(RenderState::Lighting, 0);
        Dev.SetRenderState(RenderState::ZEnable, ZB_FALSE);
        Dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
        Dev.SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
        Dev.SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
        Dev.SetRenderState(RenderState::CullMode, CULL_NONE);
        Dev.SetRenderState(RenderState::FillMode, FILL_SOLID);
        Dev.SetRenderState(RenderState::AlphaTestEnable, 0);
        Dev.SetRenderState(RenderState::FogEnable, 0);
        Dev.SetTextureStageState(0, TextureStageState::ColorOp, TOP_MODULATE);
        Dev.SetTextureStageState(0, TextureStageState::ColorArg1, TA_TEXTURE);
        Dev.SetTextureStageState(0, TextureStageState::ColorArg2, TA_DIFFUSE);
        Dev.SetTextureStageState(0, TextureStageState::AlphaOp, TOP_MODULATE);
        Dev.SetTextureStageState(0, TextureStageState::AlphaArg1, TA_TEXTURE);
        Dev.SetTextureStageState(0, TextureStageState::AlphaArg2, TA_DIFFUSE);
        Dev.SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_CLAMP);
        Dev.SetTextureStageState(0, TextureStageState::AddressV, TADDRESS_CLAMP);
        Dev.SetTextureStageState(0, TextureStageState::MagFilter, TEXF_POINT);
        Dev.SetTextureStageState(0, TextureStageState::MinFilter, TEXF_POINT);
        Dev.SetTextureStageState(0, TextureStageState::MipFilter, TEXF_NONE);
        Dev.SetTextureStageState(0, TextureStageState::TexCoordIndex, 0);
        Dev.SetTextureStageState(1, TextureStageState::ColorOp, TOP_DISABLE);
        Dev.SetTextureStageState(1, TextureStageState::AlphaOp, TOP_DISABLE);
        Dev.SetTexture(0, Atlas);
        Dev.SetVertexShader(TextFvf);
        return Ok;
    }

    Result End() override {
        // End without a Begin is refused; only the last End restores.
        if (Depth == 0) return err::InvalidCall;
        if (--Depth > 0) return Ok;
        for (const auto& [state, value] : Saved.Render) Dev.SetRenderState(state, value);
        for (const auto& [stage, type, value] : Saved.Stage) Dev.SetTextureStageState(stage, type, value);
        Dev.SetTexture(0, Saved.Texture);
        Dev.SetVertexShader(Saved.Fvf);
        // Clearing drops the saved texture reference.
        Saved = SavedStates{};
        return Ok;
    }

    int32_t DrawText(const char* text, int32_t count, const Rect& rect, uint32_t format,
                     uint32_t color) override {
        if (!text) return 0;
        // A negative count means the text ends at its NUL.
        const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
        const std::string bytes(text, length);

        char head[96];
        std::snprintf(head, sizeof head, "DrawText %d,%d,%d,%d 0x%x 0x%08x: ", rect.Left, rect.Top,
                      rect.Right, rect.Bottom, format, color);
        // A device marker naming the call's arguments and its text in UTF-8.
        Dev.SetMarker(head + os::Cp1252ToUtf8(bytes));

        const bool clip = (format & DT_NOCLIP) == 0;
        const bool singleLine = (format & DT_SINGLELINE) != 0;
        std::vector<TextVertex>& vertices = Vertices;
        vertices.clear();
        const bool right = (format & DT_RIGHT) != 0;
        // Where a line that starts at byte `from` begins: at the left edge, or
        // its width before the right edge.
        const auto lineStart = [&](size_t from) {
            if (!right) return rect.Left;
            int width = 0;
            for (size_t k = from; k < bytes.size(); ++k) {
                const auto c = static_cast<uint8_t>(bytes[k]);
                if ((c == '\n' || c == '\r') && !singleLine) break;
                if (c >= FirstChar) width += Glyphs[c - FirstChar].Advance;
            }
            return rect.Right - width;
        };
        int penX = lineStart(0);
        int lineTop = rect.Top;
        int lines = bytes.empty() ? 0 : 1;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<uint8_t>(bytes[i]);
            if (c == '\n' || c == '\r') {
                if (singleLine) continue;
                // A CR followed by LF counts as one break.
                if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
                penX = lineStart(i + 1);
                lineTop += LineHeight;
                ++lines;
                continue;
            }
            // Other control bytes draw nothing and do not move the pen.
            if (c < FirstChar) continue;
            const Glyph& g = Glyphs[c - FirstChar];
            // The baseline sits Ascent below the line's top; glyphs with no pixels, such as space,
            // only advance.
            if (g.Width > 0 && g.Height > 0) AddQuad(vertices, g, penX, lineTop + Ascent, rect, clip, color);
            penX += g.Advance;
        }

        // Called outside Begin/End, DrawText brackets its own drawing so states are still saved
        // and restored.
        const bool own = Depth == 0;
        if (own) Begin();
        Result r = Ok;
        if (!vertices.empty())
            r = Dev.DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(vertices.size() / 3),
                                    vertices.data(), sizeof(TextVertex));
        if (own) End();
        // Two lines at LineHeight 15 give 30; failure and empty text give 0.
        return Failed(r) ? 0 : lines * LineHeight;
    }

    std::string FaceFile() const override { return File; }

private:
    Device& Dev;
    std::string File;
    TexturePtr Atlas;
    std::array<Glyph, CharCount> Glyphs;
    int Ascent;
    int LineHeight;
    // Nonzero until the constructor reads the real size.
    float AtlasWidth = 1, AtlasHeight = 1;
    int Depth = 0;
    SavedStates Saved;
    std::vector<TextVertex> Vertices; // kept between calls so drawing text allocates no vertices

    // Two triangles covering the glyph's pixels, trimmed (texture coordinates
    // with them) to the rectangle when clipping.
    void AddQuad(std::vector<TextVertex>& out, const Glyph& g, int penX, int baseline, const Rect& rect,
                 bool clip, uint32_t color) const {
        // penX 10, Left 1, baseline 20, Top 9 give a top-left at (11, 11); Top counts upward, so
        // it is subtracted.
        int x0 = penX + g.Left, y0 = baseline - g.Top;
        int x1 = x0 + g.Width, y1 = y0 + g.Height;
        int ax0 = g.AtlasX, ay0 = g.AtlasY;
        if (clip) {
            const int cx0 = std::max(x0, rect.Left), cy0 = std::max(y0, rect.Top);
            const int cx1 = std::min(x1, rect.Right), cy1 = std::min(y1, rect.Bottom);
            if (cx0 >= cx1 || cy0 >= cy1) return;
            // The atlas start moves by the amount trimmed, so trimming 3 pixels on the left
            // samples from 3 texels further in.
            ax0 += cx0 - x0;
            ay0 += cy0 - y0;
            x0 = cx0;
            y0 = cy0;
            x1 = cx1;
            y1 = cy1;
        }
        const float u0 = float(ax0) / AtlasWidth, v0 = float(ay0) / AtlasHeight;
        const float u1 = float(ax0 + (x1 - x0)) / AtlasWidth, v1 = float(ay0 + (y1 - y0)) / AtlasHeight;
        const TextVertex tl{float(x0), float(y0), 0, 1, color, u0, v0};
        const TextVertex tr{float(x1), float(y0), 0, 1, color, u1, v0};
        const TextVertex bl{float(x0), float(y1), 0, 1, color, u0, v1};
        const TextVertex br{float(x1), float(y1), 0, 1, color, u1, v1};
        // Triangles tl-tr-bl and tr-br-bl; Begin turns culling off, so winding does not matter.
        out.insert(out.end(), {tl, tr, bl, tr, br, bl});
    }
};

// Frees the face before the library on every return from CreateFontIndirect.
struct FreeTypeLibrary {
    FT_Library Lib = nullptr;
    FT_Face Face = nullptr;
    ~FreeTypeLibrary() {
        if (Face) FT_Done_Face(Face);
        if (Lib) FT_Done_FreeType(Lib);
    }
};

// Sets the face's size from the description: a negative height is the em size
// in pixels, a positive one the cell (Windows ascent + descent); a width sets
// the average character width.
bool SetSize(FT_Face face, const LogFont& d) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Faces reporting zero units per em are taken as 2048.
    const double unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    double em = DefaultEmPixels;
    if (d.Height < 0) {
        em = -static_cast<double>(d.Height);
    } else if (d.Height > 0) {
        double cellUnits = 0;
        // The Windows cell height, with FreeType's ascender and descender, then one em, as
        // fallbacks.
        if (os2 && os2->version != 0xFFFF) cellUnits = double(os2->usWinAscent) + double(os2->usWinDescent);
        if (cellUnits <= 0) cellUnits = double(face->ascender) - double(face->descender);
        if (cellUnits <= 0) cellUnits = unitsPerEm;
        // Height 16 with 2048 units per em and a cell of 2400 units gives an em of about 13.65
        // pixels.
        em = d.Height * unitsPerEm / cellUnits;
    }
    em = std::clamp(em, 1.0, double(MaxEmPixels));
    double emX = em;
    if (d.Width > 0) {
        // Average width as a fraction of the em, 0.5 without an OS/2 value: width 6 at 0.5 gives a
        // horizontal em of 12.
        const double average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth / unitsPerEm : 0.5;
        emX = std::clamp(d.Width / average, 1.0, double(MaxEmPixels));
    }
    // Sizes are 26.6 fixed point, so times 64; at 72 dpi a point is one pixel.
    return FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(emX * 64), static_cast<FT_F26Dot6>(em * 64), 72,
                            72) == 0;
}

// Windows places text by the OS/2 table's ascent and descent; faces without
// one use FreeType's. Pixels, from the size already set on face.
void LineMetrics(FT_Face face, int& ascent, int& lineHeight) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double yScale =
        face->size->metrics.y_ppem / double(face->units_per_EM > 0 ? face->units_per_EM : 2048);
    // FreeType's size metrics are 26.6 fixed point: divided by 64 and rounded.
    ascent = static_cast<int>(std::lround(face->size->metrics.ascender / 64.0));
    int descent = static_cast<int>(std::lround(-face->size->metrics.descender / 64.0));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0 && FT_IS_SFNT(face)) {
        // Design units scaled to pixels with the ppem per units-per-em ratio.
        ascent = static_cast<int>(std::lround(os2->usWinAscent * yScale));
        descent = static_cast<int>(std::lround(os2->usWinDescent * yScale));
    }
    // At least 1 so each line break still moves down.
    lineHeight = std::max(1, ascent + descent);
}

// Renders each character's coverage; a character the face lacks keeps an
// empty glyph (and its advance, when the face gives one).
void RenderGlyphs(FT_Face face, bool embolden, std::array<Glyph, CharCount>& glyphs,
                  std::vector<Bitmap>& bitmaps) {
    bitmaps.assign(CharCount, Bitmap{});
    for (int i = 0; i < CharCount; ++i) {
        const uint32_t cp = CodePoint(static_cast<uint8_t>(FirstChar + i));
        // Code point 0 and characters the face lacks both load glyph index 0.
        const FT_UInt index = cp ? FT_Get_Char_Index(face, cp) : 0;
        // Embedded bitmap strikes are skipped so the shear and emboldening act on outlines.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        Glyph& g = glyphs[i];
        // 26.6 rounded to whole pixels: an advance of 450 (about 7.03 px) gives 7.
        g.Advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        g.Left = face->glyph->bitmap_left;
        g.Top = face->glyph->bitmap_top;
        // Only 8-bit grey bitmaps are copied; others keep their advance and offsets but draw
        // nothing.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) continue;
        g.Width = static_cast<int>(bm.width);
        g.Height = static_cast<int>(bm.rows);
        Bitmap& b = bitmaps[i];
        b.Width = g.Width;
        b.Height = g.Height;
        b.Coverage.resize(size_t(g.Width) * g.Height);
        // Copied row by row since a row's pitch may differ from its width.
        for (int row = 0; row < g.Height; ++row)
            std::memcpy(b.Coverage.data() + size_t(row) * g.Width, bm.buffer + ptrdiff_t(row) * bm.pitch,
                        g.Width);
    }
}

// Shelf packing with a pixel of space around each glyph, in the smallest
// square-ish power-of-two atlas that holds them all; sets each glyph's place.
// False when even 4096 pixels across are not enough.
bool PackAtlas(std::array<Glyph, CharCount>& glyphs, int& atlasWidth, int& atlasHeight) {
    // Widths 128, 256, ... up to 4096 are tried, smallest first.
    for (atlasWidth = 128; atlasWidth <= 4096; atlasWidth *= 2) {
        // Starting at 1 leaves a border pixel; each glyph is followed by one more.
        int x = 1, y = 1, shelf = 0;
        bool fits = true;
        for (int i = 0; i < CharCount && fits; ++i) {
            Glyph& g = glyphs[i];
            if (g.Width == 0) continue;
            if (g.Width + 2 > atlasWidth) fits = false;
            // A glyph that would cross the right edge starts a new shelf below the tallest glyph
            // so far, plus one pixel.
            if (x + g.Width + 1 > atlasWidth) {
                x = 1;
                y += shelf + 1;
                shelf = 0;
            }
            g.AtlasX = x;
            g.AtlasY = y;
            x += g.Width + 1;
            shelf = std::max(shelf, g.Height);
        }
        int needed = 1;
        while (needed < y + shelf + 1) needed *= 2;
        if (fits && needed <= atlasWidth) {
            atlasHeight = needed;
            return true;
        }
    }
    return false;
}

// The atlas texture: white everywhere, alpha the glyphs' coverage.
Result MakeAtlas(Device& device, int width, int height, const std::array<Glyph, CharCount>& glyphs,
                 const std::vector<Bitmap>& bitmaps, TexturePtr& atlas) {
    if (Failed(device.CreateTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::Managed, atlas)) || !atlas)
        return err::InvalidCall;
    LockedRect locked;
    if (Failed(atlas->LockRect(0, locked, nullptr, 0)) || !locked.Bits) return err::InvalidCall;
    const auto line = [&](int row) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.Bits) +
                                           ptrdiff_t(row) * locked.Pitch);
    };
    // White with zero alpha everywhere, so texels outside glyphs draw nothing.
    for (int row = 0; row < height; ++row) std::fill_n(line(row), width, 0x00FFFFFFu);
    for (int i = 0; i < CharCount; ++i) {
        const Glyph& g = glyphs[i];
        for (int row = 0; row < g.Height; ++row) {
            uint32_t* out = line(g.AtlasY + row) + g.AtlasX;
            const uint8_t* coverage = bitmaps[i].Coverage.data() + size_t(row) * g.Width;
            // Coverage becomes alpha over white; Begin's modulate tints it with the vertex colour.
            for (int col = 0; col < g.Width; ++col) out[col] = uint32_t(coverage[col]) << 24 | 0x00FFFFFFu;
        }
    }
    atlas->UnlockRect(0);
    return Ok;
}

} // namespace

Result CreateFontIndirect(Device& device, const LogFont& description, FontPtr& font) {
    // Reset first so every failure leaves font empty.
    font.reset();
    Match match;
    if (!MatchFace(description, match)) return err::NotFound;

    // The library and face are freed on return; the font keeps only the rendered atlas and
    // metrics.
    FreeTypeLibrary ft;
    if (FT_Init_FreeType(&ft.Lib) != 0) return err::Fail;
    if (FT_New_Face(ft.Lib, match.File.c_str(), match.Index, &ft.Face) != 0) return err::NotFound;
    FT_Face face = ft.Face;
    // CodePoint yields Unicode, so the Unicode character map is selected.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (!SetSize(face, description)) return err::InvalidCall;
    // An oblique is synthesised only when italic was asked for and the matched face is upright.
    if (description.Italic && !match.Italic) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // 12 degrees, as FreeType's own oblique
        FT_Set_Transform(face, &shear, nullptr);
    }
    const bool embolden = description.Weight >= 600 && !match.Bold;

    int ascent = 0, lineHeight = 1;
    // Sizes and the transform must be set before metrics and glyphs are read.
    LineMetrics(face, ascent, lineHeight);
    std::array<Glyph, CharCount> glyphs{};
    std::vector<Bitmap> bitmaps;
    RenderGlyphs(face, embolden, glyphs, bitmaps);
    int atlasWidth = 0, atlasHeight = 0;
    // Glyphs too many or too large for a 4096-wide atlas fail here.
    if (!PackAtlas(glyphs, atlasWidth, atlasHeight)) return err::OutOfVideoMemory;
    TexturePtr atlas;
    const Result r = MakeAtlas(device, atlasWidth, atlasHeight, glyphs, bitmaps, atlas);
    if (Failed(r)) return r;

    font = std::make_shared<FreeTypeFont>(device, match.File, std::move(atlas), glyphs, ascent, lineHeight);
    return Ok;
}

} // namespace gfx
