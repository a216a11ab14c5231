// Writing files so that a save never loses what it replaces.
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
// text files (engine/core/textfile) and through them the editor's saves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

struct FileToWrite {
    std::string Path;
    std::string_view Bytes; // owned by the caller until the write returns
};

// Writes every file of the set, or, when one cannot be written, none of them:
// false with a reason naming the file. Only a rename failing after the first
// one succeeded (which a full disk cannot cause) leaves part of the set
// replaced; the reason then says which files were.
bool WriteFilesAtomically(const std::vector<FileToWrite>& files, std::string& error);
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// What stands at a path that is not a regular file, in words for a message
// ("it is a folder", "it is a named pipe (FIFO)", "a loop of symbolic links",
// ...); "" for a regular file.
std::string DescribeNonRegularFile(const std::string& path);

} // namespace os
