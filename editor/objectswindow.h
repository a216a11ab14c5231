// objectswindow: TForm4 ("Form4"), object placement. It lists the .x models
// under data\objects (relative to the current folder), places a new object
// when one is double-clicked, lists the placed objects to choose the current
// one, and saves, loads and clears objects.txt. In "Meshes" mode the viewport
// moves and turns the current object with EditObject.
//
// Placed objects live in the engine's MeshObjects (e_meshes.h); CurrentObject
// only refers to one and is cleared whenever the list is cleared or loaded.
// Positions are ground-plane world units; rotations (yaw, pitch, roll) radians.
// Loading looks for the meshes in data\objects under the program's folder.
#pragma once

#include "editor/editorforms.h"
#include "editor/shiftstate.h"
#include "engine/core/kvvector3d.h"

#include <QWidget>

class QFrame;
class QListWidget;
class QPushButton;
class QTreeWidget;
class TMeshObject;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // Pixels of mouse x per radian of roll in a Shift-drag.
    static constexpr float PixelsPerRadian = 50.0f;

    explicit TForm4(TEditorForms& forms);

    // A mouse move of the viewport in "Meshes" mode, x in client pixels: with
    // Left, moves the current object to g, or with Shift sets its roll to
    // x / 50 radians (yaw and pitch 0).
    void EditObject(TShiftState shift, int x, const TVector3D& g);
    // Rebuilds the list of placed objects, captioned with their mesh names.
    void RefreshObjectList();

    TMeshObject* CurrentObject = nullptr; // not owned
    TVector3D LastObjectPos;
    TVector3D LastObjectRot;

    QListWidget* ListBox1;  // the .x files found
    QTreeWidget* ListView1; // the placed objects
    QFrame* Panel1;
    QPushButton* Button1; // "Save "
    QPushButton* Button2; // "Load"
    QPushButton* Button3; // "clear"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ListBox1DblClick();
    void ListView1SelectItem();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    TEditorForms& Forms;
};
