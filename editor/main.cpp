// The track editor's entry: the OpenGL format, the application, the six
// windows, the message loop.
#include "editor/dialogs.h"
#include "editor/trackedit.h"
#include "engine/core/dx8gfx.h"

int main(int argc, char** argv) {
    TTrackEditor::PrepareSurfaceFormat();
    TEditorApplication application(argc, argv);
    try {
        TTrackEditor editor;
        editor.Show();
        return QApplication::exec();
    } catch (const ED3D8Error& e) {
        ShowErrorBox(nullptr, QString::fromStdString(e.Message));
        return 1;
    }
}
