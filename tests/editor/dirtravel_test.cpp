// Listing the model files of a folder tree the way the object window does.
#include "editor/core/dirtravel.h"
#include "tests/editor/editor_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a small model tree in a temporary folder and makes that folder current, so the relative
// paths given to TravelDir resolve inside it.
class TravelDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        Temp.Write("data/objects/farm1.x", "");
        Temp.Write("data/objects/Tree.X", "");
        Temp.Write("data/objects/notes.txt", "");
        // A file named just "x" has no ".x" extension; the first test shows it is not listed, and
        // neither is notes.txt.
        Temp.Write("data/objects/x", "");
        // Writing a file inside creates a folder called rock.x; it is descended into like any
        // folder, and the folder itself is not listed as a model.
        Temp.Write("data/objects/rock.x/inside.x", ""); // a folder named like a model
        Temp.Write("data/objects/trees/pine.x", "");
        Temp.Write("data/objects/trees/deep/fir.x", "");
    }

    testing_support::TempDir Temp;
    // Members are built in declaration order, so Temp already exists when this scope is built from
    // its path.
    editor_test::CurrentFolderScope Folder{Temp.Path().string()};
};

TEST_F(TravelDirTest, ListsEveryModelOfTheTreeWithItsFolderIgnoringLetterCase) {
    std::vector<std::string> list;
    // The expected list is in byte order of the full paths, so "Tree.X" comes before "farm1.x"
    // because 'T' sorts below 'f'.
    TravelDir("data\\objects", ".x", list, true, true);
    EXPECT_THAT(list, ElementsAre("data\\objects\\Tree.X", "data\\objects\\farm1.x",
                                  "data\\objects\\rock.x\\inside.x", "data\\objects\\trees\\deep\\fir.x",
                                  "data\\objects\\trees\\pine.x"));
}

TEST_F(TravelDirTest, BareNamesAndNoSubFolders) {
    std::vector<std::string> list{"kept"};
    // A trailing separator, a different letter case in the folder and an upper-case extension
    // still match, and the new names are appended after what the list already held.
    TravelDir("DATA\\Objects\\", ".X", list, false, false);
    EXPECT_THAT(list, ElementsAre("kept", "Tree.X", "farm1.x"));

    list.clear();
    // With bare names but sub-folders on, the order still follows the full paths, which is why
    // "inside.x" comes before "fir.x" and "pine.x".
    TravelDir("data\\objects", ".x", list, false, true);
    EXPECT_THAT(list, ElementsAre("Tree.X", "farm1.x", "inside.x", "fir.x", "pine.x"));
}

TEST_F(TravelDirTest, AMissingFolderAddsNothing) {
    std::vector<std::string> list;
    TravelDir("data\\models", ".x", list, true, true);
    // A path that names a file rather than a folder is treated like a missing folder.
    TravelDir("data\\objects\\farm1.x", ".x", list, true, true); // a file, not a folder
    EXPECT_THAT(list, IsEmpty());
}

TEST_F(TravelDirTest, ALinkBackUpTheTreeIsEnteredOnce) {
    // The link "up" points back to data, so the walk would loop; five results mean each of the
    // five models was reached exactly once.
    std::filesystem::create_directory_symlink(Temp.Path() / "data", Temp.Path() / "data/objects/trees/up");
    std::vector<std::string> list;
    TravelDir("data", ".x", list, true, true);
    EXPECT_EQ(list.size(), 5u);
}

} // namespace
