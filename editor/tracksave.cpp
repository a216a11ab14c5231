/*
 * Writes track files as one atomic set, with a single file wrapped as a set of one, and opens them
 * only after the write succeeds.
 */
#include "editor/tracksave.h"

#include "platform/os/os.h"

bool SaveTrackFile(const std::string& path, const std::string& text, bool openInEditor, std::string& error) {
    return SaveTrackFiles({os::FileToWrite{path, text}}, openInEditor, error);
}

bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, bool openInEditor, std::string& error) {
    std::string reason;
    if (!os::WriteFilesAtomically(files, reason)) {
        std::string names;
        // For the control pair this gives: Cannot save "vertices.txt", "lines.txt": followed by
        // the reason.
        for (const os::FileToWrite& file : files) names += (names.empty() ? "\"" : ", \"") + file.Path + "\"";
        error = "Cannot save " + names + ": " + reason;
        return false;
    }
    if (openInEditor)
        for (const os::FileToWrite& file : files) os::OpenInTextEditor(file.Path);
    return true;
}
