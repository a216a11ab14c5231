// trackedit: the editor program: its six windows, created in the order
// TForm1, TForm2, TForm4, TForm5, TForm6, TForm7 and shown together. The tool
// panel TForm1 is the main window; closing it ends the message loop. The
// engine's shared objects (ControlLayer, LightList, MeshManager, MeshObjects)
// are the engine's process-wide instances and live as long as the program.
#pragma once

#include "editor/editorforms.h"

#include <QApplication>

#include <memory>

// The editor's application: a failure that escapes an event handler shows its
// message in the error box and the program goes on, as in the form library the
// editor was designed on.
class TEditorApplication : public QApplication {
public:
    TEditorApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TTrackEditor {
public:
    // Sets the OpenGL format every viewport asks for (3.3 core); call before
    // the QApplication is made.
    static void PrepareSurfaceFormat();

    // Creates the windows, hidden. Throws ED3D8Error when the graphics device
    // wrapper cannot be made. If the viewport's device then fails to open,
    // the error is shown and the message loop ends with exit code 1.
    TTrackEditor();
    ~TTrackEditor();
    TTrackEditor(const TTrackEditor&) = delete;
    TTrackEditor& operator=(const TTrackEditor&) = delete;

    // Shows all six windows.
    void Show();

    TEditorForms Forms;

private:
    // Declared in creation order, so destroyed in reverse: the viewport, which
    // owns the device, goes after the windows whose content uses it.
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TForm5> Form5;
    std::unique_ptr<TForm6> Form6;
    std::unique_ptr<TForm7> Form7;
};
