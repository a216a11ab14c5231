// Reading whole files within a size limit, and writing files so that a save
// never loses what it replaces.
//
// A read looks at what the path names before opening it, so a named pipe, a
// device or a loop of symbolic links is reported as such (opening a pipe
// would wait for a writer forever), and refuses a file larger than the
// caller's limit before allocating anything.
//
// A save writes each new content to a temporary file beside its target,
// flushes it to the disk, and only then renames it over the target and
// flushes the folder, so after a crash or a full disk the target holds either
// its old or its new content, never a part. A set of files (a pair that only
// makes sense together) has every temporary written before the first rename,
// so a failure while writing leaves all of them as they were.
//
// The target is the file a path finally names: a symbolic link is written
// through, to the file it points at, and stays a link. A replaced file keeps
// its permission bits (and its owner and group where this process may set
// them); a new file gets the usual mode (0666 less the umask). Hard links to
// a replaced file keep the old content: a rename cannot update them.
//
// Paths are resolved the Windows way (os::ResolvePath). Callers: the engine's
// text files (engine/core/textfile) and through them the editor's saves; the
// image and mesh loaders; the game's input script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Reads the whole file path names into bytes. False, with bytes untouched and
// a reason in words ("no such file", "it is a folder", "it is a named pipe
// (FIFO)", "it is 3.2 GB, more than the 64 MB such a file may have", ...)
// when it is not a regular file, is larger than maxBytes, or cannot be read.
// notAFile, when given, is set when the path names no regular file at all.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& reason,
                   bool* notAFile = nullptr);

// A byte count for messages: "812 bytes", "40.5 KB", "64 MB", "3.2 GB".
std::string FormatByteCount(uint64_t bytes);

struct FileToWrite {
    std::string Path;
    std::string_view Bytes; // owned by the caller until the write returns
};

// Writes every file of the set, or, when one cannot be written, none of them:
// false with a reason naming the file. Only a rename failing after the first
// one succeeded (which a full disk cannot cause) leaves part of the set
// replaced; the reason then says which files were. A folder that cannot be
// flushed after the renames is a failure too: the new files may not survive
// a crash.
bool WriteFilesAtomically(const std::vector<FileToWrite>& files, std::string& error);
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// Pieces of the writer for writers that keep sets of files whole across a
// crash by a journal of their own (the editor's track save). The same rules
// as above: paths resolved the Windows way, symbolic links written through.

// The file path finally names for writing once its folders are resolved and
// symbolic links followed (it may not exist yet); false on a loop.
bool FinalWritePath(const std::string& path, std::string& target, std::string& error);
// Writes bytes to a new temporary file beside target, named
// ".NAME.XXXXXXXX.tmp" (NAME target's file name, X hexadecimal digits), with
// the mode (and, where allowed, the owner) of the file it will replace, and
// flushes it to the disk. False with a reason; nothing is left behind then.
bool WriteTemporaryFile(const std::string& target, std::string_view bytes, std::string& temporary,
                        std::string& error);
// Renames from over to; false with a reason naming both.
bool RenameFile(const std::string& from, const std::string& to, std::string& error);
// Flushes folder's entries (a rename, a removal) to the disk; false with a
// reason. A file system that cannot flush a folder (EINVAL) counts as done.
bool SyncFolder(const std::string& folder, std::string& error);

// The steps of a save that a failing disk or a crash can interrupt, for tests
// of what each interruption leaves: a hook, when set, is called before each
// write, flush of a file, rename and flush of a folder the writers here make,
// and a non-zero result makes that step fail with it as errno. Null (the
// default) removes it.
enum class FileStep { Write, SyncFile, Rename, SyncFolder };
using FileStepHook = int (*)(FileStep step);
void SetFileStepHookForTesting(FileStepHook hook);

// What stands at a path that is not a regular file, in words for a message
// ("it is a folder", "it is a named pipe (FIFO)", "a loop of symbolic links",
// ...); "" for a regular file.
std::string DescribeNonRegularFile(const std::string& path);

} // namespace os
