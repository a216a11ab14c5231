// The track document without windows: opening a track folder as one track,
// saving it where it plays, what it tells its listeners, the check that a
// file holds records of its kind, and the recovery copy. Drawn on a
// recording device.
#include "editor/core/recovery.h"
#include "editor/core/trackdocument.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "platform/os/paths.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

const char* const TrackFiles[] = {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt", "lights.txt"};

// Device and Content are declared before Document, so they are built before it and destroyed after
// it.
class TrackDocument : public ::testing::Test {
protected:
    // Object models are looked up under the bundled data/objects folder, so the tests' object
    // files resolve.
    void SetUp() override { Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string(); }

    // A copy of the bundled track test2 in the temporary folder.
    std::string CopyOfTest2(const std::string& name = "test2") {
        const fs::path to = Temp.Path() / name;
        fs::copy(fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2", to, fs::copy_options::recursive);
        return to.string();
    }
    // Opening must succeed with an empty report; on failure the first note, or else the first
    // warning, is printed.
    void Open(const std::string& folder) {
        TTrackReport report;
        std::string error;
        ASSERT_TRUE(Document.Open(folder, report, error)) << error;
        EXPECT_TRUE(report.Empty()) << (report.Notes.empty() ? report.Warnings.All()[0] : report.Notes[0]);
    }

    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Temp;
    TTrackDocument Document;
};

// Records each change it is told of and counts state and selection calls, so tests can check what
// the document sends out.
class Listener : public TDocumentListener {
public:
    void DocumentChanged(const TDocumentChange& change) override { Changes.push_back(change); }
    void DocumentStateChanged() override { ++States; }
    void SelectionChanged() override { ++Selections; }
    std::vector<TDocumentChange> Changes;
    int States = 0;
    int Selections = 0;
};

TEST_F(TrackDocument, Test2OpensAsOneTrackAndSavesBackByteForByte) {
    const std::string folder = CopyOfTest2();
    // The trailing slash is dropped: Folder() returns the path without it.
    Open(folder + "/");
    EXPECT_EQ(Document.Folder(), folder);
    EXPECT_EQ(Document.TrackName(), "test2");
    EXPECT_FALSE(Document.Modified());
    EXPECT_EQ(Document.Terrain().Tiles.Count(), 156);
    EXPECT_EQ(Document.Control.Vertices->Count(), 426);
    EXPECT_EQ(Document.Objects.Count(), 397);
    EXPECT_EQ(Document.Lights.Count(), 18);
    ASSERT_NE(Document.Lights.Light(0)->FlareTexture, nullptr);

    std::map<std::string, std::string> before;
    for (const char* name : TrackFiles) before[name] = ReadFile(folder + "/" + name);
    std::string error;
    ASSERT_TRUE(Document.Save(folder, error)) << error;
    for (const char* name : TrackFiles) EXPECT_EQ(ReadFile(folder + "/" + name), before[name]) << name;
}

// Saved into another folder, the track takes its textures along: each is
// copied in once and named plainly, so the new folder needs the old one no more.
TEST_F(TrackDocument, SavedElsewhereTheTrackTakesItsTexturesAlong) {
    const std::string from = CopyOfTest2();
    Open(from);
    // A folder under a new parent, with a space in its name, that does not exist yet.
    const std::string elsewhere = (Temp.Path() / "mine/new track").string();
    std::string error;
    std::vector<std::string> copied;
    ASSERT_TRUE(Document.Save(elsewhere, error, &copied)) << error;
    EXPECT_EQ(Document.Folder(), elsewhere);
    EXPECT_EQ(
        ReadFile(elsewhere + "/lights.txt")
            .rfind("74.00,40.50,7.26,0.00,$FFFFB050,30.00,30.00,60.00,lamp_light.bmp,lamp_flare.tga\r\n", 0),
        0u);
    // Texture names in the saved files are plain file names, with no path back into the old
    // folder; the tile at -1|-1 keeps its negative indices.
    EXPECT_NE(ReadFile(elsewhere + "/terrain.txt").find("tile:rock.bmp|-1|-1\r\n"), std::string::npos);
    std::vector<std::string> names;
    for (const std::string& path : copied) names.push_back(fs::path(path).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frozen_grass.bmp", "lamp_flare.tga", "lamp_light.bmp",
                                               "rock.bmp", "snow.bmp"}));
    // Deleting the source folder shows that the copy no longer needs it.
    fs::remove_all(from);

    // Read back from there, the track is the same: every texture loads.
    TTrackDocument again;
    again.MeshFolder = Document.MeshFolder;
    TTrackReport report;
    ASSERT_TRUE(again.Open(elsewhere, report, error)) << error;
    // No warnings means every texture was found in the new folder, and FormatTrack then gives each
    // file back exactly as read.
    EXPECT_TRUE(report.Warnings.All().empty()) << report.Warnings.All()[0];
    for (const TTrackFile& file : again.FormatTrack(elsewhere))
        EXPECT_EQ(file.Text, ReadFile(elsewhere + "/" + file.Name)) << file.Name;
}

TEST_F(TrackDocument, MissingFilesLeaveTheirLayerEmptyWithANote) {
    const std::string folder = CopyOfTest2();
    fs::remove(folder + "/lines.txt");
    fs::remove(folder + "/lights.txt");
    TTrackReport report;
    std::string error;
    ASSERT_TRUE(Document.Open(folder, report, error)) << error;
    ASSERT_EQ(report.Notes.size(), 2u);
    EXPECT_EQ(report.Notes[0], "No lines.txt in the folder: the control vertices load without lines.");
    EXPECT_EQ(report.Notes[1], "No lights.txt in the folder: there are no lights.");
    // Without lines.txt the 426 vertices still load, with no lines, and without lights.txt the
    // lights list is empty; each missing file gives one note, in that order.
    EXPECT_EQ(Document.Control.Vertices->Count(), 426) << "the vertices are kept for the next save";
    EXPECT_EQ(Document.Control.Lines->Count(), 0);
    EXPECT_EQ(Document.Lights.Count(), 0);
}

TEST_F(TrackDocument, AFolderOrFileThatCannotBeReadChangesNothing) {
    Open(CopyOfTest2());
    const std::string bad = (Temp.Path() / "bad").string();
    fs::create_directories(bad + "/terrain.txt");
    struct Case {
        std::string Folder;
        std::string Message;
    };
    // A terrain.txt that is a folder, a folder that does not exist, and a plain file given as a
    // folder each fail with the message shown.
    const Case cases[] = {
        {bad, "Cannot read \"" + bad + "/terrain.txt\": it is a folder"},
        {bad + "/missing", "Cannot open the track folder \"" + bad + "/missing\": it does not exist"},
        {Temp.Write("plain.txt", "x"),
         "Cannot open the track folder \"" + (Temp / "plain.txt") + "\": it is not a folder"},
    };
    // Each failed open leaves the open test2 as it was: tiles, objects and name.
    for (const Case& c : cases) {
        TTrackReport report;
        std::string error;
        EXPECT_FALSE(Document.Open(c.Folder, report, error)) << c.Folder;
        EXPECT_EQ(error, c.Message);
        EXPECT_EQ(Document.Terrain().Tiles.Count(), 156) << c.Folder;
        EXPECT_EQ(Document.Objects.Count(), 397) << c.Folder;
        EXPECT_EQ(Document.TrackName(), "test2");
    }
}

TEST_F(TrackDocument, ASaveThatCannotWriteNamesTheFileAndLeavesTheOldOnes) {
    const std::string folder = CopyOfTest2();
    Open(folder);
    const std::string objects = ReadFile(folder + "/objects.txt");
    // lights.txt cannot be replaced while a folder stands in its place: no
    // file is written, not even the objects written before it.
    fs::remove(folder + "/lights.txt");
    fs::create_directories(folder + "/lights.txt/x");
    Document.Objects.Objects(0)->Position.X = 1;
    Document.Changed(TLayer::Objects);
    std::string error;
    EXPECT_FALSE(Document.Save(folder, error));
    EXPECT_EQ(error, "Cannot save the track into \"" + folder + "\": cannot replace " + folder +
                         "/lights.txt: it is a folder");
    // Although objects.txt comes before lights.txt, the failed save leaves it unchanged and the
    // document still modified.
    EXPECT_EQ(ReadFile(folder + "/objects.txt"), objects);
    EXPECT_TRUE(Document.Modified());

    // A folder below a plain file cannot be made at all.
    const std::string below = Temp.Write("file", "x") + "/track";
    EXPECT_FALSE(Document.Save(below, error));
    EXPECT_EQ(error.rfind("Cannot save into \"" + below + "\"", 0), 0u) << error;
    EXPECT_EQ(Document.Folder(), folder);
}

TEST_F(TrackDocument, ChangesMarkTheTrackUnsavedAndListenersHearOfThem) {
    Open(CopyOfTest2());
    Listener listener;
    Document.AddListener(&listener);
    // Selecting a light sends one SelectionChanged and points the current light at light 3.
    Document.SetCurrentLight(3);
    EXPECT_EQ(listener.Selections, 1);
    EXPECT_EQ(Document.CurrentLightPtr(), Document.Lights.Light(3));

    // Changed marks the document modified and sends one change for the Control layer with Replaced
    // false. It also updates the state, since an undo step now exists.
    Document.Changed(TLayer::Control);
    EXPECT_TRUE(Document.Modified());
    ASSERT_EQ(listener.Changes.size(), 1u);
    EXPECT_TRUE(listener.Changes[0].Layers == TLayers(TLayer::Control));
    EXPECT_FALSE(listener.Changes[0].Replaced);
    // Told of the new state and of the step to undo.
    EXPECT_GE(listener.States, 1);
    EXPECT_TRUE(Document.CanUndo());

    // Replacing the lights replaces the list the selection pointed into.
    TTrackContent content;
    content.Lights = std::make_unique<TLightList>();
    // Replace moves the new lights into the document and the old list into the history, leaving
    // content empty. The selection pointed into the old list, so it resets to -1 and is announced
    // again.
    Document.Replace(content);
    EXPECT_TRUE(content.Layers().Empty()) << "the replaced lights go to the history";
    EXPECT_EQ(Document.Lights.Count(), 0);
    EXPECT_EQ(Document.CurrentLightIndex(), -1);
    EXPECT_EQ(listener.Selections, 2);
    EXPECT_TRUE(listener.Changes.back().Replaced);

    std::string error;
    ASSERT_TRUE(Document.Save(Document.Folder(), error)) << error;
    EXPECT_FALSE(Document.Modified());
    Document.RemoveListener(&listener);
}

TEST(TrackFileRecords, AFileOfAnotherKindHoldsNoUsableRecord) {
    struct Case {
        TLayer Layer;
        const char* Text;
        bool Usable;
    };
    // The cases show the rules. Terrain needs a "size:" or "tile:" line in either case. Control
    // takes one or two numbers. Objects need a first field ending in ".x" in either case. Lights
    // need ten fields, with empty colour and textures allowed, and blank lines are not enough.
    const Case cases[] = {
        {TLayer::Terrain, "size:10.00|10.00|2|2\r\n", true},
        {TLayer::Terrain, "TILE:a.bmp|0|0\r\n", true},
        {TLayer::Terrain, "10.00,5.00,3.00,0.00,$FFFFFF00,4.00,4.00,2.00,red.bmp,red.bmp\r\n", false},
        {TLayer::Control, "2.00,2.00\r\n", true},
        {TLayer::Control, "2.00\r\n", true},
        {TLayer::Control, "box.x,5.00,5.00,0.00,0.00,0.00,1.57\r\n", false},
        {TLayer::Control, "10.00,5.00,3.00,0.00,$FFFFFF00,4.00,4.00,2.00,,\r\n", false},
        {TLayer::Objects, "box.x,5.00,5.00,0.00,0.00,0.00,1.57\r\n", true},
        {TLayer::Objects, "Tree.X\r\n", true},
        {TLayer::Objects, "size:10.00|10.00|2|2\r\nvtx:0|0|$FFFFFFFF|0.00\r\n", false},
        {TLayer::Objects, "2.00,2.00\r\n", false},
        {TLayer::Lights, "10.00,5.00,3.00,0.00,$FFFFFF00,4.00,4.00,2.00,red.bmp,red.bmp\r\n", true},
        {TLayer::Lights, "1.00,2.00,3.00,0.00,,25.00,25.00,50.00,,\r\n", true},
        {TLayer::Lights, "box.x,5.00,5.00,0.00,0.00,0.00,1.57\r\n", false},
        {TLayer::Lights, "size:10.00|10.00|2|2\r\n", false},
        {TLayer::Lights, "2.00,2.00,1.00,0.00,red\r\n", false},
        {TLayer::Lights, "\r\n\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasUsableRecords(c.Layer, c.Text), c.Usable)
            << "layer " << static_cast<int>(c.Layer) << ": " << c.Text;
    // One usable line among others is enough.
    EXPECT_TRUE(HasUsableRecords(TLayer::Control, "junk\r\n3.00,4.00\r\n"));
}

TEST_F(TrackDocument, TheRecoveryCopyIsATrackFolderWithItsOrigin) {
    const std::string folder = CopyOfTest2();
    Open(folder);
    Document.Objects.Objects(0)->Position.X = 42;
    Document.Changed(TLayer::Objects);
    const std::string root = (Temp.Path() / "state/cinderpike/recovery").string();
    std::string error;
    // Two copies of the same edit differ only in their time of saving, 1000 and 2000.
    ASSERT_TRUE(WriteRecovery(Document, root + "/older", 1000, error)) << error;
    ASSERT_TRUE(WriteRecovery(Document, root + "/newer", 2000, error)) << error;
    fs::create_directories(root + "/broken");
    Temp.Write("state/cinderpike/recovery/broken/recovery.txt", "folder:/x\r\n");

    // Copies are listed newest first by time of saving, with the unreadable one last.
    EXPECT_EQ(RecoveryFolders(root),
              (std::vector<std::string>{root + "/newer", root + "/older", root + "/broken"}));
    TRecoveryInfo info;
    ASSERT_TRUE(ReadRecoveryInfo(root + "/newer", info, error)) << error;
    EXPECT_EQ(info.TrackFolder, folder);
    EXPECT_EQ(info.SavedAt, 2000);
    TRecoveryInfo broken; // its "folder:/x" must not become the track restored below
    EXPECT_FALSE(ReadRecoveryInfo(root + "/broken", broken, error));
    EXPECT_EQ(error, root + "/broken/recovery.txt holds no time of saving");

    // Read as a track, the copy holds the edit and its textures load: its
    // texture names may lead back into the track it copies.
    TTrackDocument restored;
    restored.MeshFolder = Document.MeshFolder;
    TTrackContent content;
    TTrackReport report;
    {
        // While this object lives, texture names read from the copy may lead into the origin
        // track; it ends with the block, before OpenTrack.
        const os::TNamesMayLeadInto origin(info.TrackFolder);
        ASSERT_TRUE(restored.ReadTrack(root + "/newer", content, report, error)) << error;
    }
    EXPECT_TRUE(report.Empty()) << (report.Warnings.All().empty() ? "" : report.Warnings.All()[0]);
    // The third argument opens the content as modified, under the origin folder, so a later save
    // goes there.
    restored.OpenTrack(content, info.TrackFolder, true);
    EXPECT_TRUE(restored.Modified());
    EXPECT_EQ(restored.Objects.Objects(0)->Position.X, 42);
    // Saved into the track's folder, the texture names are the track's own again.
    ASSERT_TRUE(restored.Save(restored.Folder(), error)) << error;
    // 81 characters is the whole first light line including "\r\n", with plain texture names
    // again.
    EXPECT_EQ(ReadFile(folder + "/lights.txt").substr(0, 81),
              "74.00,40.50,7.26,0.00,$FFFFB050,30.00,30.00,60.00,lamp_light.bmp,lamp_flare.tga\r\n");

    EXPECT_TRUE(RemoveRecovery(root + "/newer"));
    EXPECT_FALSE(fs::exists(root + "/newer"));
}

TEST(RecoveryRoot, FollowsXdgStateHome) {
    // With a private home and no XDG_STATE_HOME, the root is under ~/.local/state. A relative
    // value is ignored and an absolute one is used.
    const testing_support::PrivateHome home;
    EXPECT_EQ(RecoveryRoot(), (home.Path() / ".local/state").string() + "/cinderpike/recovery");
    setenv("XDG_STATE_HOME", "relative/state", 1); // not absolute: ignored
    EXPECT_EQ(RecoveryRoot(), home.Path().string() + "/.local/state/cinderpike/recovery");
    setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(RecoveryRoot(), "/var/state/cinderpike/recovery");
}

// The race travels with the track: test2's race.txt opens and saves back byte
// for byte, a change of the race is a step of its own that undo takes back,
// a new track starts the car in its middle, and a track with no race writes no
// race.txt.
TEST_F(TrackDocument, TheRaceOpensSavesAndUndoesWithTheTrack) {
    const std::string folder = CopyOfTest2();
    const std::string race = ReadFile(folder + "/race.txt");
    ASSERT_FALSE(race.empty()) << "test2 has a race";
    Open(folder);
    ASSERT_TRUE(Document.Race.HasRace());
    const size_t gates = Document.Race.Gates.size();
    std::string error;
    ASSERT_TRUE(Document.Save(folder, error)) << error;
    EXPECT_EQ(ReadFile(folder + "/race.txt"), race);

    // Dropping a gate and setting laps under one named change makes one undo step. The save
    // between them leaves the history intact, so Undo still restores both.
    Document.Race.Gates.pop_back();
    Document.Race.Laps = 5;
    Document.Changed(TLayer::Race, "Delete gate");
    EXPECT_TRUE(Document.Modified());
    EXPECT_EQ(Document.History.UndoName(), "Delete gate");
    ASSERT_TRUE(Document.Save(folder, error)) << error;
    EXPECT_NE(ReadFile(folder + "/race.txt").find("laps:5"), std::string::npos);
    Document.Undo();
    EXPECT_EQ(Document.Race.Gates.size(), gates);
    EXPECT_EQ(Document.Race.Laps, 3);

    // A 2 x 4 grid of 50-unit tiles is 100 by 200 units, so the start placed in the middle is at
    // (50, 100).
    TNewTrackSettings settings;
    settings.TilesX = 2;
    settings.TilesY = 4;
    settings.TileSize = 50;
    ASSERT_TRUE(Document.NewTrack(settings, error)) << error;
    EXPECT_TRUE(Document.Race.HasStart);
    EXPECT_EQ(Document.Race.Start.X, 50);
    EXPECT_EQ(Document.Race.Start.Y, 100);
    EXPECT_TRUE(Document.Race.Gates.empty());
    const std::string fresh = (Temp.Path() / "fresh").string();
    ASSERT_TRUE(Document.Save(fresh, error)) << error;
    EXPECT_EQ(ReadFile(fresh + "/race.txt").rfind("start:50.00,100.00,0.00\r\n", 0), 0u);

    // An empty race layout writes no race.txt.
    Document.Race = TRaceLayout{};
    Document.Changed(TLayer::Race);
    const std::string none = (Temp.Path() / "none").string();
    ASSERT_TRUE(Document.Save(none, error)) << error;
    EXPECT_FALSE(fs::exists(none + "/race.txt"));
}

} // namespace
