// Paths as the engine and the track files write them (Windows style, "\" or
// "/" between components, any letter case), resolved on this file system.
//
// ResolvePath turns a written path into one the file system can open: both
// separators separate, and a component whose exact case does not exist
// resolves to the entry that matches it ignoring ASCII case (the exact-case
// entry wins when present, else the first in name order). Paths that name
// nothing come back with their separators converted, so opening them fails as
// it would on Windows. Names stay as written everywhere else. Resolving costs
// time linear in the path's length: each component is looked up once, in the
// folder found for the one before it, and a folder is listed only when a
// component's exact case is missing there (once per folder while a
// TFolderListings scope is open). Paths longer than MaxPathBytes, which the
// file system cannot open, are not looked up.
//
// Names read from files (a tile's texture, a model's material texture, a mesh
// in objects.txt) go through NameInFolder, the one place that decides what
// such a name may open: it cleans the name and keeps it inside its folder.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace os {

// The longest path the file system opens (Linux's PATH_MAX), and so the
// longest name a file may give.
constexpr size_t MaxPathBytes = 4096;

std::string ResolvePath(const std::string& path);

// While one is alive, ResolvePath lists each folder it needs to match
// letter case in at most once and keeps the listing, so a load that asks for
// thousands of names in one folder reads that folder once. A reader opens one
// around its load; scopes nest (the outermost one keeps the listings). The
// listings are not refreshed: nothing should create files in the folders
// while one is open.
class TFolderListings {
public:
    TFolderListings();
    ~TFolderListings();
    TFolderListings(const TFolderListings&) = delete;
    TFolderListings& operator=(const TFolderListings&) = delete;
    struct Store;

private:
    std::unique_ptr<Store> Own; // empty in a nested scope
};

// A name read from a file, looked for inside folder.
struct TFolderName {
    // The folder joined with the name as cleaned: what the caches and the
    // loaders are given ("" when the name is refused).
    std::string Path;
    // Why the name may not be opened, a clause for a message ("it is an
    // absolute name"); "" when it may.
    std::string Refused;
    // What cleaning changed that the writer of the file should hear of ("the
    // name ends at a control character (0x00) after 7 bytes"); "" when nothing.
    std::string Cleaned;
};

// While one is alive, names read from files may also lead into folder and
// below it, wherever they are read: the editor reads its recovery copy of a
// track, whose texture names lead back into the track it copies, inside one.
// Scopes nest; "" allows nothing more.
class TNamesMayLeadInto {
public:
    explicit TNamesMayLeadInto(const std::string& folder);
    ~TNamesMayLeadInto();
    TNamesMayLeadInto(const TNamesMayLeadInto&) = delete;
    TNamesMayLeadInto& operator=(const TNamesMayLeadInto&) = delete;

private:
    std::string Folder; // absolute, as resolved with links followed
    TNamesMayLeadInto* Outer;
    friend TFolderName NameInFolder(const std::string& folder, std::string_view name);
};

// The name is cut at its first control character (a name in a track file
// ends there, as a C string would); "." and empty components go, both
// separators become "/", and "a/.." folds away, so every spelling of one file
// gives one Path (and one cache entry). Refused: a name (after cutting) longer
// than MaxPathBytes, an absolute name (a leading separator or drive), a ".."
// that climbs out of the folder, and a name whose file, links followed, lies
// outside the folder or is not a regular file (a name leading into the folder
// of a TNamesMayLeadInto is not refused for leaving its own; its Path is then
// absolute). A name that names no file is not refused (its load fails and
// says so); nor is an empty name, whose Path is the folder itself.
TFolderName NameInFolder(const std::string& folder, std::string_view name);
// name up to its first control character: the part of it NameInFolder reads,
// and what a reader keeps of a refused name, so that it writes back as read.
std::string_view NameBeforeControl(std::string_view name);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The folder of the running program, ending in "/".
std::string ProgramFolder();
// The game's program, for a program that starts it: the one beside this
// program when there is one (a build tree), else the installed one, which
// sits in the games folder beside the install's bin folder.
std::string GameProgram();
// The folder that holds the programs' data tree ("data/..."), ending in "/":
// the one SetDataFolder named; else the program's own folder when data/ is
// beside it (a build tree); else the installed share folder, found from the
// program's folder as the install rules lay it out (bin/ or games/, and
// share/cinderpike/ under one prefix); else the program's own folder.
std::string DataFolder();
// Overrides DataFolder for the rest of the run ("" restores the search); a
// relative folder is taken from the current folder at the call.
void SetDataFolder(const std::string& folder);
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& path);
bool IsAbsolutePath(const std::string& path);
bool IsPathSeparator(char c);
// The path made absolute against the current folder (separators as written).
std::string ExpandFileName(const std::string& path);
// Everything up to and including the last separator ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// Everything after the last separator.
std::string ExtractFileName(const std::string& path);
// From the last "." of the file name on, dot included; "" when there is none.
std::string ExtractFileExt(const std::string& path);
// folder + a separator when folder does not end in one + name.
std::string JoinPath(const std::string& folder, const std::string& name);
// True when a name meant to lie inside a folder leaves it: a ".." step (with
// either separator) climbs above where the name starts. "a/../b" stays inside.
bool ClimbsOutOfFolder(const std::string& name);
// Path of target relative to the folder base, with ".." steps as needed; the
// target unchanged when the two share no root.
std::string RelativePath(const std::string& base, const std::string& target);

} // namespace os
