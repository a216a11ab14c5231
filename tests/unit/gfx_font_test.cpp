// Fonts: face matching, glyph quads inside their rectangle, Windows-1252 text,
// clipping, line breaks, sizes, and the states Begin and End save and restore.
#include "platform/gfx/font.h"
#include "platform/gfx/recording/recording_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace gfx;
using ::testing::HasSubstr;

// Mirrors one vertex as the font hands it to DrawPrimitiveUP: a pretransformed position with
// reciprocal W, a packed colour and one texture coordinate pair. Draw copies raw bytes into these
// structs, so field order and sizes must match the stride it checks: seven four-byte fields, 28
// bytes.
struct TextVertex {
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
};

// Starts inverted, left and top at a huge value and right and bottom at a huge negative one, so
// the first vertex Bounds visits sets all four edges; a box over no vertices stays inverted.
struct Box {
    float Left = 1e9f, Top = 1e9f, Right = -1e9f, Bottom = -1e9f;
};

// Each test gets its own recording device with a 320 by 200 back buffer, so logged calls and
// created textures do not carry over between tests.
class FontTest : public ::testing::Test {
protected:
    RecordingDevicePtr Device = CreateRecordingDevice(PresentParameters{320, 200});

    // Fills only face, height, weight and width of the description, leaving the rest at LogFont's
    // defaults. A failed creation is recorded as a failure tagged with the face name, and the
    // returned pointer is then not checked by this helper.
    FontPtr Make(const std::string& face, int32_t height, int32_t weight = 400, int32_t width = 0) {
        LogFont d;
        d.FaceName = face;
        d.Height = height;
        d.Weight = weight;
        d.Width = width;
        FontPtr font;
        EXPECT_EQ(CreateFontIndirect(*Device, d, font), Ok) << face;
        return font;
    }

    // Draws text and returns the vertices of the one draw it made (none when it
    // drew nothing).
    std::vector<TextVertex> Draw(Font& font, const std::string& text, const Rect& rect, uint32_t format = 0,
                                 uint32_t color = 0xFFFFFFFF, int32_t* height = nullptr) {
        // The scene is opened before the log is cleared, so BeginScene is not among the calls
        // inspected afterwards.
        Device->BeginScene();
        Device->ClearLog();
        // Length -1 makes DrawText take the text up to its terminating zero; the returned value is
        // the drawn height that the line-break test compares.
        const int32_t h = font.DrawText(text.c_str(), -1, rect, format, color);
        if (height) *height = h;
        Device->EndScene();
        std::vector<TextVertex> out;
        // The font is expected to put every glyph of one DrawText into a single triangle list, six
        // vertices (two triangles) per inked glyph.
        const auto draws = Device->CallsOf(CallKind::DrawPrimitiveUP);
        if (draws.empty()) return out;
        EXPECT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Args[0], static_cast<uint32_t>(PrimitiveType::TriangleList));
        EXPECT_EQ(draws[0].Args[2], sizeof(TextVertex));
        // The vertex count is the recorded byte size over the stride, e.g. 1176 bytes / 28 = 42
        // vertices for seven glyphs.
        out.resize(draws[0].Data.size() / sizeof(TextVertex));
        std::memcpy(out.data(), draws[0].Data.data(), out.size() * sizeof(TextVertex));
        return out;
    }

    // Takes the box of count vertices from first; the i - first < count test stops after count and
    // the v.size() test stops at the end, so SIZE_MAX means all the rest, and Bounds(ab, 6, 6)
    // covers just the second quad.
    static Box Bounds(const std::vector<TextVertex>& v, size_t first = 0, size_t count = SIZE_MAX) {
        Box b;
        for (size_t i = first; i < v.size() && i - first < count; ++i) {
            b.Left = std::min(b.Left, v[i].X);
            b.Right = std::max(b.Right, v[i].X);
            b.Top = std::min(b.Top, v[i].Y);
            b.Bottom = std::max(b.Bottom, v[i].Y);
        }
        return b;
    }
};

// Strips the directory so a matched face can be compared by file name alone, wherever the file is
// installed.
std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Faces are compared by the file each font resolved to: regular and bold weights pick different
// files, and an unknown face must land on the very file a generic sans-serif request gets rather
// than failing.
TEST_F(FontTest, MatchesFacesByNameWeightAndFallsBackToSans) {
    EXPECT_EQ(FileName(Make("Arial", -16)->FaceFile()), "LiberationSans-Regular.ttf");
    EXPECT_EQ(FileName(Make("Arial", -16, 700)->FaceFile()), "LiberationSans-Bold.ttf");
    // The console's "Tahoma" comes from an ordinary font package through
    // fontconfig (DejaVu Sans on Debian), never from Wine's fonts.
    const std::string tahoma = Make("Tahoma", -11)->FaceFile();
    EXPECT_EQ(tahoma.find("/wine/"), std::string::npos) << tahoma;
    // Comparing with the sans-serif request keeps the check independent of which file the machine
    // supplies.
    EXPECT_EQ(tahoma, Make("sans-serif", -11)->FaceFile());
    const std::string fallback = Make("No Such Face At All", -16)->FaceFile();
    EXPECT_EQ(fallback, Make("sans-serif", -16)->FaceFile());
    EXPECT_FALSE(fallback.empty());
}

TEST_F(FontTest, GlyphQuadsLandInsideTheRectangleOnWholePixels) {
    FontPtr font = Make("Arial", -16);
    const Rect rect{40, 30, 300, 100};
    const std::vector<TextVertex> v = Draw(*font, "Lap 1 of 3", rect, 0, 0x80FF2010);
    // "Lap 1 of 3" has ten characters of which three are spaces, so seven quads of six vertices
    // each: 42.
    ASSERT_EQ(v.size(), 7u * 6u) << "seven glyphs with ink; spaces draw nothing";
    const Box b = Bounds(v);
    EXPECT_GE(b.Left, 40.0f);
    EXPECT_LE(b.Left, 42.0f) << "text starts at the left edge";
    EXPECT_GE(b.Top, 30.0f);
    EXPECT_LE(b.Top, 36.0f) << "the first line's top is at rect.Top";
    EXPECT_LE(b.Right, 300.0f);
    // Twenty pixels below rect.Top bounds a single line of a 16-pixel em.
    EXPECT_LE(b.Bottom, 30.0f + 20.0f);
    // Every vertex sits on whole pixels and carries the requested colour unchanged, including its
    // 0x80 alpha.
    for (const TextVertex& t : v) {
        EXPECT_EQ(t.X, std::floor(t.X));
        EXPECT_EQ(t.Y, std::floor(t.Y));
        EXPECT_EQ(t.Color, 0x80FF2010u);
        EXPECT_EQ(t.Rhw, 1.0f);
        EXPECT_GE(t.U, 0.0f);
        EXPECT_LE(t.U, 1.0f);
    }
    // The first SetMarker records the rectangle, the format and the colour in hex, then the text,
    // so a call capture shows what each draw asked for.
    EXPECT_EQ(Device->CallsOf(CallKind::SetMarker)[0].Text,
              "DrawText 40,30,300,100 0x0 0x80ff2010: Lap 1 of 3");
}

// Each input byte is one character: three bytes give three quads, 18 vertices, and the marker
// shows the same characters re-encoded as UTF-8.
TEST_F(FontTest, DrawsWindows1252Bytes) {
    FontPtr font = Make("Arial", -20);
    const Rect rect{0, 0, 320, 200};
    const std::vector<TextVertex> v = Draw(*font, "\xE6\xE5\xF8", rect);
    EXPECT_EQ(v.size(), 3u * 6u);
    EXPECT_EQ(Device->CallsOf(CallKind::SetMarker)[0].Text,
              "DrawText 0,0,320,200 0x0 0xffffffff: \u00e6\u00e5\u00f8");
    // The euro sign sits at 0x80 in Windows-1252.
    EXPECT_EQ(Draw(*font, "\x80", rect).size(), 6u);
}

TEST_F(FontTest, ClipsQuadsAndTheirTextureCoordinatesToTheRectangle) {
    FontPtr font = Make("Arial", -20);
    const Rect wide{10, 10, 300, 100};
    const std::vector<TextVertex> full = Draw(*font, "WWWW", wide);
    ASSERT_EQ(full.size(), 24u);
    const Box whole = Bounds(full);

    // right cuts the ink near its middle, half the ink width past its left edge plus one pixel;
    // bottom keeps only five pixels of the first line's ink. Example: ink from 12 to 92 gives
    // right = 12 + 40 + 1 = 53.
    const int32_t right = static_cast<int32_t>(whole.Left + (whole.Right - whole.Left) / 2) + 1;
    const int32_t bottom = static_cast<int32_t>(whole.Top) + 5;
    const Rect narrow{10, 10, right, bottom};
    const std::vector<TextVertex> clipped = Draw(*font, "WWWW", narrow);
    ASSERT_FALSE(clipped.empty());
    EXPECT_LT(clipped.size(), full.size()) << "glyphs wholly outside are dropped";
    const Box b = Bounds(clipped);
    // Clipped quads end exactly on the rectangle's edges rather than being dropped whole or left
    // uncut.
    EXPECT_EQ(b.Right, float(right));
    EXPECT_EQ(b.Bottom, float(bottom));
    // The first glyph keeps its left and top texture coordinates and loses
    // texels below the cut in proportion.
    const float fullTexelsHigh = (full[2].V - full[0].V) / (full[2].Y - full[0].Y);
    const float clippedTexelsHigh = (clipped[2].V - clipped[0].V) / (clipped[2].Y - clipped[0].Y);
    EXPECT_FLOAT_EQ(clipped[0].U, full[0].U);
    EXPECT_FLOAT_EQ(clipped[0].V, full[0].V);
    EXPECT_FLOAT_EQ(clippedTexelsHigh, fullTexelsHigh);

    // DT_NOCLIP draws every glyph whole even past the narrow rectangle, so the count and right
    // edge match the wide draw.
    const std::vector<TextVertex> unclipped = Draw(*font, "WWWW", narrow, DT_NOCLIP);
    EXPECT_EQ(unclipped.size(), full.size());
    EXPECT_EQ(Bounds(unclipped).Right, whole.Right);
}

TEST_F(FontTest, BreaksLinesOnNewlinesUnlessSingleLine) {
    FontPtr font = Make("Arial", 20); // a 20-pixel cell
    const Rect rect{0, 0, 320, 200};
    int32_t oneLine = 0, twoLines = 0, crlf = 0, single = 0;
    // The height out-parameter collects DrawText's return; one line of this 20-pixel cell gives
    // 20.
    const std::vector<TextVertex> a = Draw(*font, "H", rect, 0, 0xFFFFFFFF, &oneLine);
    const std::vector<TextVertex> ab = Draw(*font, "H\nH", rect, 0, 0xFFFFFFFF, &twoLines);
    const std::vector<TextVertex> abWindows = Draw(*font, "H\r\nH", rect, 0, 0xFFFFFFFF, &crlf);
    // With DT_SINGLELINE the newline does not break: the second H stays on the first line, to the
    // right of the first, and the height stays one line.
    const std::vector<TextVertex> same = Draw(*font, "H\nH", rect, DT_SINGLELINE, 0xFFFFFFFF, &single);
    EXPECT_EQ(oneLine, 20);
    EXPECT_EQ(twoLines, 40);
    EXPECT_EQ(crlf, 40);
    EXPECT_EQ(single, 20);
    ASSERT_EQ(ab.size(), 12u);
    const Box first = Bounds(ab, 0, 6), second = Bounds(ab, 6, 6);
    EXPECT_EQ(second.Left, first.Left);
    // The second line starts exactly one cell, 20 pixels, lower and at the same left edge.
    EXPECT_EQ(second.Top, first.Top + 20.0f);
    ASSERT_EQ(abWindows.size(), 12u);
    // CR LF breaks like LF alone; still 12 vertices, so the CR draws no quad.
    EXPECT_EQ(Bounds(abWindows, 6, 6).Top, second.Top);
    ASSERT_EQ(same.size(), 12u);
    EXPECT_EQ(Bounds(same, 6, 6).Top, first.Top);
    // The one-pixel allowance lets the two glyphs touch or share a pixel column.
    EXPECT_GT(Bounds(same, 6, 6).Left, first.Right - 1.0f);
}

TEST_F(FontTest, HeightAndWidthSetTheSize) {
    const Rect rect{0, 0, 320, 200};
    // Negative: the em size. Liberation Sans' capitals are 0.69 em tall.
    const Box h40 = Bounds(Draw(*Make("Arial", -40), "H", rect));
    // 0.69 * 40 = 27.6 pixels of capital height, within two pixels either way.
    EXPECT_NEAR(h40.Bottom - h40.Top, 0.69f * 40, 2.0f);
    // Positive: the cell, which is larger than the em, so the letters are smaller.
    const Box cell40 = Bounds(Draw(*Make("Arial", 40), "H", rect));
    EXPECT_LT(cell40.Bottom - cell40.Top, h40.Bottom - h40.Top);

    const Box narrow = Bounds(Draw(*Make("Arial", -20, 400, 5), "HHHHHHHHHH", rect));
    const Box wide = Bounds(Draw(*Make("Arial", -20, 400, 10), "HHHHHHHHHH", rect));
    // Doubling the width from 5 to 10 should about double the span of ten H's; 0.2 allows for
    // spacing and rounding to whole pixels.
    EXPECT_NEAR((wide.Right - wide.Left) / (narrow.Right - narrow.Left), 2.0f, 0.2f);
    EXPECT_EQ(wide.Bottom - wide.Top, narrow.Bottom - narrow.Top) << "width leaves the height alone";
}

// The atlas is created along with the font, before any drawing, so exactly one CreateTexture call
// is logged.
TEST_F(FontTest, TheAtlasIsWhiteWithCoverageInAlpha) {
    FontPtr font = Make("Arial", -16);
    const auto created = Device->CallStringsOf(CallKind::CreateTexture);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_THAT(created[0], HasSubstr("A8R8G8B8, Managed"));
    // The test reaches the atlas through stage 0 while Begin has it bound; End puts back whatever
    // was bound before.
    font->Begin();
    TexturePtr atlas;
    Device->GetTexture(0, atlas);
    font->End();
    ASSERT_TRUE(atlas);
    SurfaceDesc desc;
    atlas->GetLevelDesc(0, desc);
    LockedRect locked;
    ASSERT_EQ(atlas->LockRect(0, locked, nullptr, LOCK_READONLY), Ok);
    size_t inked = 0;
    for (uint32_t y = 0; y < desc.Height; ++y)
        for (uint32_t x = 0; x < desc.Width; ++x) {
            // Pitch is in bytes, so dividing by 4 gives the row stride in pixels; rows may be
            // padded past Width.
            const uint32_t p = static_cast<const uint32_t*>(locked.Bits)[y * locked.Pitch / 4 + x];
            // Every texel's colour bits are white, so only alpha varies and the vertex colour
            // alone sets the tint under modulation.
            ASSERT_EQ(p & 0x00FFFFFFu, 0x00FFFFFFu);
            if (p >> 24) ++inked;
        }
    atlas->UnlockRect(0);
    // More than 1000 inked texels shows glyphs were rasterised into the atlas, not just a blank
    // texture.
    EXPECT_GT(inked, 1000u);
}

TEST_F(FontTest, BeginSetsTextStatesAndEndRestoresThem) {
    FontPtr font = Make("Arial", -16);
    TexturePtr texture;
    // Non-default states and a bound texture are set first so that End's restoration can be
    // observed.
    Device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture);
    Device->SetTexture(0, texture);
    Device->SetVertexShader(FVF_ENGINE_VERTEX);
    Device->SetRenderState(RenderState::CullMode, CULL_CW);
    Device->SetRenderState(RenderState::FillMode, FILL_WIREFRAME);
    Device->SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_MIRROR);
    Device->SetTextureStageState(1, TextureStageState::ColorOp, TOP_MODULATE);
    // With the log cleared, the calls read after Begin are only those Begin made.
    Device->ClearLog();

    Device->BeginScene();
    ASSERT_EQ(font->Begin(), Ok);
    const std::vector<std::string> during = Device->CallStrings();
    for (const char* expected :
         {"SetRenderState(Lighting, 0)", "SetRenderState(ZEnable, 0)", "SetRenderState(AlphaBlendEnable, 1)",
          "SetRenderState(SrcBlend, SrcAlpha)", "SetRenderState(DestBlend, InvSrcAlpha)",
          "SetRenderState(CullMode, None)", "SetRenderState(FillMode, Solid)",
          "SetTextureStageState(0, ColorOp, Modulate)", "SetTextureStageState(0, ColorArg1, Texture)",
          "SetTextureStageState(0, ColorArg2, Diffuse)", "SetTextureStageState(0, AlphaOp, Modulate)",
          "SetTextureStageState(0, AddressU, Clamp)", "SetTextureStageState(0, MagFilter, Point)",
          "SetTextureStageState(1, ColorOp, Disable)", "SetVertexShader(0x144)"})
        EXPECT_THAT(during, ::testing::Contains(expected));
    EXPECT_EQ(Device->CountOf(CallKind::SetTransform), 0u) << "pretransformed vertices need no transforms";
    // Inside Begin and End, DrawText draws with the states already set.
    font->DrawText("abc", -1, Rect{0, 0, 100, 100}, 0, 0xFFFFFFFF);
    ASSERT_EQ(font->End(), Ok);
    Device->EndScene();
    // A second End without a matching Begin fails with InvalidCall rather than restoring again.
    EXPECT_EQ(font->End(), err::InvalidCall);

    // Each state read after End must equal what was set before Begin.
    uint32_t value = 0;
    Device->GetRenderState(RenderState::CullMode, value);
    EXPECT_EQ(value, CULL_CW);
    Device->GetRenderState(RenderState::FillMode, value);
    EXPECT_EQ(value, FILL_WIREFRAME);
    Device->GetRenderState(RenderState::Lighting, value);
    // Lighting was never set by the test, yet reads 1 after Begin set it to 0, so End restores the
    // value held before Begin.
    EXPECT_EQ(value, 1u);
    Device->GetTextureStageState(0, TextureStageState::AddressU, value);
    EXPECT_EQ(value, TADDRESS_MIRROR);
    Device->GetTextureStageState(1, TextureStageState::ColorOp, value);
    EXPECT_EQ(value, TOP_MODULATE);
    Device->GetVertexShader(value);
    EXPECT_EQ(value, FVF_ENGINE_VERTEX);
    TexturePtr bound;
    Device->GetTexture(0, bound);
    EXPECT_EQ(bound, texture);

    // Outside Begin/End, DrawText brackets itself.
    Device->BeginScene();
    // Called without Begin, DrawText still draws and returns a positive height, and the states
    // read afterwards are the earlier ones.
    EXPECT_GT(font->DrawText("abc", -1, Rect{0, 0, 100, 100}, 0, 0xFFFFFFFF), 0);
    Device->EndScene();
    Device->GetRenderState(RenderState::CullMode, value);
    EXPECT_EQ(value, CULL_CW);
}

} // namespace
