// toolpanel: TForm1, the editor's main window ("Form1"): the viewport camera's
// field of view, height and follow offset, the editing mode, and the base
// colour of the light map. Closing it ends the program.
//
// The scroll bars set the camera only when their position changes; they are
// not updated when keys, the wheel or panning move the camera. Angles on the
// bars are degrees, heights world units.
#pragma once

#include "editor/editorforms.h"

#include <QWidget>

class QColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

enum class TEditMode { None, Control, Meshes, Lights, Terrain };

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(TEditorForms& forms);

    // The selected mode, tested in the order "Control", "Meshes", "lights",
    // "terrain"; None at start.
    TEditMode Mode() const;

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
    QLineEdit* Edit1;           // the base colour, "$DDDDDD" at start
    QPushButton* Button2;       // "LC"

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

    TEditorForms& Forms;
};
