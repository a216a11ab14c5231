// The Win32-shaped message queue with scripted input and clocks.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test starts with one 64 by 48 window whose procedure records every message it is handed in
// Seen, and TearDown empties the queue, clears the input script and resets the clock so that
// nothing carries into the next test.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(os::InitVideo(error)) << error;
        Window =
            os::CreateWindow("test", os::WS_OVERLAPPEDWINDOW, 0, 0, 64, 48,
                             [this](os::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
                                 Seen.push_back(msg);
                                 // Posting quit from WM_DESTROY is what lets the close test find
                                 // WM_QUIT queued right after WM_CLOSE.
                                 if (msg == os::WM_DESTROY) os::PostQuitMessage(0);
                                 return os::DefWindowProc(w, msg, wp, lp);
                             });
        ASSERT_NE(Window, nullptr);
        // Creating the window can leave messages queued; they are taken undispatched and Seen is
        // cleared, so tests count only what they inject.
        os::Message m;
        while (os::PeekMessage(m)) {
        }
        Seen.clear();
    }
    void TearDown() override {
        // The close test has already destroyed the window, so it is destroyed here only if it
        // still exists.
        if (os::IsWindow(Window)) os::DestroyWindow(Window);
        os::Message m;
        while (os::PeekMessage(m)) {
        }
        // A script or a fixed-step clock left set would feed events and times into the next test.
        os::SetInputScript({});
        os::SetClock(nullptr);
    }

    // Takes every queued message, translating and dispatching as a loop does.
    std::vector<os::Message> Drain() {
        std::vector<os::Message> taken;
        os::Message m;
        while (os::PeekMessage(m)) {
            taken.push_back(m);
            // Translating before the next peek lets a WM_CHAR queued by a key-down be taken in
            // this same drain, right after it.
            os::TranslateMessage(m);
            os::DispatchMessage(m);
        }
        return taken;
    }

    os::WindowHandle Window = nullptr;
    std::vector<uint32_t> Seen;
};

TEST_F(MessageQueue, OneMessagePerPeekWithVirtualKeysAndTranslatedCharacters) {
    os::InjectKey(os::VK_TAB, true);
    os::InjectKey(os::VK_TAB, false);
    os::InjectChar('a');

    os::Message m;
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.Msg, os::WM_KEYDOWN);
    EXPECT_EQ(m.WParam, os::VK_TAB);
    EXPECT_EQ(m.Window, Window);
    // Translating the key-down queues its character ahead of the key-up that is already waiting.
    os::TranslateMessage(m);
    // The character from the key-down comes next, before the key-up.
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.Msg, os::WM_CHAR);
    // 9 is the tab character.
    EXPECT_EQ(m.WParam, 9u);
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.Msg, os::WM_KEYUP);
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.Msg, os::WM_CHAR);
    EXPECT_EQ(m.WParam, static_cast<uintptr_t>('a'));
    // Four peeks took everything, so the untranslated key-up added no character.
    EXPECT_FALSE(os::PeekMessage(m));
}

TEST_F(MessageQueue, ControlKeysTranslateToTheirCharacters) {
    for (uint16_t vk : {os::VK_BACK, os::VK_RETURN, os::VK_ESCAPE, os::VK_TAB}) {
        os::InjectKey(vk, true);
        const auto taken = Drain();
        // The key-down plus the WM_CHAR that its translation queued.
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[1].Msg, os::WM_CHAR);
        EXPECT_EQ(taken[1].WParam, vk); // 8, 13, 27 and 9 are both the key and the character
        os::InjectKey(vk, false);
        // The key-up is drained too, so the next key starts from an empty queue.
        Drain();
    }
    os::InjectKey('A', true);
    const auto letter = Drain();
    ASSERT_EQ(letter.size(), 1u); // letters arrive as text input of their own, not by translation
}

TEST_F(MessageQueue, AltAndF10AreSystemKeys) {
    os::InjectKey(os::VK_MENU, true);
    os::InjectKey(os::VK_MENU, false);
    os::InjectKey(os::VK_F10, true);
    const auto taken = Drain();
    // Alt down, Alt up and F10 down each arrive as system messages, and with only three messages
    // taken, translating the F10 key-down queued no character.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].Msg, os::WM_SYSKEYDOWN);
    EXPECT_EQ(taken[1].Msg, os::WM_SYSKEYUP);
    EXPECT_EQ(taken[2].Msg, os::WM_SYSKEYDOWN);
    os::InjectKey(os::VK_F10, false);
    Drain();
}

TEST_F(MessageQueue, KeyStateFollowsDownAndUp) {
    EXPECT_EQ(os::GetAsyncKeyState(os::VK_UP), 0);
    os::InjectKey(os::VK_UP, true);
    // The high bit marks a key that is held down.
    EXPECT_NE(os::GetAsyncKeyState(os::VK_UP) & 0x8000, 0);
    os::InjectKey(os::VK_UP, false);
    EXPECT_EQ(os::GetAsyncKeyState(os::VK_UP), 0);
    // Codes outside the key range read as not down, so callers need no range check.
    EXPECT_EQ(os::GetAsyncKeyState(-1), 0);
    EXPECT_EQ(os::GetAsyncKeyState(999), 0);
    Drain();
}

// A held key's repeats join its press while that still waits: a loop that
// takes one message a slow frame never falls behind the keyboard.
TEST_F(MessageQueue, RepeatsOfAWaitingKeyJoinIt) {
    os::InjectKey(os::VK_UP, true);
    // The third argument marks an auto-repeat; the thirty repeats fold into the key-down still
    // waiting, so only two messages stand in line.
    for (int i = 0; i < 30; ++i) os::InjectKey(os::VK_UP, true, true);
    os::InjectKey(os::VK_ESCAPE, true);
    os::Message m;
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.Msg, os::WM_KEYDOWN);
    EXPECT_EQ(m.WParam, os::VK_UP);
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.WParam, os::VK_ESCAPE) << "the repeats did not queue in front of Escape";
    // Once taken, the next repeat is a message of its own again.
    os::InjectKey(os::VK_UP, true, true);
    ASSERT_TRUE(os::PeekMessage(m));
    EXPECT_EQ(m.WParam, os::VK_UP);
    // Both keys are released so GetAsyncKeyState starts the next test clear.
    os::InjectKey(os::VK_UP, false);
    os::InjectKey(os::VK_ESCAPE, false);
    Drain();
}

TEST_F(MessageQueue, ClosingTheWindowDestroysItAndQuits) {
    os::InjectClose(Window);
    const auto taken = Drain();
    // WM_DESTROY is handed to the procedure without being queued, as Seen shows, so only WM_CLOSE
    // and the posted WM_QUIT are taken.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Msg, os::WM_CLOSE);
    EXPECT_EQ(taken[1].Msg, os::WM_QUIT);
    EXPECT_EQ(Seen, (std::vector<uint32_t>{os::WM_CLOSE, os::WM_DESTROY}));
    EXPECT_FALSE(os::IsWindow(Window));
}

TEST_F(MessageQueue, LeavingFullScreenPutsTheWindowBackWhereItWas) {
    os::SetWindowClientRect(Window, 120, 70, 64, 48);
    // The outer rectangle, taken after placing the client area at (120, 70), is what each round
    // trip must restore.
    const os::Rect before = os::GetWindowRect(Window);
    for (const auto mode : {os::FullscreenMode::Desktop, os::FullscreenMode::Exclusive}) {
        ASSERT_TRUE(os::SetWindowFullscreen(Window, mode, 0));
        ASSERT_TRUE(os::SetWindowFullscreen(Window, os::FullscreenMode::Windowed, 0));
        const os::Rect after = os::GetWindowRect(Window);
        EXPECT_EQ(after.Left, before.Left);
        EXPECT_EQ(after.Top, before.Top);
        // The width must also come back to 64.
        EXPECT_EQ(after.Right - after.Left, 64);
    }
}

TEST(WindowLifetime, AProcedureThatDestroysItsWindowAgainIsAnsweredOnce) {
    std::string error;
    ASSERT_TRUE(os::InitVideo(error)) << error;
    int destroys = 0;
    const os::WindowHandle window =
        os::CreateWindow("self-destroying", os::WS_OVERLAPPEDWINDOW, 0, 0, 32, 32,
                         [&](os::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
                             if (msg == os::WM_DESTROY) {
                                 ++destroys;
                                 // Calling DestroyWindow again from inside WM_DESTROY must fail,
                                 // so that WM_DESTROY reaches the procedure once.
                                 EXPECT_FALSE(os::DestroyWindow(w)) << "already being destroyed";
                             }
                             return os::DefWindowProc(w, msg, wp, lp);
                         });
    ASSERT_NE(window, nullptr);
    os::InjectClose(window);
    os::Message m;
    while (os::PeekMessage(m)) os::DispatchMessage(m);
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(os::IsWindow(window));
}

TEST_F(MessageQueue, ScriptedInputArrivesWhenTheClockReachesIt) {
    // Each GetTickCount call returns 10 more than the last; a drain before any read sees time 0.
    os::SetClock(os::MakeFixedStepClock(10));
    std::vector<os::InputEvent> events;
    std::string error;
    // The comment line and the blank line carry no event; both events at 30 arrive in one drain.
    ASSERT_TRUE(os::ParseInputScript("# drive\n20 down UP\n\n30 up up\n30 char x\n40 close\n", events, error))
        << error;
    os::SetInputScript(events);

    // PeekMessage does not move the clock: only the explicit GetTickCount reads below step it from
    // 10 to 20, 30 and 40.
    EXPECT_TRUE(Drain().empty()); // clock at 0
    EXPECT_EQ(os::GetTickCount(), 10u);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(os::GetTickCount(), 20u);
    auto taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Msg, os::WM_KEYDOWN);
    EXPECT_EQ(taken[0].WParam, os::VK_UP);
    EXPECT_NE(os::GetAsyncKeyState(os::VK_UP), 0);
    // Steps the clock to 30; the value is not needed.
    os::GetTickCount();
    taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Msg, os::WM_KEYUP);
    EXPECT_EQ(taken[1].Msg, os::WM_CHAR);
    EXPECT_EQ(taken[1].WParam, static_cast<uintptr_t>('x'));
    // The close at 40 still waits.
    EXPECT_TRUE(os::InputScriptPending());
    os::GetTickCount();
    taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Msg, os::WM_CLOSE);
    // Dispatching WM_CLOSE destroyed the window, whose procedure posted quit in the same drain.
    EXPECT_EQ(taken[1].Msg, os::WM_QUIT);
    EXPECT_FALSE(os::InputScriptPending());
}

TEST(InputScript, KeyNamesNumbersAndErrors) {
    std::vector<os::InputEvent> events;
    std::string error;
    ASSERT_TRUE(
        os::ParseInputScript("5 down F4\n6 down 0x26\n7 down s\n8 char 9\n9 up PRIOR\n", events, error));
    ASSERT_EQ(events.size(), 5u);
    // F-key names are counted from F1.
    EXPECT_EQ(events[0].Key, os::VK_F1 + 3);
    // A 0x number is taken as the virtual-key code itself.
    EXPECT_EQ(events[1].Key, os::VK_UP);
    // A single letter gives the upper-case letter's code.
    EXPECT_EQ(events[2].Key, 'S');
    // For char, 9 is the character '9', not the tab code.
    EXPECT_EQ(events[3].Key, '9');
    EXPECT_EQ(events[4].Key, os::VK_PRIOR);

    for (const char* bad :
         {"x down UP", "5 press UP", "5 down NOSUCHKEY", "5 close now", "5 down UP extra"}) {
        error.clear();
        EXPECT_FALSE(os::ParseInputScript(bad, events, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST(Cp1252, RoundTripsThroughUtf8) {
    const std::string text = "Multiple Lines and \xE6\xE5\xF8 \x80";
    // Each byte above 0x7F becomes a multi-byte UTF-8 sequence, while ASCII passes unchanged.
    const std::string utf8 = os::Cp1252ToUtf8(text);
    EXPECT_EQ(utf8, "Multiple Lines and \xC3\xA6\xC3\xA5\xC3\xB8 \xE2\x82\xAC");
    EXPECT_EQ(os::Utf8ToCp1252(utf8), text);
    EXPECT_EQ(os::Utf8ToCp1252("\xE4\xB8\xAD"), "?"); // no Windows-1252 byte for it
}

} // namespace
