#include "editor/tracksave.h"

#include "engine/core/textfile.h"
#include "platform/os/os.h"

bool SaveTrackFile(const std::string& path, const std::string& text, bool openInEditor, std::string& error) {
    std::string reason;
    if (!WriteTextFileAtomically(path, text, reason)) {
        error = "Cannot save \"" + path + "\": " + reason;
        return false;
    }
    if (openInEditor) os::OpenInTextEditor(path);
    return true;
}
