// Saving a track folder as one set: whatever step of a save fails, and at
// whatever step the saving program is killed, the folder holds the whole old
// or the whole new track once it is next opened, and no temporary is left.
// The steps are failed through the writer's test hook (os::FileStepHook), and
// killed in a child process that the hook ends with SIGKILL.
#include "editor/core/recovery.h"
#include "editor/core/trackdocument.h"
#include "editor/core/tracksave.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "platform/os/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

const char* const TrackFiles[] = {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt", "lights.txt"};

// The hook's plan: count every step, fail the Nth of one kind, or kill the
// process at the Nth step of any kind.
struct THookPlan {
    enum { Count, Fail, Kill } Mode = Count;
    os::FileStep Kind = os::FileStep::Write;
    int At = 0;
    std::array<int, 4> Seen{};
    int Total = 0;
};
THookPlan Plan;

int Hook(os::FileStep step) {
    const int kind = static_cast<int>(step);
    ++Plan.Seen[kind];
    ++Plan.Total;
    if (Plan.Mode == THookPlan::Fail && step == Plan.Kind && Plan.Seen[kind] == Plan.At) return EIO;
    if (Plan.Mode == THookPlan::Kill && Plan.Total == Plan.At) ::raise(SIGKILL);
    return 0;
}

class HookScope {
public:
    explicit HookScope(THookPlan plan) {
        Plan = plan;
        os::SetFileStepHookForTesting(Hook);
    }
    ~HookScope() { os::SetFileStepHookForTesting(nullptr); }
};

class TrackSave : public ::testing::Test {
protected:
    void SetUp() override {
        Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string();
        fs::copy(fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2", Folder, fs::copy_options::recursive);
        for (const char* name : TrackFiles) Old[name] = ReadFile(Folder + "/" + name);
        // The new track differs from the old in every file.
        Open();
        Document.Terrain().TileSizeX += 1;
        Document.Control.Lines->AddLine(Document.Control.Vertices->Vertex(0),
                                        Document.Control.Vertices->AddVertex(1, 2));
        Document.Objects.Objects(0)->Position.X += 5;
        Document.Lights.Light(0)->X += 5;
        NewFiles = Document.FormatTrack(Folder);
        for (const TTrackFile& file : NewFiles) New[file.Name] = file.Text;
        for (const char* name : TrackFiles) ASSERT_NE(New[name], Old[name]) << name;
    }

    // Opens the folder as the editor does; the open must finish what a save left.
    void Open() {
        TTrackReport report;
        std::string error;
        ASSERT_TRUE(Document.Open(Folder, report, error)) << error;
        EXPECT_TRUE(report.Notes.empty()) << report.Notes[0];
    }

    // Puts the old track back and removes everything a save left.
    void Reset() {
        for (const auto& entry : fs::directory_iterator(Folder))
            if (entry.path().filename().string()[0] == '.') fs::remove(entry.path());
        for (const auto& [name, text] : Old) Dir.Write("track/" + name, text);
    }

    bool Save(std::string& error) { return WriteTrackFiles(Folder, NewFiles, error); }

    // "old" or "new" when the five files are all of one track, else which are which.
    std::string WhichTrack() {
        std::string old, made;
        for (const char* name : TrackFiles) {
            const std::string text = ReadFile(Folder + "/" + name);
            if (text == Old[name])
                old += std::string(" ") + name;
            else if (text == New[name])
                made += std::string(" ") + name;
            else
                return std::string("neither: ") + name;
        }
        if (made.empty()) return "old";
        if (old.empty()) return "new";
        return "old" + old + ", new" + made;
    }

    // Files of the folder that are neither the track's nor its textures.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(Folder))
            if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().filename().string());
        return found;
    }

    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Dir;
    const std::string Folder = Dir / "track";
    TTrackDocument Document;
    std::map<std::string, std::string> Old, New;
    std::vector<TTrackFile> NewFiles;
};

TEST_F(TrackSave, EveryFailingStepLeavesTheOldTrackOrOneThatTheNextOpenFinishes) {
    std::string error;
    THookPlan counted;
    {
        const HookScope hook({});
        ASSERT_TRUE(Save(error)) << error;
        counted = Plan;
    }
    EXPECT_EQ(WhichTrack(), "new");
    EXPECT_TRUE(Leftovers().empty());
    // A write, a flush and a rename for each file (test2's six, its race too)
    // and the journal, and three flushes of the folder.
    const int written = static_cast<int>(NewFiles.size()) + 1;
    ASSERT_EQ(written, 7);
    EXPECT_GE(counted.Seen[int(os::FileStep::Write)], written);
    EXPECT_EQ(counted.Seen[int(os::FileStep::SyncFile)], written);
    EXPECT_EQ(counted.Seen[int(os::FileStep::Rename)], written);
    EXPECT_EQ(counted.Seen[int(os::FileStep::SyncFolder)], 3);

    std::map<std::string, int> outcomes;
    for (const os::FileStep kind :
         {os::FileStep::Write, os::FileStep::SyncFile, os::FileStep::Rename, os::FileStep::SyncFolder})
        for (int at = 1; at <= counted.Seen[int(kind)]; ++at) {
            SCOPED_TRACE("step " + std::to_string(int(kind)) + " number " + std::to_string(at) + " fails");
            Reset();
            {
                const HookScope hook({.Mode = THookPlan::Fail, .Kind = kind, .At = at});
                EXPECT_FALSE(Save(error)) << "a failed step is an error";
            }
            EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
            if (kind == os::FileStep::SyncFolder) {
                EXPECT_NE(error.find("cannot flush the folder"), std::string::npos) << error;
            }
            // Without a journal the folder already holds a whole track, which stays.
            const bool journal = fs::exists(fs::symlink_status(Folder + "/" + SaveJournalName));
            const std::string before = WhichTrack();
            std::string finishError;
            ASSERT_TRUE(FinishInterruptedSave(Folder, TLinks::WriteThrough, finishError)) << finishError;
            const std::string after = WhichTrack();
            EXPECT_TRUE(after == "old" || after == "new") << after;
            if (!journal) {
                EXPECT_EQ(before, after);
            }
            EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
            ++outcomes[after];
        }
    // Failures before the journal keep the old track, those after it give the new one.
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new"], 0);
}

TEST_F(TrackSave, AProgramKilledAtAnyStepLeavesAWholeTrackForTheNextOpen) {
    std::string error;
    int steps = 0;
    {
        const HookScope hook({});
        ASSERT_TRUE(Save(error)) << error;
        steps = Plan.Total;
    }
    std::map<std::string, int> outcomes;
    for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE("killed at step " + std::to_string(at));
        Reset();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const HookScope hook({.Mode = THookPlan::Kill, .At = at});
            std::string childError;
            Save(childError);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
        Open();
        const std::string track = WhichTrack();
        EXPECT_TRUE(track == "old" || track == "new") << track;
        EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
        ++outcomes[track];
        EXPECT_EQ(Document.FormatTrack(Folder)[3].Text,
                  track == "new" ? New["objects.txt"] : Old["objects.txt"])
            << "the document holds what the folder holds";
    }
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new"], 0);
}

// A journal this editor did not write (damaged, naming paths outside the
// folder, or a link) finishes nothing: it is removed and nothing else changes.
TEST_F(TrackSave, AJournalThatIsNotOneIsRemovedAndFollowsNowhere) {
    const std::string outside = Dir.Write("outside.txt", "keep me");
    Dir.Write(".outside.txt.0badf00d.tmp", "not me either");
    const std::string journal = Folder + "/" + SaveJournalName;
    const std::vector<std::string> journals = {
        "trackedit save journal 1\n0badf00d ../outside.txt\nend\n",
        "trackedit save journal 1\n0badf00d /tmp/outside.txt\nend\n",
        "trackedit save journal 1\n0badf00d objects.txt\n", // no end
        std::string(20000, 'x'),
        "",
    };
    for (const std::string& text : journals) {
        Dir.Write("track/" + std::string(SaveJournalName), text);
        std::string error;
        EXPECT_TRUE(FinishInterruptedSave(Folder, TLinks::WriteThrough, error)) << error;
        EXPECT_FALSE(fs::exists(journal)) << text.substr(0, 60);
    }
    fs::create_symlink(outside, journal);
    std::string error;
    EXPECT_TRUE(FinishInterruptedSave(Folder, TLinks::WriteThrough, error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    EXPECT_EQ(ReadFile(outside), "keep me");
    EXPECT_TRUE(fs::exists(Dir / ".outside.txt.0badf00d.tmp"));
    EXPECT_EQ(WhichTrack(), "old");
}

// The recovery copy replaces links in its folder instead of writing through
// them, so a copy adopted from a folder someone laid out writes nothing
// outside it.
TEST_F(TrackSave, TheRecoveryCopyReplacesLinksInsteadOfWritingThroughThem) {
    const std::string outside = Dir.Write("outside.txt", "keep me");
    const std::string copy = Dir / "recovery/session";
    fs::create_directories(copy);
    fs::create_symlink(outside, copy + "/objects.txt");
    fs::create_symlink(outside, copy + "/recovery.txt");
    std::string error;
    ASSERT_TRUE(WriteRecovery(Document, copy, 1700000000, error)) << error;
    EXPECT_EQ(ReadFile(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(copy + "/objects.txt"));
    EXPECT_EQ(ReadFile(copy + "/objects.txt"), New["objects.txt"]);
    TRecoveryInfo info;
    ASSERT_TRUE(ReadRecoveryInfo(copy, info, error)) << error;
    EXPECT_EQ(info.SavedAt, 1700000000);
}

} // namespace
