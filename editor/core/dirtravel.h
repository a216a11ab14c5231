// DirTravel: lists the files of a folder tree with a given extension, as the
// object window lists the .x models under data\objects.
//
// Folders are written the Windows way ("data\objects") and resolved on this
// file system (separators and letter case, see platform/os/paths.h); the names
// appended keep that form ("data\objects\trees\pine.x"). Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

// Appends to list every file under dir whose extension (from the last "." of
// its name, dot included) equals ext ignoring ASCII case: dir + name when
// fullPath, else the bare name. With recurse, sub-folders are entered, each at
// its place in the listing, and never twice (a link back up ends there).
// Entries come in name order; a folder that does not exist or cannot be read
// adds nothing.
void TravelDir(const std::string& dir, const std::string& ext, std::vector<std::string>& list, bool fullPath,
               bool recurse);
