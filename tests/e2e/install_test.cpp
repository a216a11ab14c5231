// The install and the Debian package as a user meets them: `cmake --install`
// into a fresh prefix and the .deb unpacked into a scratch root hold the
// three programs and nothing of the tests, valid desktop entries, AppStream
// data and manual pages, and a game that plays from any folder.
#include "engine/core/commandline.h"
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

const std::string BuildDir = CINDERPIKE_BUILD_DIR;

// The programs a user gets, of those this build made.
std::set<std::string> InstalledPrograms() {
    std::set<std::string> programs;
    for (const char* name : {"cinderpike", "trackedit", "trackinfo"})
        if (fs::exists(testing_support::ProgramPath(name))) programs.insert(name);
    return programs;
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The installed game from the root folder: the acceptance run, at a fixed
// step so that it can be compared with the build tree's game.
gfx::Image PlayFromTheRoot(const std::string& game, const std::string& screenshot) {
    const ProgramResult r = RunProgram(
        game, {"--headless", "--fixed-step", "16", "--frames", "90", "--screenshot", screenshot}, "/");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    gfx::Image picture;
    EXPECT_TRUE(gfx::LoadImageFile(screenshot, picture)) << screenshot;
    return picture;
}

// What the files under prefix (an install prefix, or usr/ of a root) must
// hold, and the installed programs working from another folder.
void CheckInstalledTree(const fs::path& prefix) {
    const std::set<std::string> programs = InstalledPrograms();
    EXPECT_EQ(FilesIn(prefix / "bin"), programs) << "only the programs, no tests, benchmarks or fuzzers";
    for (const char* file :
         {"share/cinderpike/data/tracks/test2/terrain.txt", "share/cinderpike/data/splash.jpg",
          "share/cinderpike/data/cars/toy/params.txt", "share/icons/hicolor/16x16/apps/cinderpike.png",
          "share/icons/hicolor/256x256/apps/cinderpike.png", "share/applications/cinderpike.desktop",
          "share/metainfo/cinderpike.metainfo.xml", "share/man/man6/cinderpike.6.gz",
          "share/doc/cinderpike/copyright"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    if (programs.count("trackedit")) {
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/applications/trackedit.desktop"));
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/48x48/apps/trackedit.png"));
    }

    // The copyright file carries the licence.
    const std::string copyright =
        testing_support::ReadFile((prefix / "share/doc/cinderpike/copyright").string());
    EXPECT_NE(copyright.find("License: MIT"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find(" Permission is hereby granted, free of charge"), std::string::npos)
        << copyright;

    // The installed game plays from the root folder, drawing what the build
    // tree's game draws; the inspector finds every model of the bundled track.
    TempDir out;
    const gfx::Image installed = PlayFromTheRoot((prefix / "bin/cinderpike").string(), out / "installed.png");
    const gfx::Image built = PlayFromTheRoot(testing_support::ProgramPath("cinderpike"), out / "built.png");
    EXPECT_EQ(installed.Width, 1024u);
    EXPECT_TRUE(installed.Pixels == built.Pixels) << "the installed game draws another picture";
    if (programs.count("trackinfo")) {
        const ProgramResult info =
            RunProgram((prefix / "bin/trackinfo").string(),
                       {(prefix / "share/cinderpike/data/tracks/test2").string()}, "/");
        EXPECT_EQ(info.ExitCode, 0) << info.Err;
        EXPECT_NE(info.Out.find("\"warnings\": []"), std::string::npos)
            << info.Out.substr(info.Out.rfind('{'));
    }
}

TEST(Install, IntoAFreshPrefixItPlaysFromAnyFolder) {
    TempDir prefix;
    const ProgramResult install =
        RunProgram(CINDERPIKE_CMAKE, {"--install", BuildDir, "--prefix", prefix.Path().string()}, "/");
    ASSERT_EQ(install.ExitCode, 0) << install.Out << install.Err;
    CheckInstalledTree(prefix.Path());
}

TEST(Install, DesktopEntriesMetadataAndManualPagesAreValid) {
    TempDir prefix;
    ASSERT_EQ(RunProgram(CINDERPIKE_CMAKE, {"--install", BuildDir, "--prefix", prefix.Path().string()}, "/")
                  .ExitCode,
              0);
    const fs::path share = prefix.Path() / "share";
    for (const std::string& program : InstalledPrograms()) {
        if (program == "trackinfo") continue; // a command-line tool has no desktop entry
        SCOPED_TRACE(program);
        const ProgramResult valid =
            RunProgram("/usr/bin/desktop-file-validate",
                       {(share / "applications" / (program + ".desktop")).string()}, "/");
        EXPECT_EQ(valid.ExitCode, 0) << valid.Out << valid.Err;
        EXPECT_EQ(valid.Out + valid.Err, "");
    }

    // The component's id is the plain program name, as the desktop entry's
    // and the icon's are; the validator's advice to use a reverse domain name
    // is the one remark it may make.
    const ProgramResult metainfo =
        RunProgram("/usr/bin/appstreamcli",
                   {"validate", "--no-net", (share / "metainfo/cinderpike.metainfo.xml").string()}, "/");
    for (const std::string& line : Lines(metainfo.Out + metainfo.Err)) {
        if (line.size() > 2 && line[1] == ':' && std::string("EW").find(line[0]) != std::string::npos) {
            EXPECT_NE(line.find("cid-desktopapp-is-not-rdns"), std::string::npos) << line;
        }
    }

    // Each manual page is compressed as Debian keeps them, formats without a
    // warning and names every option its program's --help lists.
    const std::pair<const char*, const char*> pages[] = {{"cinderpike", "man6/cinderpike.6.gz"},
                                                         {"trackedit", "man6/trackedit.6.gz"},
                                                         {"trackinfo", "man1/trackinfo.1.gz"}};
    for (const auto& [program, page] : pages) {
        if (!InstalledPrograms().count(program)) continue;
        SCOPED_TRACE(page);
        const std::string path = (share / "man" / page).string();
        const ProgramResult man =
            RunProgram("/usr/bin/man", {"--warnings", "-l", path}, "/",
                       {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
        EXPECT_EQ(man.ExitCode, 0) << man.Err;
        EXPECT_EQ(man.Err, "");
        EXPECT_NE(man.Out.find("NAME"), std::string::npos);
        // The page's roff source, as gzip -9n stored it.
        const ProgramResult unpacked = RunProgram("/bin/gzip", {"-dc", path}, "/");
        ASSERT_EQ(unpacked.ExitCode, 0) << unpacked.Err;
        const std::string source = std::regex_replace(unpacked.Out, std::regex(R"(\\-)"), "-");
        const std::string help = RunProgram(program, {"--help"}, "/").Out;
        const std::regex option("--[a-z][a-z-]*");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator();
             ++it)
            EXPECT_NE(source.find(it->str()), std::string::npos)
                << page << " does not describe " << it->str();
    }
}

TEST(Package, TheDebDependsOnRuntimeLibrariesOnlyAndItsGameRunsHeadless) {
    TempDir out, root;
    const ProgramResult cpack =
        RunProgram(CINDERPIKE_CPACK, {"--config", BuildDir + "/CPackConfig.cmake", "-B", out.Path().string()},
                   out.Path().string(), {}, 600);
    ASSERT_EQ(cpack.ExitCode, 0) << cpack.Out << cpack.Err;
    const fs::path deb = out.Path() / ("cinderpike_" + ProgramVersion() + "_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << testing::PrintToString(FilesIn(out.Path()));

    const auto field = [&](const std::string& name) {
        std::string value = RunProgram("/usr/bin/dpkg-deb", {"-f", deb.string(), name}, "/").Out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    EXPECT_EQ(field("Package"), "cinderpike");
    EXPECT_EQ(field("Version"), ProgramVersion());
    EXPECT_EQ(field("Section"), "games");
    EXPECT_EQ(field("Recommends"), "fonts-wine");
    const std::string depends = field("Depends");
    for (const char* runtime : {"libsdl2-2.0-0", "libepoxy0", "liblua5.4-0", "libfreetype6", "libfontconfig1",
                                "libgl1", "libegl1", "libopenal1", "fonts-liberation"})
        EXPECT_NE(depends.find(runtime), std::string::npos) << runtime << " missing from " << depends;
    EXPECT_EQ(depends.find("assimp"), std::string::npos) << "models load through our own reader: " << depends;
    for (const char* buildOnly : {"-dev", "gtest", "benchmark", "clang", "xvfb", "cmake"})
        EXPECT_EQ(depends.find(buildOnly), std::string::npos) << buildOnly << " in " << depends;

    const ProgramResult unpack =
        RunProgram("/usr/bin/dpkg-deb", {"-x", deb.string(), root.Path().string()}, "/");
    ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err;
    CheckInstalledTree(root.Path() / "usr");
}

} // namespace
