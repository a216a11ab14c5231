// The track editor's entry: its command line (--help, --version, a track
// folder), the check for a display, the OpenGL format, the application, the
// six windows, the track named on the command line, the message loop.
#include "editor/ui/dialogs.h"
#include "editor/ui/trackedit.h"
#include "engine/core/commandline.h"
#include "engine/core/dx8gfx.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const Usage = "Usage: trackedit [--help | --version] [TRACK_FOLDER]\n"
                          "\n"
                          "The Cinderpike track editor: six windows around a top-down view of a track.\n"
                          "TRACK_FOLDER (or Track > Open Track, Ctrl+O) opens the five files of a track\n"
                          "folder; Track > Save Track (Ctrl+S) writes them back, Drive (F5) plays it.\n"
                          "\n"
                          "  --help     show this text\n"
                          "  --version  show the version\n"
                          "\n"
                          "Exit codes: 0 after closing the tool panel, 1 when there is no display or no\n"
                          "OpenGL 3.3, 2 for a usage error.\n";

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

int main(int argc, char** argv) {
    bool haveFolder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (AnswerStandardOption(word, "trackedit", Usage)) return 0;
        if (!LooksLikeOption(word) && !haveFolder) {
            haveFolder = true; // the track folder, opened once the windows are up
            continue;
        }
        std::fputs(UsageErrorText("trackedit", LooksLikeOption(word) ? "unknown option " + word
                                                                     : "unexpected argument " + word)
                       .c_str(),
                   stderr);
        return 2;
    }
    // Qt ends the process when it finds no display; say why instead.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fputs("trackedit: no X11 or Wayland display found (DISPLAY and WAYLAND_DISPLAY are not set); "
                   "the editor needs a desktop\n",
                   stderr);
        return 1;
    }

    TTrackEditor::PrepareSurfaceFormat();
    TEditorApplication application(argc, argv);
    try {
        TTrackEditor editor;
        editor.Show();
        editor.Start(QCoreApplication::arguments());
        return QApplication::exec();
    } catch (const ED3D8Error& e) {
        ShowErrorBox(nullptr, QString::fromStdString(e.Message));
        return 1;
    }
}
