// toolpanel: TForm1, the editor's main window ("Form1"): the viewport camera's
// field of view, height and follow offset, the editing mode, and the base
// colour of the light map on a panel laid out in pixels; above it the menus
// of the track (open, save, drive) and of the windows, whose shortcuts work
// from every editor window. The panel's free right part is the status area:
// the track's name and whether it has unsaved changes, and the editor's
// passing messages, and the mode with the ground point under the mouse; the
// status bar below the panel tells what the mode's mouse bindings do
// (statusline.h). Closing it ends the program, after asking about unsaved
// changes.
//
// The scroll bars set the camera only when their position changes; they are
// not updated when keys, the wheel or panning move the camera. Angles on the
// bars are degrees, heights world units.
#pragma once

#include "editor/core/editorstate.h"
#include "editor/core/statusline.h"
#include "editor/core/trackdocument.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/editorcontext.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTimer;

class TForm1 : public QMainWindow,
               private TDocumentListener,
               private TEditorStateListener,
               private TProblemListener {
    Q_OBJECT
public:
    // The panel of controls, laid out in pixels.
    static constexpr int PanelWidth = 807 - FrameWidth;
    static constexpr int PanelHeight = 100 - FrameHeight;

    explicit TForm1(TEditorContext& context);
    ~TForm1() override;

    // The editing mode (the editor state's, which the radio buttons show);
    // None at start.
    TEditMode Mode() const;
    // Asked before the window closes (and the program ends): false keeps it
    // open. The program's assembly asks about unsaved changes here.
    std::function<bool()> MayClose;

    QScrollBar* ScrollBar1; // "Cam FOV", degrees
    QScrollBar* ScrollBar2; // "Cam Y-pos", the follow offset's y
    QScrollBar* ScrollBar3; // "Cam Z-Pos", the camera height
    QLabel* Label3;
    QLabel* Label5;
    QPushButton* Button1;       // "reset"
    QRadioButton* RadioButton1; // "Control"
    QRadioButton* RadioButton2; // "Meshes"
    QRadioButton* RadioButton3; // "lights"
    QRadioButton* RadioButton4; // "terrain"
    QRadioButton* RadioButton5; // "race": the start, the gates and the laps
    QSpinBox* LapsEdit;         // the race's laps, 1 to 99; a change is one undo step
    QLineEdit* Edit1;           // the base colour, "$DDDDDD" at start
    QPushButton* Button2;       // "LC"
    QWidget* Panel;             // holds the controls above

    // The track's commands; TTrackEditor carries them out. Each shortcut works
    // in every editor window.
    QAction* NewTrackAction;    // Ctrl+N
    QAction* OpenTrackAction;   // Ctrl+O
    QAction* SaveTrackAction;   // Ctrl+S
    QAction* SaveTrackAsAction; // Ctrl+Shift+S
    QAction* DriveAction;       // F5
    QAction* QuitAction;        // Ctrl+Q
    // Take back the last edit and do it again, from every window.
    QAction* UndoAction; // Ctrl+Z
    QAction* RedoAction; // Ctrl+Shift+Z and Ctrl+Y
    // Deletes the mode's current object, vertex or light.
    QAction* DeleteAction; // Delete
    // Choose a mode as its radio button does: Ctrl+1 to Ctrl+4 in the buttons'
    // order on the panel, top to bottom, and Ctrl+5 for "race".
    QAction* MeshesModeAction;
    QAction* ControlModeAction;
    QAction* LightsModeAction;
    QAction* TerrainModeAction;
    QAction* RaceModeAction;
    // The race's current gate one place earlier or later in the driving order.
    QAction* GateEarlierAction;
    QAction* GateLaterAction;
    // Every key and mouse binding of the current mode (F1).
    QAction* HelpAction;
    // Show a window again (and bring it to the front).
    QAction* ShowViewportAction;
    QAction* ShowObjectsAction;
    QAction* ShowControlAction;
    QAction* ShowLightsAction;
    QAction* ShowTerrainAction;
    QAction* ShowProblemsAction;
    // The status area: the track's name, and "unsaved changes" while there
    // are some; a passing message.
    QLabel* TrackLabel;
    QLabel* MessageLabel;
    // Shows text in the status area for a while.
    void ShowMessage(const QString& text);
    // The mode and the ground point under the mouse in the viewport; the
    // status bar below the panel: what the mode's mouse bindings do.
    QLabel* GroundLabel;
    QLabel* HintLabel;
    // In the status bar: how many problems the track has ("No problems").
    QLabel* ProblemsLabel;
    // The viewport's ground point under the mouse, as GroundPointText says it.
    void ShowGroundPoint(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void Button1Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void Edit1Change();
    void Button2Click();
    void CreateMenus();
    void DocumentStateChanged() override;
    // The laps field follows the race's laps (undo, open, new track).
    void DocumentChanged(const TDocumentChange& change) override;
    void ShowLaps();
    void EditRefused(const std::string& reason) override;
    void ModeChanged() override;
    void GroundPointChanged() override;
    void ProblemsChanged() override;
    // The mode and ground point in the status area, the mode's hint below.
    void ShowMode();
    // The mode of the checked radio button, tested in the order "Control",
    // "Meshes", "lights", "terrain", "race"; and a mode's button.
    TEditMode CheckedMode() const;
    QRadioButton* ModeButton(TEditMode mode) const;

    TEditorContext& Context;
    QTimer* MessageTimer;
    QString GroundText;
};
