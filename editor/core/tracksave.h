// tracksave: how the editor's windows save track files: the whole text put in
// place at once, so that a failed save leaves any old file as it was, and a
// set of files (the control layer's pair, a whole track) written together, so
// that a failure leaves the whole set as it was. Plain C++, no Qt.
#pragma once

#include "platform/os/files.h"

#include <string>
#include <vector>

// Writes text to path (relative paths from the current folder) through the
// atomic writer; false with a message naming the file when it cannot.
bool SaveTrackFile(const std::string& path, const std::string& text, std::string& error);
// The same for files that belong together: every new content is written
// before any file is replaced.
bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, std::string& error);
