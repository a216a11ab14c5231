// objectswindow: TForm4 ("Form4"), object placement. It lists the .x models
// under data\objects of the current folder (or, when the current folder has
// none, of the program's folder, where loading objects.txt takes them from),
// places a new object when one is double-clicked, lists the placed objects to
// choose the current one, and saves, loads and clears objects.txt. In
// "Meshes" mode the viewport moves and turns the current object through the
// object tool (edittools.h), which EditObject forwards to.
//
// Placed objects live in the document's list (the engine's MeshObjects);
// the current object is the document's, an index cleared whenever the list is
// cleared or loaded. The lists' items carry indices and paths, never engine
// pointers. Positions are ground-plane world units; rotations (yaw, pitch,
// roll) radians.
#pragma once

#include "editor/core/edittools.h"
#include "editor/core/shiftstate.h"
#include "editor/core/trackdocument.h"
#include "editor/ui/editorcontext.h"
#include "engine/core/kvvector3d.h"

#include <QWidget>

#include <string>

class QFrame;
class QListWidget;
class QPushButton;
class QTreeWidget;
class TMeshObject;

class TForm4 : public QWidget, private TDocumentListener {
    Q_OBJECT
public:
    explicit TForm4(TEditorContext& context);
    ~TForm4() override;

    // A mouse move of the viewport in "Meshes" mode, x in client pixels: the
    // object tool's move (with Left, moves the current object to g, or with
    // Shift sets its roll to x / 50 radians, yaw and pitch 0).
    void EditObject(TShiftState shift, int x, const TVector3D& g);
    // Rebuilds the list of placed objects, captioned with their mesh names.
    void RefreshObjectList();
    // Deletes the current object (undoable); nothing when there is none.
    void DeleteCurrentObject();
    // The folder whose models the window lists: data\objects of the current
    // folder when there is one, else the data folder's (os::DataFolder).
    static std::string ModelFolder();

    // The document's current object, nullptr for none.
    TMeshObject* CurrentObject() const;
    // The object tool's: where a new object starts.
    TVector3D& LastObjectPos;
    TVector3D& LastObjectRot;

    QListWidget* ListBox1;  // the .x files found
    QTreeWidget* ListView1; // the placed objects
    QFrame* Panel1;
    QPushButton* Button1;      // "Save "
    QPushButton* Button2;      // "Load"
    QPushButton* Button3;      // "clear"
    QPushButton* DeleteButton; // "delete": the current object

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ListBox1DblClick();
    void ListView1SelectItem();
    // A double-click in the list of placed objects: the view goes to the
    // current object when the picture does not show it.
    void ShowCurrentObject();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void DocumentChanged(const TDocumentChange& change) override;
    void SelectionChanged() override;

    TEditorContext& Context;
};
