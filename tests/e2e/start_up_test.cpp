// The game's start as a user meets it on a desktop: a display that does not
// answer is refused at once, like a missing one; a track that cannot be read
// is refused on stderr before any window opens, with a box as well only when
// the game was started without a terminal (from a desktop entry); the window
// appears named, with its first picture.
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

// A display number nothing serves: no socket file and no lock file.
int UnusedDisplayNumber(int from) {
    for (int n = from; n < from + 100; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
    return -1;
}

// The environment of a desktop whose DISPLAY is display: no video driver
// chosen, no Wayland.
std::map<std::string, std::string> OnDisplay(const std::string& display) {
    return {
        {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};
}

// The lines of text, without empty ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An X server of our own (Xvfb) on a free display for the test's lifetime.
class XServer {
public:
    XServer() {
        // Xvfb picks a free display itself and writes its number to the pipe
        // once it accepts clients, so tests running at once never share one.
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            dup2(ready[1], 3); // without the close-on-exec flag
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                  "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
        Number = std::stoi(number);
        Ready = true;
    }
    ~XServer() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    std::string Display() const {
        std::string display = std::to_string(Number);
        display.insert(display.begin(), ':');
        return display;
    }
    bool Ready = false;

    // The windows on the screen (mapped and viewable), top-level or not.
    struct Shown {
        std::string Id, Name, Size; // Name "(none)" for a window without one; Size "WxH"
    };
    std::vector<Shown> ShownWindows() const {
        std::vector<Shown> shown;
        for (const std::string& line : Lines(X("/usr/bin/xwininfo", {"-root", "-tree"}))) {
            const size_t start = line.find("0x"), open = line.find(": (");
            if (start == std::string::npos || open == std::string::npos ||
                line.find("(the root window)") != std::string::npos)
                continue;
            const size_t space = line.find(' ', start);
            Shown w{line.substr(start, space - start), line.substr(space + 1, open - space - 1), ""};
            w.Name = w.Name == "(has no name)" ? "(none)" : w.Name.substr(1, w.Name.size() - 2);
            const size_t size = line.find(")  ", open);
            if (size != std::string::npos) w.Size = line.substr(size + 3, line.find('+', size) - size - 3);
            if (X("/usr/bin/xwininfo", {"-id", w.Id}).find("Map State: IsViewable") != std::string::npos)
                shown.push_back(w);
        }
        return shown;
    }

    // What an X client prints on this display.
    std::string X(const std::string& program, const std::vector<std::string>& args) const {
        return RunProgram(program, args, "/", {{"DISPLAY", Display()}}, 10).Out;
    }

private:
    int Number = -1;
    pid_t Pid = -1;
};

// A listening socket on the local X socket name of a display (Linux's
// abstract name) that accepts connections and never says a word: a server
// that hangs, or a forwarding whose other end is gone.
class SilentServer {
public:
    explicit SilentServer(int number) {
        Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        Listening =
            Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(Fd, 8) == 0;
    }
    ~SilentServer() {
        if (Fd >= 0) close(Fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Listening = false;

private:
    int Fd = -1;
};

TEST(GameStartOnADesktop, ADisplayThatDoesNotAnswerIsRefusedInOneLineWithinSeconds) {
    const int number = UnusedDisplayNumber(170);
    ASSERT_GE(number, 0);
    std::string display = std::to_string(number);
    display.insert(display.begin(), ':');
    TempDir dir;
    const auto start = [&] {
        return RunProgram("cinderpike", {}, dir.Path().string(), OnDisplay(display), 20);
    };

    // Nothing listens on that display.
    const ProgramResult none = start();
    EXPECT_EQ(none.ExitCode, 1) << none.Err;
    EXPECT_LT(none.Seconds, 5.0);
    ASSERT_EQ(Lines(none.Err).size(), 1u) << none.Err;
    EXPECT_NE(none.Err.find("DISPLAY=" + display), std::string::npos) << none.Err;

    // Something accepts the connection and never answers.
    const SilentServer silent(number);
    ASSERT_TRUE(silent.Listening);
    const ProgramResult hung = start();
    EXPECT_EQ(hung.ExitCode, 1) << hung.Err;
    EXPECT_LT(hung.Seconds, 5.0);
    ASSERT_EQ(Lines(hung.Err).size(), 1u) << hung.Err;
    EXPECT_NE(hung.Err.find("DISPLAY=" + display), std::string::npos) << hung.Err;
    EXPECT_NE(hung.Err.find("no answer"), std::string::npos) << hung.Err;
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(GameStartOnADesktop, ATrackThatCannotBeReadIsSaidOnStderrAndInABoxOnlyWithoutATerminal) {
    const XServer x;
    ASSERT_TRUE(x.Ready) << "Xvfb did not start";
    TempDir dir;
    fs::create_directories(dir / "mine");
    const std::string reason =
        "cannot read the terrain file " + (dir / "mine/terrain.txt") + ": no such file";
    const std::string game = testing_support::ProgramPath("cinderpike");

    // From a terminal: the reason on the terminal, no window of any kind.
    const ProgramResult terminal =
        RunProgram("/usr/bin/script", {"-qec", game + " --track mine", "/dev/null"}, dir.Path().string(),
                   OnDisplay(x.Display()), 20);
    EXPECT_EQ(terminal.ExitCode, 2) << terminal.Out;
    EXPECT_NE(terminal.Out.find("cinderpike: " + reason), std::string::npos) << terminal.Out;

    // From a desktop entry (no terminal on any stream): the same line on
    // stderr, and a box that waits for the player; the game's own window
    // never opened. Return dismisses the box and the game ends with 2.
    auto run = std::async(std::launch::async, [&] {
        return RunProgram("/bin/sh", {"-c", "exec \"$0\" --track mine </dev/null", game}, dir.Path().string(),
                          OnDisplay(x.Display()), 30);
    });
    std::vector<XServer::Shown> boxes;
    for (int i = 0; i < 100 && boxes.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        boxes = x.ShownWindows();
    }
    ASSERT_EQ(boxes.size(), 1u) << "one box, and no game window";
    EXPECT_EQ(boxes[0].Name, "Cinderpike");
    EXPECT_NE(boxes[0].Size, "1024x768");
    x.X("/usr/bin/xdotool", {"windowfocus", "--sync", boxes[0].Id, "key", "Return"});
    const ProgramResult desktop = run.get();
    EXPECT_EQ(desktop.ExitCode, 2) << desktop.Err;
    EXPECT_NE(desktop.Err.find("cinderpike: " + reason), std::string::npos) << desktop.Err;
}

TEST(GameStartOnADesktop, TheWindowAppearsNamedCinderpikeWithItsFirstPicture) {
    const XServer x;
    ASSERT_TRUE(x.Ready) << "Xvfb did not start";
    TempDir dir;
    // The splash waits for a key; the window closes after two seconds of it.
    const std::string input = dir.Write("input.txt", "2000 close\n");
    auto run = std::async(std::launch::async, [&] {
        return RunProgram("cinderpike", {"--input", input}, dir.Path().string(), OnDisplay(x.Display()), 60);
    });
    // The first window that shows is the game's, already named; when it
    // shows, the picture in it is the splash, not an empty black window.
    std::vector<XServer::Shown> shown;
    for (int i = 0; i < 400 && shown.empty(); ++i) {
        shown = x.ShownWindows();
        if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Name, "Cinderpike");
    const std::string shot = dir / "first.png";
    x.X("/bin/sh",
        {"-c", "xwd -silent -id \"$0\" | xwdtopnm 2>/dev/null | pnmtopng >\"$1\"", shown[0].Id, shot});
    gfx::Image first;
    ASSERT_TRUE(gfx::LoadImageFile(shot, first));
    // The splash picture fills the middle band of the window.
    uint64_t sum = 0, count = 0;
    for (uint32_t y = first.Height * 2 / 5; y < first.Height * 3 / 5; ++y)
        for (uint32_t x0 = first.Width / 5; x0 < first.Width * 4 / 5; ++x0, ++count) {
            const uint32_t p = first.Pixels[size_t(y) * first.Width + x0];
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        }
    EXPECT_GT(sum / (3 * std::max<uint64_t>(count, 1)), 20u) << "the window showed black";
    const ProgramResult game = run.get();
    EXPECT_EQ(game.ExitCode, 0) << game.Err;
}

} // namespace
