// The session loop and frame clock, and the console session's keys, driven by
// a scripted clock and injected messages.
#include "engine/world/e_console.h"
#include "game/consolesession.h"
#include "game/session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Returns the scripted tick values one read at a time, then repeats the last.
class ScriptedClock : public os::Clock {
public:
    explicit ScriptedClock(std::deque<uint32_t> ticks) : Ticks(std::move(ticks)) {}
    // Each read takes the front value until one is left. From then on that last value repeats, so
    // the clock stops advancing.
    uint32_t Tick() override {
        if (Ticks.size() > 1) {
            const uint32_t t = Ticks.front();
            Ticks.pop_front();
            return t;
        }
        return Ticks.empty() ? 0 : Ticks.front();
    }
    // Peek reads the front value without consuming it, so it never moves the script along.
    uint32_t Peek() const override { return Ticks.empty() ? 0 : Ticks.front(); }

private:
    std::deque<uint32_t> Ticks;
};

// Logs every call; stops itself after a number of updates.
class LoggingSession : public TSession {
public:
    LoggingSession() : TSession(nullptr) {}
    std::vector<std::string> Log;
    int StopAfterUpdates = 1000;
    bool StopOnKey = false;

    void Update(float dt) override {
        // dt is shown in whole milliseconds, rounded, so the logs compare as exact strings.
        Log.push_back("Update " + std::to_string(static_cast<int>(dt * 1000.0f + 0.5f)));
        // Stop(0) ends Run with 0 once the count of updates runs out.
        if (--StopAfterUpdates == 0) Stop(0);
    }
    void KeyDown(uint16_t key) override {
        Log.push_back("KeyDown " + std::to_string(key));
        if (StopOnKey) Stop(7);
    }
    void KeyPress(char ch) override { Log.push_back(std::string("KeyPress ") + ch); }
    void Start() override { Log.push_back("Start"); }
    void Finish() override { Log.push_back("Finish"); }
};

class SessionLoop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(os::InitVideo(error)) << error;
        Window = os::CreateWindow("session", 0, 0, 0, 32, 32, nullptr);
        // The queue is drained of anything left by creating the window or by earlier tests, so
        // each test sees only the messages it injects.
        Drain();
    }
    void TearDown() override {
        os::DestroyWindow(Window);
        Drain();
        // The clock, console and window are shared by the whole process, so they are reset here to
        // keep one test's state out of the next.
        os::SetClock(nullptr);
        SetConsoleVisible(false);
    }
    static void Drain() {
        os::Message m;
        while (os::PeekMessage(m)) {
        }
    }
    os::WindowHandle Window = nullptr;
};

TEST_F(SessionLoop, FirstUpdateMeasuresFromStartAndOnlyAdvancingClocksUpdate) {
    // Reads: after Start 1000; passes 1003, 1003 (same millisecond), 990 (behind), 995.
    os::SetClock(std::make_unique<ScriptedClock>(std::deque<uint32_t>{1000, 1003, 1003, 990, 995}));
    LoggingSession session;
    session.StopAfterUpdates = 2;
    EXPECT_EQ(session.Run(), 0);
    // 1003 - 1000 gives Update 3. The repeated 1003 and the earlier 990 give no update. 995 gives
    // 5, which is counted from the 990 read, not from 1003.
    EXPECT_EQ(session.Log, (std::vector<std::string>{"Start", "Update 3", "Update 5", "Finish"}));
}

TEST_F(SessionLoop, TheTickCounterWrapsIntoAPositiveDifference) {
    // Unsigned subtraction wraps modulo 2^32: 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms.
    os::SetClock(std::make_unique<ScriptedClock>(std::deque<uint32_t>{0xFFFFFFF0u, 0x00000010u}));
    LoggingSession session;
    session.StopAfterUpdates = 1;
    session.Run();
    EXPECT_EQ(session.Log[1], "Update 32");
}

TEST_F(SessionLoop, OneMessagePerPassAndKeysBeforeTheFrame) {
    os::SetClock(os::MakeFixedStepClock(10));
    os::InjectKey('A', true);
    os::InjectKey('B', true);
    os::InjectChar('c');
    LoggingSession session;
    session.StopAfterUpdates = 4;
    session.Run();
    // Each pass takes at most one message and then draws one frame, 10 ms apart on the fixed-step
    // clock. The three messages fill the first three passes, and the fourth pass has none.
    EXPECT_EQ(session.Log,
              (std::vector<std::string>{"Start", "KeyDown 65", "Update 10", "KeyDown 66", "Update 10",
                                        "KeyPress c", "Update 10", "Update 10", "Finish"}));
    // The key-up messages stay queued after Run, and TearDown's drain removes them.
    os::InjectKey('A', false);
    os::InjectKey('B', false);
}

TEST_F(SessionLoop, AKeyThatStopsStillGetsThatPassesFrame) {
    os::SetClock(os::MakeFixedStepClock(10));
    os::InjectKey(os::VK_SPACE, true);
    LoggingSession session;
    session.StopOnKey = true;
    // Stop(7) inside KeyDown still lets that pass's Update run before Run returns the code given
    // to Stop.
    EXPECT_EQ(session.Run(), 7);
    EXPECT_EQ(session.Log, (std::vector<std::string>{"Start", "KeyDown 32", "Update 10", "Finish"}));
    os::InjectKey(os::VK_SPACE, false);
}

TEST_F(SessionLoop, QuitEndsAtOnceWithMinusOneAndStillFinishes) {
    os::SetClock(os::MakeFixedStepClock(10));
    os::PostQuitMessage(0);
    os::InjectKey('A', true); // never reached
    LoggingSession session;
    // The quit message is read on the first pass. Run returns -1 at once, with no frame, and
    // Finish is still called.
    EXPECT_EQ(session.Run(), -1);
    EXPECT_EQ(session.Log, (std::vector<std::string>{"Start", "Finish"}));
    // The key injected after the quit message was never read, so it is drained here.
    Drain();
    os::InjectKey('A', false);
}

TEST_F(SessionLoop, ClosingTheWindowPostsQuitThroughItsProcedure) {
    os::DestroyWindow(Window);
    // On WM_DESTROY the window procedure posts a quit. The injected close is expected to reach
    // WM_DESTROY through DefWindowProc, so Run ends with -1.
    Window = os::CreateWindow("closing", 0, 0, 0, 32, 32,
                              [](os::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                                  if (m == os::WM_DESTROY) os::PostQuitMessage(0);
                                  return os::DefWindowProc(w, m, wp, lp);
                              });
    os::SetClock(os::MakeFixedStepClock(10));
    os::InjectClose(Window);
    LoggingSession session;
    EXPECT_EQ(session.Run(), -1);
    // The close message's pass still draws a frame; the quit message's does not.
    EXPECT_EQ(session.Log, (std::vector<std::string>{"Start", "Update 10", "Finish"}));
}

// A console session whose frames are counted (no device is open here).
class CountingConsoleSession : public TConsoleSession {
public:
    // No device is passed, so only the console's input handling runs, not its drawing.
    CountingConsoleSession() : TConsoleSession(nullptr) {}
    int Updates = 0;
    std::string Typed;
    int StopAfterUpdates = 1000;
    void Update(float dt) override {
        // The base Update runs first so the console still does its work on every counted frame.
        TConsoleSession::Update(dt);
        if (++Updates == StopAfterUpdates) Stop(0);
    }
    void KeyPress(char ch) override {
        // Characters the console refuses reach the session.
        if (!IsConsoleVisible()) Typed += ch;
        TConsoleSession::KeyPress(ch);
    }
};

TEST_F(SessionLoop, TabOpensTheConsoleBeforeItsCharacterArrives) {
    InitConsole();
    os::SetClock(os::MakeFixedStepClock(10));
    os::InjectKey(os::VK_TAB, true); // opens: the translated Tab goes into the input line
    os::InjectChar('x');
    os::InjectKey(os::VK_TAB, true); // closes: its Tab goes to the session
    os::InjectChar('y');
    CountingConsoleSession session;
    // Four messages take the first four passes. Two more passes then end the run.
    session.StopAfterUpdates = 6;
    EXPECT_EQ(session.Run(), 0);
    EXPECT_EQ(ConsoleInputLine(), "\tx");
    EXPECT_EQ(session.Typed, "\ty");
    EXPECT_FALSE(IsConsoleVisible());
    os::InjectKey(os::VK_TAB, false);
    // The console is reopened and both characters in its input line are deleted with backspace
    // (8). The console, which is shared by the process, is then closed and released so it starts
    // empty for the next test.
    SetConsoleVisible(true);
    ConsoleKey(8);
    ConsoleKey(8);
    SetConsoleVisible(false);
    DoneConsole();
}

TEST_F(SessionLoop, EscapeEndsAConsoleSessionWithZero) {
    os::SetClock(os::MakeFixedStepClock(10));
    os::InjectKey(os::VK_ESCAPE, true);
    CountingConsoleSession session;
    // Escape ends the session on its first pass, with code 0, after one update.
    EXPECT_EQ(session.Run(), 0);
    EXPECT_EQ(session.Updates, 1);
    os::InjectKey(os::VK_ESCAPE, false);
}

} // namespace
