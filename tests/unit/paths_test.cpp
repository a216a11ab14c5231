// Windows-style paths resolved on a case-sensitive file system.
#include "platform/os/paths.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;

TEST(Paths, BothSeparatorsAndAnyCaseFindTheEntry) {
    TempDir dir;
    dir.Write("data/tracks/test2/terrain.txt", "size:1|1|1|1\r\n");
    const std::string root = dir.Path().string();
    const std::string expected = root + "/data/tracks/test2/terrain.txt";
    EXPECT_EQ(os::ResolvePath(root + "\\Data\\Tracks\\test2\\TERRAIN.txt"), expected);
    EXPECT_EQ(os::ResolvePath(root + "/data/tracks/test2/terrain.txt"), expected);
    EXPECT_TRUE(os::FileExists(root + "\\DATA\\tracks\\TEST2\\terrain.TXT"));
    EXPECT_TRUE(os::DirectoryExists(root + "\\data\\TRACKS"));
}

TEST(Paths, ExactCaseWinsThenTheFirstInNameOrder) {
    TempDir dir;
    dir.Write("Grass.bmp", "upper");
    dir.Write("grass.bmp", "lower");
    dir.Write("GRASS.BMP", "all");
    const std::string root = dir.Path().string();
    EXPECT_EQ(os::ResolvePath(root + "/grass.bmp"), root + "/grass.bmp");
    EXPECT_EQ(os::ResolvePath(root + "/gRaSs.bmp"), root + "/GRASS.BMP"); // "GRASS.BMP" sorts first
}

TEST(Paths, MissingPathsStayUnresolved) {
    TempDir dir;
    const std::string root = dir.Path().string();
    EXPECT_EQ(os::ResolvePath(root + "\\nothing\\here.txt"), root + "/nothing/here.txt");
    // Longer than the file system opens: not looked up at all.
    const std::string longPath = root + "\\" + std::string(os::MaxPathBytes, 'a');
    EXPECT_EQ(os::ResolvePath(longPath), root + "/" + std::string(os::MaxPathBytes, 'a'));
    EXPECT_FALSE(os::FileExists(root + "\\nothing\\here.txt"));
    EXPECT_FALSE(os::FileExists(root)); // a folder is not a file
}

TEST(Paths, RelativePathsResolveAgainstTheCurrentFolder) {
    TempDir dir;
    dir.Write("Data/Splash.jpg", "x");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(os::ResolvePath("data\\splash.jpg"), "Data/Splash.jpg");
    EXPECT_EQ(os::ExpandFileName("Data\\Tracks"), os::CurrentFolder() + "/Data\\Tracks");
    std::filesystem::current_path(previous);
}

TEST(Paths, PiecesOfAPath) {
    EXPECT_EQ(os::ExtractFilePath("Data\\Tracks\\test2\\lights.txt"), "Data\\Tracks\\test2\\");
    EXPECT_EQ(os::ExtractFilePath("lights.txt"), "");
    EXPECT_EQ(os::ExtractFileName("data/objects/trees\\pine.x"), "pine.x");
    EXPECT_EQ(os::ExtractFileExt("Tree.X"), ".X");
    EXPECT_EQ(os::ExtractFileExt("rock"), "");
    EXPECT_EQ(os::ExtractFileExt("a.b/rock"), "");
    EXPECT_EQ(os::JoinPath("Data\\Tracks\\test2", "terrain.txt"), "Data\\Tracks\\test2/terrain.txt");
    EXPECT_EQ(os::JoinPath("data/", "x"), "data/x");
    EXPECT_EQ(os::RelativePath("/a/b/tracks", "/a/b/tracks/snow.bmp"), "snow.bmp");
    EXPECT_EQ(os::RelativePath("/a/b/tracks", "/a/textures/snow.bmp"), "../../textures/snow.bmp");
    EXPECT_EQ(os::RelativePath("/a/b", "relative.bmp"), "relative.bmp");
    // A name reached through another folder compares as its plain spelling.
    EXPECT_EQ(os::RelativePath("/a/b/tracks", "/state/save/../../a/b/tracks/./snow.bmp"), "snow.bmp");
    EXPECT_EQ(os::RelativePath("/a/x/../b", "/a/b/../c/rock.bmp"), "../c/rock.bmp");
}

TEST(Paths, NamesThatClimbOutOfTheirFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"grass.bmp", false},      {"tex/grass.bmp", false}, {"tex\\..\\grass.bmp", false},
        {"./grass.bmp", false},    {"a/b/../../c.x", false}, {"..", true},
        {"../grass.bmp", true},    {"..\\grass.bmp", true},  {"tex/../../grass.bmp", true},
        {"a/./../../etc/x", true}, {"...", false},           {"..grass.bmp", false},
    };
    for (const auto& [name, climbs] : cases) EXPECT_EQ(os::ClimbsOutOfFolder(name), climbs) << name;
}

// A name read from a file is cut at a control character, cleaned so that
// every spelling of one file is one path, and refused when it would open
// anything but a regular file inside its folder.
TEST(Paths, NamesInAFolderAreCleanedAndKeptInside) {
    TempDir dir;
    dir.Write("track/tex/grass.bmp", "x");
    dir.Write("outside.bmp", "x");
    ASSERT_EQ(::symlink((dir / "outside.bmp").c_str(), (dir / "track/link.bmp").c_str()), 0);
    ASSERT_EQ(::symlink("tex/grass.bmp", (dir / "track/inner.bmp").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "track/pipe.bmp").c_str(), 0644), 0);
    const std::string folder = dir / "track";
    const std::string climbs = "it climbs out of its folder with \"..\"";
    const std::string absolute = "it is an absolute name, and names are relative to their folder";
    struct Case {
        std::string Name;
        std::string Path; // after the folder and "/"; "" when refused
        std::string Refused;
        std::string Cleaned;
    };
    const Case cases[] = {
        {"tex/grass.bmp", "tex/grass.bmp", "", ""},
        {"./tex//grass.bmp", "tex/grass.bmp", "", ""},
        {"tex\\.\\grass.bmp", "tex/grass.bmp", "", ""},
        {"sub/../tex/grass.bmp", "tex/grass.bmp", "", ""},
        {"TEX/Grass.BMP", "TEX/Grass.BMP", "", ""}, // letter case is the loader's to resolve
        {std::string("tex/grass.bmp\0N7", 16), "tex/grass.bmp", "",
         "the name ends at a control character (0x00) after 13 bytes"},
        {"tex/grass.bmp\t2", "tex/grass.bmp", "",
         "the name ends at a control character (0x09) after 13 bytes"},
        {"missing.bmp", "missing.bmp", "", ""}, // its load says it is missing
        {"inner.bmp", "inner.bmp", "", ""},     // a link that stays inside
        {"../outside.bmp", "", climbs, ""},
        {"tex/../../outside.bmp", "", climbs, ""},
        {"..", "", climbs, ""},
        {"/etc/hostname", "", absolute, ""},
        {"\\etc\\hostname", "", absolute, ""},
        {"C:\\grass.bmp", "", absolute, ""},
        {"link.bmp", "",
         "it leads through a symbolic link to " + dir / "outside.bmp" + ", outside its folder", ""},
        {"pipe.bmp", "", "it is a named pipe (FIFO)", ""},
        {"tex", "", "it is a folder", ""},
        {std::string(os::MaxPathBytes + 1, 'a'), "",
         "it is 4097 bytes long, more than the 4096 a name may have", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.substr(0, 40));
        const os::TFolderName found = os::NameInFolder(folder, c.Name);
        EXPECT_EQ(found.Path, c.Path.empty() ? std::string() : folder + "/" + c.Path);
        EXPECT_EQ(found.Refused, c.Refused);
        EXPECT_EQ(found.Cleaned, c.Cleaned);
    }
    // An empty name is the folder itself, refused by no rule: its load fails.
    EXPECT_EQ(os::NameInFolder(folder, "").Path, folder + "/");
    EXPECT_EQ(os::NameInFolder(folder, "").Refused, "");

    // The folder may be given relative to the current one, or be "" for it.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EXPECT_EQ(os::NameInFolder("", "tex/./grass.bmp").Path, "tex/grass.bmp");
    EXPECT_NE(os::NameInFolder("", "link.bmp").Refused, "");
    EXPECT_EQ(os::NameInFolder("", "inner.bmp").Refused, "");
    std::filesystem::current_path(previous);
}

// Within a scope of listings, letter case resolves as without one.
TEST(Paths, FolderListingsResolveAsTheFolderReads) {
    TempDir dir;
    dir.Write("Data/Grass.BMP", "x");
    for (int i = 0; i < 100; ++i) dir.Write("Data/file" + std::to_string(i) + ".dat", "");
    const std::string root = dir.Path().string();
    const os::TFolderListings listings;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(os::ResolvePath(root + "/data/grass.bmp"), root + "/Data/Grass.BMP");
        EXPECT_EQ(os::ResolvePath(root + "/DATA/FILE7.DAT"), root + "/Data/file7.dat");
        EXPECT_EQ(os::ResolvePath(root + "/data/missing.bmp"), root + "/data/missing.bmp");
    }
}

// Inside a TNamesMayLeadInto, names may also lead into its folder, as a
// recovery copy's texture names lead back into the track it copies.
TEST(Paths, NamesMayLeadIntoAFolderAScopeAllows) {
    TempDir dir;
    dir.Write("track/grass.bmp", "x");
    dir.Write("other/stone.bmp", "x");
    const std::string copy = dir / "state/recovery/1";
    std::filesystem::create_directories(copy);
    const std::string back = "../../../track/grass.bmp";
    EXPECT_NE(os::NameInFolder(copy, back).Refused, "");
    {
        const os::TNamesMayLeadInto origin(dir / "track");
        const os::TFolderName found = os::NameInFolder(copy, back);
        EXPECT_EQ(found.Refused, "");
        EXPECT_EQ(found.Path, dir / "track/grass.bmp");
        EXPECT_EQ(os::NameInFolder(copy, dir / "track/grass.bmp").Path, dir / "track/grass.bmp");
        // Only into that folder.
        EXPECT_NE(os::NameInFolder(copy, "../../../other/stone.bmp").Refused, "");
        EXPECT_NE(os::NameInFolder(copy, "../../../track").Refused, "");
    }
    EXPECT_NE(os::NameInFolder(copy, back).Refused, "");
}

} // namespace
