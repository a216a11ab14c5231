#include "editor/core/tracksave.h"

bool SaveTrackFile(const std::string& path, const std::string& text, std::string& error) {
    return SaveTrackFiles({os::FileToWrite{path, text}}, error);
}

bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, std::string& error) {
    std::string reason;
    if (!os::WriteFilesAtomically(files, reason)) {
        std::string names;
        for (const os::FileToWrite& file : files) names += (names.empty() ? "\"" : ", \"") + file.Path + "\"";
        error = "Cannot save " + names + ": " + reason;
        return false;
    }
    return true;
}
