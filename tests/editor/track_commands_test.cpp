// The track's commands on the real windows: Open Track and Save Track, the
// question about unsaved changes, loads of files of the wrong kind, the copy
// of unsaved work and its recovery, and driving the track in the game.
#include "tests/editor/editor_fixture.h"

#include "editor/core/recovery.h"
#include "editor/ui/drive.h"
#include "editor/ui/recoverykeeper.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_lights.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using editor_test::EditorWindows;
using testing_support::ReadFile;

class TrackCommands : public EditorWindows {
protected:
    // Copies the bundled track test2 from the build's data folder, with its subfolders, into the
    // temporary folder under the given name; a second name lets one test hold two copies.
    std::string CopyOfTest2(const std::string& name = "test2") {
        const fs::path to = Temp.Path() / name;
        fs::copy(fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2", to, fs::copy_options::recursive);
        return to.string();
    }
    // The folder is queued as the answer to the file dialog before the menu action opens it.
    void OpenByMenu(const std::string& folder) {
        Dialogs->ChooseFile(folder);
        Form1->OpenTrackAction->trigger();
    }
    // One Ctrl stroke of the terrain brush in the middle of the view.
    void RaiseGround() {
        Form1->RadioButton4->click();
        Drag(QPoint(400, 300), QPoint(402, 300), Qt::LeftButton, Qt::ControlModifier);
    }
    QString TrackLabel() const { return Form1->TrackLabel->text(); }
};

// Opening fills each window from the one track: 156 terrain tiles, 397 object rows and 18 lights.
// Save Track then rewrites terrain.txt, clears the "unsaved changes" mark and opens no URL.
TEST_F(TrackCommands, OpenTrackFillsEveryWindowAndSaveTrackWritesTheFolder) {
    const std::string folder = CopyOfTest2();
    OpenByMenu(folder);
    ASSERT_EQ(Dialogs->Titles.size(), 1u);
    EXPECT_EQ(Dialogs->Titles[0].toStdString(), "Open Track");
    EXPECT_EQ(Editor->Document.Folder(), folder);
    EXPECT_EQ(Form7->Terrain().Tiles.Count(), 156);
    EXPECT_EQ(Form4->ListView1->topLevelItemCount(), 397);
    EXPECT_EQ(Form4->ListView1->topLevelItem(0)->text(0).toStdString(), "data\\objects\\lamppost.x");
    EXPECT_EQ(Form6->ListBox1->count(), 18);
    EXPECT_EQ(TrackLabel().toStdString(), "test2");

    RaiseGround();
    EXPECT_EQ(TrackLabel().toStdString(), "test2 - unsaved changes");
    const std::string terrain = ReadFile(folder + "/terrain.txt");
    Form1->SaveTrackAction->trigger();
    EXPECT_EQ(TrackLabel().toStdString(), "test2");
    EXPECT_FALSE(Editor->Document.Modified());
    EXPECT_TRUE(ReadFile(folder + "/terrain.txt") != terrain);
    EXPECT_TRUE(editor_test::OpenedUrls::All().empty()) << "Save Track opens no text editor";

    // The windows' own Save buttons still open what they wrote.
    Form4->Button1->click();
    ASSERT_EQ(editor_test::OpenedUrls::All().size(), 1u);
    EXPECT_EQ(editor_test::OpenedUrls::All()[0], Temp / "objects.txt");
}

TEST_F(TrackCommands, NotesOfTheReadersShowInOneList) {
    const std::string folder = CopyOfTest2();
    fs::remove(folder + "/lines.txt");
    // 14 is the length of "lamp_flare.tga"; swapping in a name with no file makes the light's
    // texture fail to load.
    std::string lights = ReadFile(folder + "/lights.txt");
    lights.replace(lights.find("lamp_flare.tga"), 14, "no_flare.tga");
    Temp.Write("test2/lights.txt", lights);
    // Accept answers the one window that lists the reader's notes: first the missing lines.txt,
    // then the texture note prefixed with file and line.
    Dialogs->Accept();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    ASSERT_EQ(Dialogs->Notes.size(), 2u);
    EXPECT_EQ(Dialogs->Notes[0].toStdString(),
              "No lines.txt in the folder: the control vertices load without lines.");
    EXPECT_EQ(Dialogs->Notes[1].toStdString(),
              folder + "/lights.txt:1: texture " + folder + "/no_flare.tga did not load (no such file)");
}

// Closing a modified track asks first, naming the track; Cancel keeps the editor open.
TEST_F(TrackCommands, ClosingWithUnsavedChangesAsks) {
    const std::string folder = CopyOfTest2();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    RaiseGround();

    Dialogs->ClickButton(QStringLiteral("Cancel"));
    Form1->close();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0].toStdString(), "The track \"test2\" has unsaved changes.");
    EXPECT_TRUE(Form1->isVisible()) << "Cancel keeps the editor open";

    // Save writes the track, then the program ends.
    const std::string terrain = ReadFile(folder + "/terrain.txt");
    // Save writes the track and CloseToolPanel returns 0, and the changed terrain.txt shows that
    // the save came first.
    Dialogs->ClickButton(QStringLiteral("Save"));
    EXPECT_EQ(CloseToolPanel(), 0);
    EXPECT_TRUE(ReadFile(folder + "/terrain.txt") != terrain);
}

// Discard closes with exit value 0 and leaves terrain.txt byte for byte as it was.
TEST_F(TrackCommands, DiscardEndsWithoutWritingAndACleanTrackDoesNotAsk) {
    const std::string folder = CopyOfTest2();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    RaiseGround();
    const std::string terrain = ReadFile(folder + "/terrain.txt");
    Dialogs->ClickButton(QStringLiteral("Discard"));
    EXPECT_EQ(CloseToolPanel(), 0);
    EXPECT_TRUE(ReadFile(folder + "/terrain.txt") == terrain);

    // Opening another track asks too; a saved track does not.
    RaiseGround();
    Dialogs->ClickButton(QStringLiteral("Cancel"));
    Form1->OpenTrackAction->trigger();
    EXPECT_EQ(Dialogs->Texts.size(), 2u);
    Form1->SaveTrackAction->trigger();
    OpenByMenu(CopyOfTest2("again"));
    EXPECT_EQ(Editor->Document.TrackName(), "again");
}

// The objects are emptied and marked changed, so a save writes an empty objects.txt.
TEST_F(TrackCommands, SaveTrackAsAsksForAFolderAndBeforeReplacingAnotherTrack) {
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(CopyOfTest2())));
    const std::string other = CopyOfTest2("other");
    const std::string objects = ReadFile(other + "/objects.txt");
    Editor->Document.Objects.Clear();
    Editor->Document.Changed(TLayer::Objects);

    // Choosing the folder of another track asks before replacing it; Cancel leaves that track's
    // objects.txt untouched.
    Dialogs->ChooseFile(other);
    Dialogs->ClickCancel();
    Form1->SaveTrackAsAction->trigger();
    EXPECT_EQ(ReadFile(other + "/objects.txt"), objects);

    // A new folder is made in the dialog before it is chosen.
    const std::string fresh = Temp / "fresh";
    fs::create_directories(fresh);
    // The empty folder "fresh" is saved into with no answer queued; the document, its files and
    // the label all move there.
    Dialogs->ChooseFile(fresh);
    Form1->SaveTrackAsAction->trigger();
    EXPECT_EQ(Editor->Document.Folder(), fresh);
    EXPECT_EQ(ReadFile(fresh + "/objects.txt"), "");
    EXPECT_EQ(TrackLabel().toStdString(), "fresh");
}

TEST_F(TrackCommands, ALoadOfAnotherKindOfFileAsksBeforeReplacing) {
    const std::string folder = CopyOfTest2();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    // lights.txt holds no terrain records, so loading it as terrain asks first; Cancel leaves the
    // 156 tiles and the document unmodified.
    Dialogs->ChooseFile(folder + "/lights.txt");
    Dialogs->ClickCancel();
    Form7->Button1->click();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0].toStdString(),
              "\"lights.txt\" holds no terrain records; loading it leaves no terrain. Load it "
              "anyway?");
    EXPECT_EQ(Form7->Terrain().Tiles.Count(), 156);
    EXPECT_FALSE(Editor->Document.Modified());

    // Asked and answered OK, the load goes ahead.
    Dialogs->ClickOk();
    // Two lines of number pairs loaded as objects: the first OK answers the question and Accept
    // answers the reader's notes. The load still makes two objects, one per record.
    Dialogs->ChooseFile(Temp.Write("points.txt", "1.00,2.00\r\n3.00,4.00\r\n"));
    Dialogs->ClickOk();
    Dialogs->Accept(); // the reader's notes: the models "1.00" and "3.00" did not load and
                       // their records lack numbers, and no record is a placed object
    Form4->Button2->click();
    EXPECT_EQ(Dialogs->Notes.size(), 5u);
    ASSERT_EQ(Dialogs->Texts.size(), 3u);
    EXPECT_EQ(Dialogs->Texts[2].toStdString(),
              "\"points.txt\" holds no placed objects; loading it replaces the objects. Load it "
              "anyway?");
    EXPECT_EQ(Editor->Document.Objects.Count(), 2);
}

// The recovery timer fires each minute. A Tick with nothing unsaved writes no copy; after an edit
// it writes one under RecoveryRoot, and a save removes it.
TEST_F(TrackCommands, UnsavedWorkIsCopiedAndOfferedAtTheNextStart) {
    const std::string folder = CopyOfTest2();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    EXPECT_EQ(Editor->Recovery->Timer->interval(), 60 * 1000);
    std::string error;
    ASSERT_TRUE(Editor->Recovery->Tick(error)) << error;
    EXPECT_TRUE(Editor->Recovery->Folder().empty()) << "nothing unsaved, nothing copied";

    RaiseGround();
    ASSERT_TRUE(Editor->Recovery->Tick(error)) << error;
    const std::string copy = Editor->Recovery->Folder();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.rfind(RecoveryRoot() + "/", 0), 0u) << copy;
    const std::string terrain = ReadFile(copy + "/terrain.txt");
    EXPECT_TRUE(terrain != ReadFile(folder + "/terrain.txt"));
    EXPECT_TRUE(Editor->Recovery->LeftBehind().empty()) << "this editor's own copy is not left behind";

    // Saving removes the copy.
    Form1->SaveTrackAction->trigger();
    EXPECT_FALSE(fs::exists(copy));

    // Work left behind by an editor that ended without a word is offered.
    RaiseGround();
    // The formatted first file of the edited track is kept so that the restored content can be
    // compared with it.
    const std::string edited = Editor->Document.FormatTrack(folder)[0].Text;
    const std::string behind = RecoveryRoot() + "/left-behind";
    // The copy is written with the time 1700000000, as a copy left by another editor would be; the
    // box below shows that time as 2023-11-14T22:13:20.
    ASSERT_TRUE(WriteRecovery(Editor->Document, behind, 1700000000, error)) << error;
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder))); // the edit is dropped

    // Restore answers the box; only the first 58 characters, up to the end of the time, are
    // compared.
    Dialogs->ClickButton(QStringLiteral("Restore"));
    Editor->OfferRecovery();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0].left(58).toStdString(),
              "Unsaved work on the track \"test2\" from 2023-11-14T22:13:20");
    EXPECT_TRUE(Editor->Document.Modified());
    EXPECT_EQ(Editor->Document.Folder(), folder);
    EXPECT_TRUE(Editor->Document.FormatTrack(folder)[0].Text == edited);
    // After the restore the document is modified, points at the original folder, holds the edit,
    // and takes the restored copy as its own; Remove cleans it up.
    EXPECT_EQ(Editor->Recovery->Folder(), behind) << "the restored copy is this editor's now";
    Editor->Recovery->Remove();
}

// Copies that cannot be read are listed in one window however many there are,
// and left in place; a link under the recovery folder is no copy and is not
// followed: nothing is made, written or removed where it points.
TEST_F(TrackCommands, CopiesThatCannotBeReadAreListedInOneWindowAndLinksAreNotFollowed) {
    // Thirty empty folders each lack recovery.txt, so each gives a "no such file" note.
    std::vector<std::string> broken;
    for (int i = 0; i < 30; ++i) {
        broken.push_back(RecoveryRoot() + "/empty-" + std::to_string(100 + i));
        fs::create_directories(broken.back());
    }
    const std::string noTime = RecoveryRoot() + "/no-time";
    fs::create_directories(noTime);
    std::ofstream(noTime + "/recovery.txt") << "folder:/nowhere\r\n";
    const std::string longLine = RecoveryRoot() + "/long-line";
    fs::create_directories(longLine);
    // The folder line is 7 + 60000 = 60007 characters, above the 4096 allowed per line.
    std::ofstream(longLine + "/recovery.txt") << "folder:" << std::string(60000, 'x') << "\r\nsaved:1\r\n";
    const std::string huge = RecoveryRoot() + "/huge";
    fs::create_directories(huge);
    // The folder line here is 1 << 20 characters, so the file is over the 64 KB a recovery file
    // may have.
    std::ofstream(huge + "/recovery.txt") << "saved:1\r\nfolder:" << std::string(1 << 20, 'x') << "\r\n";
    // A link to a folder outside, which holds what would pass for a copy.
    const std::string elsewhere = Temp / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/recovery.txt") << "folder:\r\nsaved:1700000000\r\n";
    fs::create_directory_symlink(elsewhere, RecoveryRoot() + "/linked");

    // 33 notes are 30 empty folders plus noTime, longLine and huge; the link adds none, and the
    // folder it points at still holds only its one file.
    Dialogs->Accept();
    Editor->OfferRecovery();
    EXPECT_TRUE(Dialogs->Texts.empty()) << "no box of its own for any copy";
    ASSERT_EQ(Dialogs->Notes.size(), 33u);
    EXPECT_EQ(Dialogs->Notes[0].toStdString(), broken[0] + "/recovery.txt: no such file");
    const auto listed = [&](const std::string& text) {
        return std::find(Dialogs->Notes.begin(), Dialogs->Notes.end(), QString::fromStdString(text)) !=
               Dialogs->Notes.end();
    };
    EXPECT_TRUE(listed(noTime + "/recovery.txt holds no time of saving"));
    EXPECT_TRUE(
        listed(longLine + "/recovery.txt has a line of 60007 characters, more than the 4096 allowed"));
    EXPECT_TRUE(listed(huge + "/recovery.txt: it is 1.0 MB, more than the 64 KB such a file may have"));
    for (const std::string& folder : broken) EXPECT_TRUE(fs::exists(folder)) << "left where it is";
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1)
        << "nothing made where the link points";
    // No copy was restored, so the document is still the untitled one.
    EXPECT_EQ(Editor->Document.TrackName(), "untitled");
}

TEST_F(TrackCommands, DriveStartsTheGameOnTheTrackAsEdited) {
    const std::string folder = CopyOfTest2();
    ASSERT_TRUE(Editor->OpenTrack(QString::fromStdString(folder)));
    RaiseGround();
    const std::string shot = Temp / "drive.png";
    // The extra arguments make the game run headless for three frames and write a screenshot, so
    // the test can wait for it to end.
    Editor->Launcher->ExtraArguments = {QStringLiteral("--headless"), QStringLiteral("--frames"),
                                        QStringLiteral("3"), QStringLiteral("--screenshot"),
                                        QString::fromStdString(shot)};
    // Finished carries the exit code and the drive's folder; the folder is gone once the game
    // ends, and the document stays modified.
    QSignalSpy finished(Editor->Launcher.get(), &TDriveLauncher::Finished);
    Form1->DriveAction->trigger();
    EXPECT_EQ(Editor->Launcher->Running(), 1);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_FALSE(fs::exists(finished[0][1].toString().toStdString()))
        << "the drive's folder goes with the game";
    EXPECT_TRUE(Editor->Document.Modified()) << "driving saves nothing into the track's folder";
}

TEST_F(TrackCommands, AGameThatCannotStartOrFailsGivesAMessage) {
    // A program path with no file behind it gives the "is not there" message at once, with no
    // process started.
    Editor->Launcher->Program = QString::fromStdString(Temp / "no-game");
    Dialogs->ClickOk();
    Form1->DriveAction->trigger();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0].toStdString(),
              "Cannot start the game: " + (Temp / "no-game") + " is not there.");

    // The real game with an unknown option ends with an error; the message gives the exit code and
    // the arguments used.
    Editor->Launcher->Program = QString::fromStdString(std::string(CINDERPIKE_BIN_DIR) + "/cinderpike");
    Editor->Launcher->ExtraArguments = {QStringLiteral("--no-such-option")};
    QSignalSpy finished(Editor->Launcher.get(), &TDriveLauncher::Finished);
    Dialogs->ClickOk();
    Form1->DriveAction->trigger();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(Dialogs->Texts.size(), 2u);
    EXPECT_TRUE(Dialogs->Texts[1].startsWith("The game ended with exit code"))
        << Dialogs->Texts[1].toStdString();
    EXPECT_TRUE(Dialogs->Texts[1].contains("--no-such-option")) << Dialogs->Texts[1].toStdString();
}

} // namespace
