// controlwindow: TForm5 ("Form5"), the control layer's window. It offers
// buttons to delete the selected vertex, clear, load and save the layer; the
// mouse handler of "Control" mode is the control tool's (edittools.h).
//
// Saving writes vertices.txt and lines.txt under those fixed names into the
// current folder, each opened in the desktop's text editor afterwards; loading
// asks for the two files. The layer is the document's (the engine's
// ControlLayer), and so is the selected vertex.
#pragma once

#include "editor/core/edittools.h"
#include "editor/core/ucontrolgui.h"
#include "editor/ui/editorcontext.h"

#include <QWidget>

class QPushButton;

class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(TEditorContext& context);
    ~TForm5() override;

    // Writes vertices.txt, opens it, writes lines.txt, opens it; stops at the
    // first file that cannot be written, with an error box.
    void SaveControlFiles();

    // "Delete Vertex": deletes the selected vertex and its lines (undoable).
    void Button1Click();

    TControlGUIHandler* Handler; // the control tool's
    QPushButton* Button1;        // "Delete Vertex"
    QPushButton* Button2;        // "Save"
    QPushButton* Button3;        // "Load"
    QPushButton* Button4;        // "Clear!"

private:
    void Button2Click();
    void Button3Click();
    void Button4Click();

    TEditorContext& Context;
};
