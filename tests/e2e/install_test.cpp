// The install and the Debian packages as a user meets them: `cmake --install`
// into a fresh prefix and the three .debs unpacked into one scratch root hold
// the programs (the game in games/, the editor and the inspector in bin/) and
// nothing of the tests, valid desktop entries, AppStream data and manual
// pages, and a game that plays from any folder; lintian finds no error or
// warning in any package.
#include "engine/core/commandline.h"
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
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

// The programs a user gets, of those this build made, and the folder under
// the prefix each is installed in.
std::map<std::string, std::string> InstalledPrograms() {
    std::map<std::string, std::string> programs;
    for (const auto& [name, folder] :
         {std::pair{"cinderpike", "games"}, {"trackedit", "bin"}, {"trackinfo", "bin"}})
        if (fs::exists(testing_support::ProgramPath(name))) programs[name] = folder;
    return programs;
}

std::set<std::string> ProgramsIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& [name, where] : InstalledPrograms())
        if (where == folder) names.insert(name);
    return names;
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
    const auto programs = InstalledPrograms();
    EXPECT_EQ(FilesIn(prefix / "games"), ProgramsIn("games"))
        << "only the game, no tests, benchmarks or fuzzers";
    if (ProgramsIn("bin").empty())
        EXPECT_FALSE(fs::exists(prefix / "bin"));
    else
        EXPECT_EQ(FilesIn(prefix / "bin"), ProgramsIn("bin"));
    for (const char* file :
         {"share/cinderpike/data/tracks/test2/terrain.txt", "share/cinderpike/data/splash.jpg",
          "share/cinderpike/data/cars/toy/params.txt", "share/icons/hicolor/16x16/apps/cinderpike.png",
          "share/icons/hicolor/256x256/apps/cinderpike.png", "share/applications/cinderpike.desktop",
          "share/metainfo/cinderpike.metainfo.xml", "share/man/man6/cinderpike.6.gz",
          "share/doc/cinderpike/copyright", "share/doc/cinderpike-data/copyright"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    if (programs.count("trackedit")) {
        for (const char* file :
             {"share/applications/trackedit.desktop", "share/metainfo/trackedit.metainfo.xml",
              "share/icons/hicolor/48x48/apps/trackedit.png", "share/doc/cinderpike-trackedit/copyright"})
            EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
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
    const gfx::Image installed =
        PlayFromTheRoot((prefix / "games/cinderpike").string(), out / "installed.png");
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
    for (const auto& [program, folder] : InstalledPrograms()) {
        if (program == "trackinfo") continue; // a command-line tool has no desktop entry
        SCOPED_TRACE(program);
        const ProgramResult valid =
            RunProgram("/usr/bin/desktop-file-validate",
                       {(share / "applications" / (program + ".desktop")).string()}, "/");
        EXPECT_EQ(valid.ExitCode, 0) << valid.Out << valid.Err;
        EXPECT_EQ(valid.Out + valid.Err, "");

        // Each program with a desktop entry has its own AppStream component. Its
        // id is the plain program name, as the desktop entry's and the icon's
        // are; the validator's advice to use a reverse domain name is the one
        // remark it may make.
        const fs::path component = share / "metainfo" / (program + ".metainfo.xml");
        const ProgramResult metainfo =
            RunProgram("/usr/bin/appstreamcli", {"validate", "--no-net", component.string()}, "/");
        EXPECT_NE(metainfo.ExitCode, -1);
        EXPECT_NE(testing_support::ReadFile(component.string()).find("<binary>" + program + "</binary>"),
                  std::string::npos);
        for (const std::string& line : Lines(metainfo.Out + metainfo.Err)) {
            if (line.size() > 2 && line[1] == ':' && std::string("EW").find(line[0]) != std::string::npos) {
                EXPECT_NE(line.find("cid-desktopapp-is-not-rdns"), std::string::npos) << line;
            }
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

// A well-formed Maintainer for the test's packages, as a packager sets one.
const std::string TestMaintainer = "Cinderpike Test Packager <packager@example.org>";

std::string DebField(const fs::path& deb, const std::string& name) {
    std::string value = RunProgram("/usr/bin/dpkg-deb", {"-f", deb.string(), name}, "/").Out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

TEST(Package, ThreePackagesFromOneBuildLintianCleanThatInstallAndPlayFromTheRoot) {
    TempDir out, root;
    const ProgramResult cpack =
        RunProgram(CINDERPIKE_CPACK,
                   {"--config", BuildDir + "/CPackConfig.cmake", "-B", out.Path().string(), "-D",
                    "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + TestMaintainer},
                   out.Path().string(), {}, 600);
    ASSERT_EQ(cpack.ExitCode, 0) << cpack.Out << cpack.Err;
    const std::string version = ProgramVersion();
    const fs::path game = out.Path() / ("cinderpike_" + version + "_amd64.deb");
    const fs::path data = out.Path() / ("cinderpike-data_" + version + "_all.deb");
    const fs::path editor = out.Path() / ("cinderpike-trackedit_" + version + "_amd64.deb");
    std::vector<fs::path> debs = {game, data};
    if (!ProgramsIn("bin").empty()) debs.push_back(editor);
    for (const fs::path& deb : debs)
        ASSERT_TRUE(fs::exists(deb)) << deb << " in " << testing::PrintToString(FilesIn(out.Path()));

    // Package, section, architecture and signature of each.
    const struct {
        fs::path Deb;
        const char* Package;
        const char* Section;
        const char* Architecture;
    } expected[] = {{game, "cinderpike", "games", "amd64"},
                    {data, "cinderpike-data", "games", "all"},
                    {editor, "cinderpike-trackedit", "editors", "amd64"}};
    for (const auto& e : expected) {
        if (!fs::exists(e.Deb)) continue;
        SCOPED_TRACE(e.Package);
        EXPECT_EQ(DebField(e.Deb, "Package"), e.Package);
        EXPECT_EQ(DebField(e.Deb, "Version"), version);
        EXPECT_EQ(DebField(e.Deb, "Section"), e.Section);
        EXPECT_EQ(DebField(e.Deb, "Architecture"), e.Architecture);
        EXPECT_EQ(DebField(e.Deb, "Maintainer"), TestMaintainer);
        EXPECT_EQ(DebField(e.Deb, "Recommends").find("fonts-wine"), std::string::npos);
        const std::string depends = DebField(e.Deb, "Depends");
        for (const char* buildOnly : {"-dev", "gtest", "benchmark", "clang", "xvfb", "cmake"})
            EXPECT_EQ(depends.find(buildOnly), std::string::npos) << buildOnly << " in " << depends;
        if (e.Deb != data)
            EXPECT_NE(depends.find("cinderpike-data (= " + version + ")"), std::string::npos) << depends;
    }

    // The game loads its libraries and faces, and nothing of Qt.
    const std::string depends = DebField(game, "Depends");
    for (const char* runtime : {"libsdl2-2.0-0", "libepoxy0", "liblua5.4-0", "libfreetype6", "libfontconfig1",
                                "libgl1", "libegl1", "libopenal1", "fonts-liberation", "fonts-dejavu-core"})
        EXPECT_NE(depends.find(runtime), std::string::npos) << runtime << " missing from " << depends;
    EXPECT_EQ(depends.find("qt"), std::string::npos) << "the game needs no Qt: " << depends;
    EXPECT_EQ(depends.find("assimp"), std::string::npos) << "models load through our own reader: " << depends;
    if (fs::exists(editor))
        EXPECT_NE(DebField(editor, "Depends").find("libqt6"), std::string::npos)
            << DebField(editor, "Depends");

    // lintian: no error and no warning in any package; its remarks of lesser
    // weight are listed here. Hardening and stripping are not even remarks.
    std::vector<std::string> lintianArgs = {"--display-info"};
    for (const fs::path& deb : debs) lintianArgs.push_back(deb.string());
    const ProgramResult lintian = RunProgram("/usr/bin/lintian", lintianArgs, "/", {}, 600);
    ASSERT_NE(lintian.ExitCode, -1) << lintian.Err;
    std::cout << "lintian on " << debs.size() << " packages:\n";
    for (const std::string& line : Lines(lintian.Out)) {
        std::cout << "  " << line << "\n";
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
        for (const char* tag : {"hardening-no", "binary-has-unneeded-section", "unstripped"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }

    // Every package carries the licence and the changelog the Maintainer signed.
    for (const fs::path& deb : debs) {
        const ProgramResult unpack =
            RunProgram("/usr/bin/dpkg-deb", {"-x", deb.string(), root.Path().string()}, "/");
        ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err;
        const fs::path doc = root.Path() / "usr/share/doc" / DebField(deb, "Package");
        EXPECT_TRUE(fs::is_regular_file(doc / "copyright")) << doc;
        const std::string changelog =
            RunProgram("/bin/gzip", {"-dc", (doc / "changelog.gz").string()}, "/").Out;
        EXPECT_EQ(changelog.rfind("cinderpike (" + version + ") ", 0), 0u) << changelog;
        EXPECT_NE(changelog.find(" -- " + TestMaintainer + "  "), std::string::npos) << changelog;
    }
    CheckInstalledTree(root.Path() / "usr");
}

TEST(Package, WithoutAMaintainerPackagingStopsAndSaysHowToSetOne) {
    // The script stops before it installs or builds anything.
    TempDir emptyBuild;
    const ProgramResult script =
        RunProgram(std::string(CINDERPIKE_SOURCE_DIR) + "/scripts/package.sh", {}, "/",
                   {{"BUILD_DIR", emptyBuild.Path().string()}, {"CINDERPIKE_MAINTAINER", ""}}, 60);
    EXPECT_EQ(script.ExitCode, 2) << script.Out << script.Err;
    EXPECT_NE(script.Err.find("need a Maintainer"), std::string::npos) << script.Err;
    EXPECT_NE(script.Err.find("CINDERPIKE_MAINTAINER='Full Name <you@example.org>'"), std::string::npos)
        << script.Err;
    EXPECT_TRUE(fs::is_empty(emptyBuild.Path()));

    // CPack itself refuses a Maintainer without an address.
    TempDir out;
    const ProgramResult cpack =
        RunProgram(CINDERPIKE_CPACK,
                   {"--config", BuildDir + "/CPackConfig.cmake", "-B", out.Path().string(), "-D",
                    "CPACK_DEBIAN_PACKAGE_MAINTAINER=The Cinderpike developers"},
                   out.Path().string(), {}, 600);
    EXPECT_NE(cpack.ExitCode, 0);
    EXPECT_NE((cpack.Out + cpack.Err).find("need a Maintainer"), std::string::npos) << cpack.Out << cpack.Err;
}

} // namespace
