// Paths as the engine and the track files write them (Windows style, "\" or
// "/" between components, any letter case), resolved on this file system.
//
// ResolvePath turns a written path into one the file system can open: both
// separators separate, and a component whose exact case does not exist
// resolves to the entry that matches it ignoring ASCII case (the exact-case
// entry wins when present, else the first in name order). Paths that name
// nothing come back with their separators converted, so opening them fails as
// it would on Windows. Names stay as written everywhere else.
#pragma once

#include <string>

namespace os {

std::string ResolvePath(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The folder of the running program, ending in "/".
std::string ProgramFolder();
// The folder that holds the programs' data tree ("data/..."), ending in "/":
// the one SetDataFolder named; else the program's own folder when data/ is
// beside it (a build tree); else the installed share folder, found from the
// program's folder as the install rules lay it out (bin/ and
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
