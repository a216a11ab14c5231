// tracksave: how the editor's windows save a track file: the whole text put in
// place at once, then, for the four files of fixed name, the file opened in
// the user's text editor. Plain C++, no Qt.
#pragma once

#include "platform/os/files.h"

#include <string>
#include <vector>

// Writes text to path (relative paths from the current folder) so that a failed
// save leaves any old file as it was; false with a message naming the file
// when it cannot. After a good save with openInEditor the file is opened in the
// text editor ($VISUAL, $EDITOR or xdg-open); a failure there is not reported.
bool SaveTrackFile(const std::string& path, const std::string& text, bool openInEditor, std::string& error);
// The same for files that belong together (the control layer's vertices.txt
// and lines.txt): every new content is written before any file is replaced,
// so a failure leaves the whole set as it was. Each file is opened in the text
// editor after a good save with openInEditor.
bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, bool openInEditor, std::string& error);
