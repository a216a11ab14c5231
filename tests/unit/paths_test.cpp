// Windows-style paths resolved on a case-sensitive file system.
#include "platform/os/paths.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
