// The console overlay: its lines, its input line and where it draws them.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Console, DrawsThePanelLinesAndPromptWhereTheyBelong) {
    TRecordingDeviceScope engine(1024, 768);
    InitConsole();
    DrawConsole(); // hidden: nothing
    EXPECT_EQ(engine.Device->CountOf(gfx::CallKind::DrawPrimitiveUP), 0u);

    SetConsoleVisible(true);
    ConsoleKey('a');
    ConsoleKey('b');
    ConsoleKey(13);
    engine.Device->ClearLog();
    engine.Device->BeginScene();
    DrawConsole();
    engine.Device->EndScene();

    // The panel: one strip of two triangles, unculled and unlit.
    const auto strips = engine.Device->CallStringsOf(gfx::CallKind::DrawPrimitiveUP);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.front(), "DrawPrimitiveUP(TriangleStrip, 2, stride 36)");
    const auto calls = engine.Device->CallStrings();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(CullMode, None)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(Lighting, 0)"), calls.end());

    // Text: the oldest line lowest, each newer 11 pixels higher, then the prompt.
    std::vector<std::string> texts;
    for (const gfx::CallRecord& marker : engine.Device->CallsOf(gfx::CallKind::SetMarker))
        texts.push_back(marker.Text);
    const std::vector<std::string> expected = {
        "DrawText 2,260,800,400 0x0 0xff000000: Console initialized :)",
        "DrawText 2,249,800,389 0x0 0xff000000: Testing",
        "DrawText 2,238,800,378 0x0 0xff000000: Multiple Lines and \xC3\xA6\xC3\xA5\xC3\xB8",
        "DrawText 2,227,800,367 0x0 0xff000000: ab",
        "DrawText 2,285,800,400 0x0 0xff440000: >",
    };
    EXPECT_EQ(texts, expected);
    SetConsoleVisible(false);
    DoneConsole();
}

TEST(Console, LinesWhoseRectangleLiesAboveThePictureAreNotDrawn) {
    TRecordingDeviceScope engine(1024, 768);
    InitConsole();
    SetConsoleVisible(true);
    for (int i = 3; i < 60; ++i) ConsolePrint("line " + std::to_string(i));
    engine.Device->ClearLog();
    DrawConsole();

    std::vector<std::string> texts;
    for (const gfx::CallRecord& marker : engine.Device->CallsOf(gfx::CallKind::SetMarker))
        texts.push_back(marker.Text);
    // Line 36 is the last whose rectangle (bottom 400 - 11 * 36 = 4) reaches
    // into the picture; the prompt follows it.
    ASSERT_EQ(texts.size(), 38u);
    EXPECT_EQ(texts[36], "DrawText 2,-136,800,4 0x0 0xff000000: line 36");
    EXPECT_EQ(texts[37], "DrawText 2,285,800,400 0x0 0xff440000: >");
    EXPECT_EQ(ConsoleLines().size(), 60u); // all kept
    SetConsoleVisible(false);
    DoneConsole();
}

TEST(Console, WithoutADeviceTheLinesAreStillKept) {
    InitConsole();
    EXPECT_EQ(ConsoleLines().size(), 3u);
    SetConsoleVisible(true);
    DrawConsole(); // no device, no font: nothing to draw and no failure
    SetConsoleVisible(false);
    DoneConsole();
    EXPECT_TRUE(ConsoleLines().empty());
}

TEST(ConsoleKeys, EditingTheInputLine) {
    InitConsole();
    ASSERT_EQ(ConsoleLines().size(), 3u);
    EXPECT_EQ(ConsoleLines()[2], "Multiple Lines and \xE6\xE5\xF8");

    EXPECT_FALSE(ConsoleKey('a')); // hidden: refused, nothing changes
    EXPECT_EQ(ConsoleInputLine(), "");
    SetConsoleVisible(true);
    EXPECT_TRUE(ConsoleKey(8));  // backspace on an empty line
    EXPECT_TRUE(ConsoleKey(13)); // return on an empty line prints nothing
    EXPECT_EQ(ConsoleLines().size(), 3u);
    for (char c : std::string("abc")) ConsoleKey(c);
    ConsoleKey(8);
    ConsoleKey('d');
    EXPECT_EQ(ConsoleInputLine(), "abd");
    ConsoleKey(13);
    EXPECT_EQ(ConsoleInputLine(), "");
    ASSERT_EQ(ConsoleLines().size(), 4u);
    EXPECT_EQ(ConsoleLines().back(), "abd");
    ConsoleKey('q');
    SetConsoleVisible(false);
    EXPECT_FALSE(ConsoleKey('r'));
    EXPECT_EQ(ConsoleInputLine(), "q"); // the hidden console keeps its input
    SetConsoleVisible(true);
    ConsoleKey(8);
    SetConsoleVisible(false);
    DoneConsole();
}

} // namespace
