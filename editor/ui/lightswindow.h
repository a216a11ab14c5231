// lightswindow: TForm6 ("Form6"), light editing. It lists the lights, shows
// and sets the flare and light textures of the current light, and loads and
// saves lights.txt. In "lights" mode the viewport places, picks, moves and
// sizes lights through the light tool (edittools.h), which LightMouseDown and
// LightMouseMove forward to.
//
// New lights copy their settings from the tool's TemplateLight, which follows
// the light last selected or edited. Lights live in the document's list (the engine's
// LightList); the current light is the document's, an index cleared when the
// list is loaded, and the list box's items carry indices. Ground points are
// world units, mouse positions client pixels. The texture boxes name the
// textures relative to the track's folder once there is one. Saving writes
// texture names relative to the current folder, where lights.txt goes, so the
// file loads its textures back.
//
// Window managers take Alt-drags for themselves on most Linux desktops, so the
// middle button stands in for Alt with the left button: a middle-drag sizes
// the flare, a Shift+middle-drag the patch's extents. The window says so.
#pragma once

#include "editor/core/edittools.h"
#include "editor/core/shiftstate.h"
#include "editor/core/trackdocument.h"
#include "editor/ui/editorcontext.h"
#include "engine/core/kvvector3d.h"

#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TLight;

class TForm6 : public QWidget, private TDocumentListener {
    Q_OBJECT
public:
    explicit TForm6(TEditorContext& context);
    ~TForm6() override;

    // The light tool's press and move: m and pm are the mouse and the last
    // press in client pixels, g and pg their ground points.
    void LightMouseDown(TShiftState shift, const TVector3D& g);
    void LightMouseMove(TShiftState shift, QPoint m, QPoint pm, const TVector3D& g, const TVector3D& pg);
    // The light tool's FindLightAt.
    int FindLightAt(const TVector3D& g, float radius) const;
    // Makes the light at index (-1 for none) current, shows its textures and
    // copies it to the template.
    void SelectLight(int index);
    void CopyToTemplate(const TLight& light);
    void RefreshLightList();
    // Deletes the current light (undoable); nothing when there is none.
    void DeleteCurrentLight();

    // The document's current light, nullptr for none.
    TLight* CurrentLight() const;
    TLight* TemplateLight; // the light tool's

    QListWidget* ListBox1;
    QFrame* Panel1;
    QFrame* Panel2;
    QLineEdit* Edit1;          // flare texture name
    QLineEdit* Edit2;          // light texture name
    QPushButton* Button1;      // "Load"
    QPushButton* Button2;      // "..." flare texture
    QPushButton* Button3;      // "..." light texture
    QPushButton* Button4;      // "Save"
    QPushButton* DeleteButton; // "delete": the current light
    QLabel* DragHint;          // which drags size the flare and the extents

private:
    void ListBox1Click();
    // A double-click in the light list: the view goes to the current light
    // when the picture does not show it.
    void ShowCurrentLight();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // The picture dialog for the current light's flare texture (or its light
    // texture), shown in Edit1 (or Edit2) and copied to the template.
    void ChooseTexture(bool flare);
    // Shows the current light's texture names, or hides the boxes.
    void ShowTextures();
    void DocumentChanged(const TDocumentChange& change) override;
    void SelectionChanged() override;

    TEditorContext& Context;
};
