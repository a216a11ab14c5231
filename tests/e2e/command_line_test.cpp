// What every program says on its command line: --help and --version answered
// without a display, an unknown option refused with one line and a pointer to
// --help, and no file written for any of them.
#include "engine/core/commandline.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

// No display and no video driver chosen: what a shell over ssh looks like.
const std::map<std::string, std::string> NoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"QT_QPA_PLATFORM", ""}};

// The newest release the package's metadata names: <release version="X" ...>
// in the AppStream file, newest first.
std::string MetainfoReleaseVersion() {
    const std::string text = testing_support::ReadFile(
        (std::filesystem::path(CINDERPIKE_SOURCE_DIR) / "dist/cinderpike.metainfo.xml").string());
    const std::string key = "<release version=\"";
    const size_t start = text.find(key);
    if (start == std::string::npos) return {};
    const size_t end = text.find('"', start + key.size());
    return text.substr(start + key.size(), end - start - key.size());
}

// The programs this build made (the editor only when Qt was there).
std::vector<std::string> Programs() {
    std::vector<std::string> programs;
    for (const char* name : {"cinderpike", "trackedit", "trackinfo", "devicedemo", "contentgen", "lapscript"})
        if (std::filesystem::exists(testing_support::ProgramPath(name))) programs.push_back(name);
    return programs;
}

TEST(CommandLine, EveryProgramAnswersHelpAndVersionAndRefusesUnknownOptions) {
    ASSERT_GE(Programs().size(), 5u);
    // The version the build was configured with is the one the package ships.
    const std::string projectVersion = CINDERPIKE_PROJECT_VERSION;
    ASSERT_EQ(projectVersion, MetainfoReleaseVersion());
    for (const std::string& program : Programs()) {
        SCOPED_TRACE(program);
        TempDir dir;
        const auto run = [&](const std::vector<std::string>& args) {
            return RunProgram(program, args, dir.Path().string(), NoDisplay, 20);
        };
        const ProgramResult help = run({"--help"});
        EXPECT_EQ(help.ExitCode, 0) << help.Err;
        EXPECT_NE(help.Out.find("sage: " + program), std::string::npos) << help.Out;
        EXPECT_NE(help.Out.find("--version"), std::string::npos) << help.Out;

        const ProgramResult version = run({"--version"});
        EXPECT_EQ(version.ExitCode, 0) << version.Err;
        EXPECT_EQ(version.Out, program + " " + projectVersion + "\n");

        const ProgramResult unknown = run({"--bogus"});
        EXPECT_EQ(unknown.ExitCode, 2);
        EXPECT_EQ(unknown.Err, UsageErrorText(program, "unknown option --bogus"));
        EXPECT_EQ(unknown.Out, "");

        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a file was written";
    }
}

TEST(CommandLine, TheEditorWithoutADisplaySaysWhy) {
    if (!std::filesystem::exists(testing_support::ProgramPath("trackedit")))
        GTEST_SKIP() << "no editor built";
    TempDir dir;
    const ProgramResult r = RunProgram("trackedit", {}, dir.Path().string(), NoDisplay, 20);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("trackedit: no X11 or Wayland display found"), std::string::npos) << r.Err;
}

} // namespace
