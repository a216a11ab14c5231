// Reading whole files within a limit, naming what a path is when it is not a
// regular file; saves that never lose what they replace: one file or a set
// written whole or not at all, through symbolic links, keeping the replaced
// file's mode.
#include "platform/os/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Returns the permission, setuid, setgid and sticky bits of the file a path leads to, links
// followed. A failed stat is recorded as a test failure but does not stop the test.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in the folder other than the ones given: temporaries left behind.
std::vector<std::string> Leftovers(const TempDir& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> extra;
    // Only the folder's top level is listed, which is where temporaries beside the written files
    // would appear.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
    }
    return extra;
}

// Lets writes in this process fail with "File too large" past a size, as a
// full disk would, while it lives.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        // SIGXFSZ's default action ends the process; ignored, a write past the limit fails with
        // EFBIG instead.
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Saved;
        // Only the soft limit changes, so the destructor can put the saved value back without
        // privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit holds for every write in the process, so it must be restored before later tests
    // run.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Saved{};
    void (*OldHandler)(int) = nullptr;
};

TEST(AtomicWrite, NewAndReplacedFilesHoldExactlyTheNewBytesAndNothingIsLeftOver) {
    TempDir dir;
    std::string error;
    // A NUL, a CR LF pair and 0xFF would be altered by any text-mode or C-string handling of the
    // content.
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(os::WriteFileAtomically(dir / "new.txt", bytes, error)) << error;
    EXPECT_EQ(ReadFile(dir / "new.txt"), bytes);
    // A new file should get 0666 less the umask. The lambda reads the umask by setting it to 0 and
    // putting the old value straight back, the only way umask reports it.
    EXPECT_EQ(
        ModeOf(dir / "new.txt"), 0666 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());

    dir.Write("old.txt", "a much longer old content");
    // Replacing a longer file with shorter or empty content must leave no tail of the old bytes.
    ASSERT_TRUE(os::WriteFileAtomically(dir / "old.txt", "short", error)) << error;
    EXPECT_EQ(ReadFile(dir / "old.txt"), "short");
    ASSERT_TRUE(os::WriteFileAtomically(dir / "old.txt", "", error)) << error;
    EXPECT_EQ(ReadFile(dir / "old.txt"), "");
    EXPECT_EQ(Leftovers(dir, {"new.txt", "old.txt"}), std::vector<std::string>{});
}

TEST(AtomicWrite, AReplacedFileKeepsItsMode) {
    TempDir dir;
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        const std::string path = dir.Write("lights.txt", "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(os::WriteFileAtomically(path, "new", error)) << error;
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ReadFile(path), "new");
    }
}

TEST(AtomicWrite, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    const std::string target = dir.Write("real/terrain.txt", "old");
    ::chmod(target.c_str(), 0640);
    // A relative link, an absolute one and a link to the absolute link all lead to the target.
    // After each write the link is still a link, and the target holds the new bytes with its 0640
    // mode.
    fs::create_symlink("real/terrain.txt", dir / "relative.txt");
    fs::create_symlink(target, dir / "absolute.txt");
    fs::create_symlink("absolute.txt", dir / "chain.txt");
    std::string error;
    for (const char* link : {"relative.txt", "absolute.txt", "chain.txt"}) {
        SCOPED_TRACE(link);
        const std::string content = std::string("through ") + link;
        ASSERT_TRUE(os::WriteFileAtomically(dir / link, content, error)) << error;
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_EQ(ModeOf(target), 0640u);
    }
    // A link to a file not made yet makes that file.
    fs::create_symlink("real/lines.txt", dir / "dangling.txt");
    // The dangling link's target is relative to the link's folder, so the write makes
    // dir/real/lines.txt.
    ASSERT_TRUE(os::WriteFileAtomically(dir / "dangling.txt", "made", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(ReadFile(dir / "real/lines.txt"), "made");
}

TEST(AtomicWrite, WhatIsNotARegularFileIsNotReplaced) {
    TempDir dir;
    fs::create_directory(dir / "folder.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
    fs::create_symlink("loop2.txt", dir / "loop1.txt");
    fs::create_symlink("loop1.txt", dir / "loop2.txt");
    struct Case {
        const char* Name;
        const char* Reason;
    };
    // Each refusal must name the path and the reason; with a missing parent folder, the reason is
    // the system's own text for that error.
    for (const Case& c : {Case{"folder.txt", "it is a folder"}, Case{"pipe.txt", "it is a named pipe (FIFO)"},
                          Case{"loop1.txt", "a loop of symbolic links"},
                          Case{"missing/file.txt", "No such file or directory"}}) {
        SCOPED_TRACE(c.Name);
        std::string error;
        EXPECT_FALSE(os::WriteFileAtomically(dir / c.Name, "x", error));
        EXPECT_NE(error.find(c.Name), std::string::npos) << error;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
    // The refused folder and pipe stay as they were, with no temporary beside them.
    EXPECT_TRUE(fs::is_directory(dir / "folder.txt"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.txt"));
    EXPECT_EQ(Leftovers(dir, {"folder.txt", "pipe.txt", "loop1.txt", "loop2.txt"}),
              std::vector<std::string>{});
}

TEST(AtomicWrite, ASetIsReplacedOnlyWhenEveryFileOfItIsWritten) {
    TempDir dir;
    dir.Write("vertices.txt", "old vertices");
    dir.Write("lines.txt", "old lines");
    const std::string bigLines(64 * 1024, '1');
    std::string error;
    {
        // The disk fills while the second file is written.
        const TFileSizeLimit limit(4096);
        EXPECT_FALSE(os::WriteFilesAtomically(
            {{dir / "vertices.txt", "new vertices"}, {dir / "lines.txt", bigLines}}, error));
    }
    EXPECT_NE(error.find("lines.txt"), std::string::npos) << error;
    // Neither file changed and no temporary stays: the first member's new bytes never replaced its
    // file.
    EXPECT_EQ(ReadFile(dir / "vertices.txt"), "old vertices");
    EXPECT_EQ(ReadFile(dir / "lines.txt"), "old lines");
    EXPECT_EQ(Leftovers(dir, {"vertices.txt", "lines.txt"}), std::vector<std::string>{});

    // A member that can never be written stops the set before anything is replaced.
    fs::create_directory(dir / "objects.txt");
    EXPECT_FALSE(os::WriteFilesAtomically({{dir / "vertices.txt", "v"}, {dir / "objects.txt", "o"}}, error));
    EXPECT_EQ(ReadFile(dir / "vertices.txt"), "old vertices");

    // Without the limit, the same set goes through and both files change.
    ASSERT_TRUE(os::WriteFilesAtomically(
        {{dir / "vertices.txt", "new vertices"}, {dir / "lines.txt", bigLines}}, error))
        << error;
    EXPECT_EQ(ReadFile(dir / "vertices.txt"), "new vertices");
    EXPECT_EQ(ReadFile(dir / "lines.txt"), bigLines);
}

// The folder is flushed after the renames so that they survive a crash; when
// it cannot be, the write is not reported done.
TEST(AtomicWrite, AFolderThatCannotBeFlushedFailsTheWrite) {
    TempDir dir;
    os::SetFileStepHookForTesting(
        [](os::FileStep step) { return step == os::FileStep::SyncFolder ? EIO : 0; });
    std::string error;
    const bool written = os::WriteFileAtomically(dir / "lights.txt", "new", error);
    // The hook is cleared before the checks, so later tests run without it.
    os::SetFileStepHookForTesting(nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "replaced " + (dir / "lights.txt") + ", but cannot flush the folder " +
                         dir.Path().string() + " to the disk: " + std::strerror(EIO) +
                         ": the new content may not survive a crash");
    // The rename has already happened, so the file holds the new content even though the write
    // reports failure.
    EXPECT_EQ(ReadFile(dir / "lights.txt"), "new");
}

TEST(AtomicWrite, WindowsSpellingsFindTheExistingFolderAndFile) {
    TempDir dir;
    dir.Write("Data/Tracks/Lights.txt", "old");
    std::string error;
    // Backslashes and another case find the existing Data/Tracks folder and Lights.txt; a new file
    // is made inside the existing folder under the name as given.
    ASSERT_TRUE(os::WriteFileAtomically(dir / "data\\tracks\\lights.txt", "new", error)) << error;
    EXPECT_EQ(ReadFile(dir / "Data/Tracks/Lights.txt"), "new");
    ASSERT_TRUE(os::WriteFileAtomically(dir / "DATA\\TRACKS\\objects.txt", "made", error)) << error;
    EXPECT_EQ(ReadFile(dir / "Data/Tracks/objects.txt"), "made");
}

TEST(FileKinds, WhatAPathNamesWhenItIsNotARegularFile) {
    TempDir dir;
    dir.Write("plain.txt", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    fs::create_symlink("gone.txt", dir / "dangling");
    fs::create_symlink("plain.txt", dir / "link");
    struct Case {
        std::string Path;
        const char* Description;
    };
    // An empty description means a regular file, through a link as well. A path that treats a
    // regular file as a folder counts as no such file.
    const Case cases[] = {
        {dir / "plain.txt", ""},
        {dir / "link", ""},
        {dir / "folder", "it is a folder"},
        {dir / "pipe", "it is a named pipe (FIFO)"},
        {"/dev/null", "it is a character device"},
        {dir / "loop1", "a loop of symbolic links"},
        {dir / "dangling", "a symbolic link to a missing file"},
        {dir / "missing.txt", "no such file"},
        {dir / "plain.txt/below", "no such file"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::DescribeNonRegularFile(c.Path), c.Description) << c.Path;
}

TEST(ReadWholeFile, ReadsRegularFilesAndNamesEverythingElse) {
    TempDir dir;
    const std::string bytes("x\0y\r\n", 5);
    dir.Write("Plain.txt", bytes);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    struct Case {
        std::string Path;
        const char* Reason; // "" when the read succeeds
    };
    const Case cases[] = {
        {dir / "Plain.txt", ""},
        {dir / "PLAIN.TXT", ""}, // Windows spelling
        {dir / "folder", "it is a folder"},
        {dir / "pipe", "it is a named pipe (FIFO)"}, // and the read does not wait for a writer
        {"/dev/zero", "it is a character device"},
        {dir / "loop1", "a loop of symbolic links"},
        {dir / "missing.txt", "no such file"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        // content starts as "kept" and must stay so after a failed read; an empty Reason marks a
        // case that must succeed.
        std::string content = "kept", reason;
        const bool read = os::ReadWholeFile(c.Path, 1024, content, reason);
        EXPECT_EQ(read, *c.Reason == 0) << reason;
        EXPECT_EQ(content, read ? bytes : "kept");
        if (!read) {
            EXPECT_EQ(reason, c.Reason);
        }
    }
}

TEST(ReadWholeFile, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    TempDir dir;
    dir.Write("exact.txt", std::string(100, 'a'));
    std::string content, reason;
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
    EXPECT_TRUE(os::ReadWholeFile(dir / "exact.txt", 100, content, reason)) << reason;
    EXPECT_EQ(content.size(), 100u);
    EXPECT_FALSE(os::ReadWholeFile(dir / "exact.txt", 99, content, reason));
    EXPECT_EQ(reason, "it is 100 bytes, more than the 99 bytes such a file may have");

    // A sparse terabyte: refused by its size alone, at once.
    { std::ofstream make(dir / "huge.bmp", std::ios::binary); }
    // resize_file makes a sparse file that reports 1 TiB without using that space, so the refusal
    // must come from the size alone, before any read.
    fs::resize_file(dir / "huge.bmp", uint64_t(1) << 40);
    EXPECT_FALSE(os::ReadWholeFile(dir / "huge.bmp", uint64_t(64) << 20, content, reason));
    EXPECT_EQ(reason, "it is 1 TB, more than the 64 MB such a file may have");
    // content still holds the 100 bytes of the earlier successful read, untouched by the refusal.
    EXPECT_EQ(content.size(), 100u);
}

TEST(ReadWholeFile, ByteCountsReadAsPeopleWriteThem) {
    // Units step by 1024 with at most one decimal, dropped when zero: 1536 is 1.5 KB, 128 << 20 is
    // 128 MB, and 3435973837 / 2^30 is about 3.2 GB. One byte is singular.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"},         {1, "1 byte"},
        {1023, "1023 bytes"},   {1024, "1 KB"},
        {1536, "1.5 KB"},       {uint64_t(128) << 20, "128 MB"},
        {3435973837, "3.2 GB"}, {uint64_t(1) << 40, "1 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(os::FormatByteCount(bytes), text) << bytes;
}

} // namespace
