// lightswindow: TForm6 ("Form6"), light editing. It lists the lights, shows
// and sets the flare and light textures of the current light, and loads and
// saves lights.txt. In "lights" mode the viewport places, picks, moves and
// sizes lights through LightMouseDown and LightMouseMove.
//
// New lights copy their settings from TemplateLight, which follows the light
// last selected or edited. Lights live in the document's list (the engine's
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

#include "editor/editorforms.h"
#include "editor/shiftstate.h"
#include "editor/trackdocument.h"
#include "engine/core/kvvector3d.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TLight;

// The shift state the lights' editing reads: the middle button held without
// the left one counts as the left button with Alt.
TShiftState LightEditShift(TShiftState shift);

class TForm6 : public QWidget, private TDocumentListener {
    Q_OBJECT
public:
    // A press picks a light whose centre is closer than this, world units.
    static constexpr float PickRadius = 4.0f;

    explicit TForm6(TEditorForms& forms);
    ~TForm6() override;

    // A viewport press in "lights" mode: with Left, picks the light under g,
    // or with Ctrl creates one there from the template, or deselects. The
    // middle button counts as Alt with Left (LightEditShift).
    void LightMouseDown(TShiftState shift, const TVector3D& g);
    // A viewport move in "lights" mode with Left held: moves the current light
    // to g; Alt sizes its flare by the mouse's distance from the press (m and
    // pm, pixels); Shift sets its height, Alt with Shift its extents, from the
    // ground distance to the press point pg.
    void LightMouseMove(TShiftState shift, QPoint m, QPoint pm, const TVector3D& g, const TVector3D& pg);
    // The index of the first light of the list whose x, y lie strictly closer
    // than radius to g, or -1.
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
    std::unique_ptr<TLight> TemplateLight;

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
    void FormCreate();
    void ListBox1Click();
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

    TEditorForms& Forms;
};
