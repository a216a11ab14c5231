// The tool panel: camera bars and labels, reset, modes and the light map's
// base colour, seen on the real windows and in the viewport's picture.
#include "tests/editor/editor_fixture.h"

#include "editor/core/bindings.h"
#include "engine/world/e_lights.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

using editor_test::ColorNear;
using editor_test::EditorWindows;

// Radians per degree, used because Camera.Fov is compared in radians.
constexpr float Degrees = 3.14159265358979f / 180;

class ToolPanel : public EditorWindows {
protected:
    // A white, untextured 100 x 100 tile under the whole view.
    void LoadWhiteGround() {
        // The tile index is the eye's coordinate divided by the tile size of 200 in integer
        // division (an eye X of 450 gives tile 2, spanning 400..600), so the tile lies under the
        // camera. The empty name after "tile:" gives the tile no texture.
        const TVector3D eye = Viewport->Camera.Eye;
        const std::string path =
            Temp.Write("ground/terrain.txt", "size:200|200|2|2\r\ntile:|" +
                                                 std::to_string(static_cast<int>(eye.X) / 200) + "|" +
                                                 std::to_string(static_cast<int>(eye.Y) / 200) + "\r\n");
        std::string error;
        ASSERT_TRUE(Form7->LoadTerrain(path, error)) << error;
        ASSERT_EQ(Form7->Terrain().Tiles.Count(), 1);
    }
    // The pixel in the middle of the 800 x 600 picture, which lies on the ground tile.
    uint32_t Centre() { return Picture().pixel(400, 300); }
};

TEST_F(ToolPanel, TheFieldOfViewBarSetsTheCameraAndItsLabel) {
    Form1->ScrollBar1->setValue(90);
    EXPECT_EQ(Form1->Label3->text(), "90");
    EXPECT_NEAR(Viewport->Camera.Fov, 90 * Degrees, 1e-6f);
    // At height 60 the ground across the picture is 2 * 60 * tan(45) * 4/3.
    EXPECT_NEAR(GroundAt(QPoint(800, 0)).X - GroundAt(QPoint(0, 0)).X, 160, 0.01f);

    Form1->ScrollBar3->setValue(120);
    EXPECT_EQ(Form1->Label5->text(), "120");
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, 120);
    Form1->ScrollBar2->setValue(33);
    EXPECT_FLOAT_EQ(Viewport->Camera.Offset.Y, 33);
}

// At start the height bar reads 40 while the camera sits at 60. Reset puts the FOV and height bars
// at 60 and the offset bar at 0, and it sets the camera to match.
TEST_F(ToolPanel, TheBarsStartOutOfStepWithTheCameraAndResetSetsItsStartValues) {
    EXPECT_EQ(Form1->ScrollBar3->value(), 40);
    EXPECT_EQ(Form1->Label5->text(), "40");
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, 60);

    Form1->ScrollBar1->setValue(120);
    Form1->ScrollBar2->setValue(50);
    Form1->ScrollBar3->setValue(150);
    Form1->Button1->click();
    EXPECT_EQ(Form1->ScrollBar3->value(), 60);
    EXPECT_EQ(Form1->Label5->text(), "60");
    EXPECT_EQ(Form1->Label3->text(), "60");
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, 60);
    EXPECT_NEAR(Viewport->Camera.Fov, 60 * Degrees, 1e-6f);
    EXPECT_FLOAT_EQ(Viewport->Camera.Offset.Y, 0);

    // A bar already at its reset position runs nothing: the height the keys
    // gave the camera stays.
    Key(Qt::Key_PageDown);
    Form1->Button1->click();
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, 70);
}

// The bars have no page: a click in the trough steps by one, as the arrows do,
// and runs the bar's handler (the terrain window's bars are made the same way).
TEST_F(ToolPanel, AClickInTheTroughStepsABarByOne) {
    // Each case gives the bar, the value expected after one click, and a check of what that bar's
    // handler sets.
    struct Case {
        const char* Name;
        QScrollBar* Bar;
        int Expected;
        std::function<bool()> HandlerRan;
    };
    // The terrain window is shown so that its bar is on screen and sized before it is clicked.
    Form7->show();
    const Case cases[] = {
        {"Cam FOV", Form1->ScrollBar1, 61,
         [this] {
             return Form1->Label3->text() == "61" && std::abs(Viewport->Camera.Fov - 61 * Degrees) < 1e-6f;
         }},
        {"Cam Z-Pos", Form1->ScrollBar3, 41,
         [this] { return Form1->Label5->text() == "41" && Viewport->Camera.Eye.Z == 41; }},
        {"brush radius", Form7->ScrollBar2, 101,
         [this] { return Form7->Label2->text() == "10.1000003814697"; }},
    };
    for (const Case& c : cases) {
        // 20 pixels from the right end lies in the trough to the right of the thumb for these
        // start values.
        const QPoint rightOfThumb(c.Bar->width() - 20, c.Bar->height() / 2);
        QTest::mouseClick(c.Bar, Qt::LeftButton, Qt::NoModifier, rightOfThumb);
        EXPECT_EQ(c.Bar->value(), c.Expected) << c.Name;
        EXPECT_TRUE(c.HandlerRan()) << c.Name;
    }
}

// The ambient colour scales the white ground, so the centre pixel shows the ambient value itself:
// 0xDDDDDD at start.
TEST_F(ToolPanel, TheBaseColourDarkensTheGroundAndBadTextMakesItBlack) {
    LoadWhiteGround();
    EXPECT_EQ(LightList.Ambient, 0xDDDDDDu);
    EXPECT_TRUE(ColorNear(Centre(), 0xDDDDDD));

    struct Case {
        const char* Text;
        uint32_t Ambient;
        uint32_t Seen;
    };
    // "$" marks hex; text that is not a number ("abc") gives 0 and a black ground; a bare number
    // is read as decimal, so "255" is 0x0000FF.
    const Case cases[] = {{"$FFFFFF", 0xFFFFFF, 0xFFFFFF},
                          {"abc", 0, 0x000000},
                          {"$404080", 0x404080, 0x404080},
                          {"255", 255, 0x0000FF}};
    for (const Case& c : cases) {
        Form1->Edit1->setText(c.Text);
        EXPECT_EQ(LightList.Ambient, c.Ambient) << c.Text;
        EXPECT_TRUE(ColorNear(Centre(), c.Seen)) << c.Text;
        EXPECT_EQ(Form1->Edit1->text().toStdString(), c.Text) << "the text stays as typed";
    }
}

// The dialog's choice is written as "$" with six uppercase hex digits and sets the ambient colour;
// a rejected dialog (the handler added at the end) leaves the field as it was.
TEST_F(ToolPanel, TheColourDialogWritesTheChosenColourAsHex) {
    Dialogs->ChooseColor(0xFF0000);
    Form1->Button2->click();
    EXPECT_EQ(Form1->Edit1->text(), "$FF0000");
    EXPECT_EQ(LightList.Ambient, 0xFF0000u);

    Dialogs->ChooseColor(0x12AB0F);
    Form1->Button2->click();
    EXPECT_EQ(Form1->Edit1->text(), "$12AB0F");

    Dialogs->Add([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    Form1->Button2->click();
    EXPECT_EQ(Form1->Edit1->text(), "$12AB0F");
}

// Both windows are hidden first so the checks see only what the mode buttons show: Lights and
// Terrain show neither, Meshes shows Form4, and Control shows Form5.
TEST_F(ToolPanel, OnlyMeshesAndControlShowTheirWindows) {
    Form4->hide();
    Form5->hide();
    Form1->RadioButton3->click();
    EXPECT_EQ(Form1->Mode(), TEditMode::Lights);
    Form1->RadioButton4->click();
    EXPECT_EQ(Form1->Mode(), TEditMode::Terrain);
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_FALSE(Form5->isVisible());

    Form1->RadioButton2->click();
    EXPECT_EQ(Form1->Mode(), TEditMode::Meshes);
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_FALSE(Form5->isVisible());
    Form1->RadioButton1->click();
    EXPECT_EQ(Form1->Mode(), TEditMode::Control);
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_FALSE(Form1->RadioButton2->isChecked()) << "one group: selecting one clears the others";
}

// "race" is a fifth button of the one group; the laps field sets the race's
// laps as one undo step and shows them again after an undo.
TEST_F(ToolPanel, TheRaceButtonAndTheLapsFieldEditTheRace) {
    Form1->RadioButton4->click();
    Form1->RadioButton5->click();
    EXPECT_EQ(Form1->Mode(), TEditMode::Race);
    EXPECT_FALSE(Form1->RadioButton4->isChecked());
    // Triggering the menu action for the mode that is already on leaves Race selected.
    Form1->RaceModeAction->trigger();
    EXPECT_EQ(Form1->Mode(), TEditMode::Race);

    // The laps field starts at the race's 3 laps; setting it records one undo step named "Set
    // laps", and undoing it sets both the race and the field back to 3.
    TTrackDocument& document = *Editor->Forms.Document;
    EXPECT_EQ(Form1->LapsEdit->value(), 3);
    Form1->LapsEdit->setValue(5);
    EXPECT_EQ(document.Race.Laps, 5);
    EXPECT_EQ(document.History.UndoName(), "Set laps");
    document.Undo();
    EXPECT_EQ(document.Race.Laps, 3);
    EXPECT_EQ(Form1->LapsEdit->value(), 3);
    EXPECT_EQ(Form1->LapsEdit->maximum(), MaxRaceLaps);
}

// The menus bind exactly the binding table's keys, and F1's help lists every
// key and the mode's mouse bindings from the same table: what the help says
// is what is bound.
TEST_F(ToolPanel, MenusAndHelpComeFromOneBindingTable) {
    // Each command of the binding table is paired with the menu action that should carry its keys.
    const std::pair<TCommand, QAction*> actions[] = {
        {TCommand::NewTrack, Form1->NewTrackAction},
        {TCommand::OpenTrack, Form1->OpenTrackAction},
        {TCommand::SaveTrack, Form1->SaveTrackAction},
        {TCommand::SaveTrackAs, Form1->SaveTrackAsAction},
        {TCommand::Drive, Form1->DriveAction},
        {TCommand::Quit, Form1->QuitAction},
        {TCommand::Undo, Form1->UndoAction},
        {TCommand::Redo, Form1->RedoAction},
        {TCommand::Delete, Form1->DeleteAction},
        {TCommand::MeshesMode, Form1->MeshesModeAction},
        {TCommand::ControlMode, Form1->ControlModeAction},
        {TCommand::LightsMode, Form1->LightsModeAction},
        {TCommand::TerrainMode, Form1->TerrainModeAction},
        {TCommand::RaceMode, Form1->RaceModeAction},
        {TCommand::GateEarlier, Form1->GateEarlierAction},
        {TCommand::GateLater, Form1->GateLaterAction},
        {TCommand::Help, Form1->HelpAction},
    };
    size_t bound = 0;
    // Each action's shortcuts, in portable text and in order, must equal the table's keys for its
    // command and must not be empty. Adding their counts and comparing the sum with the table's
    // size shows that every key in the table is bound by some menu.
    for (const auto& [command, action] : actions) {
        QStringList expected;
        for (const std::string& keys : KeysOf(command)) expected << QString::fromStdString(keys);
        QStringList shortcuts;
        for (const QKeySequence& key : action->shortcuts())
            shortcuts << key.toString(QKeySequence::PortableText);
        EXPECT_EQ(shortcuts, expected) << action->text().toStdString();
        EXPECT_FALSE(expected.isEmpty()) << action->text().toStdString();
        bound += static_cast<size_t>(expected.size());
    }
    EXPECT_EQ(bound, KeyBindings().size()) << "a key in the table that no menu binds";

    // For every mode, None included, the help lists every key as "Keys: Does", and it lists a
    // mouse binding exactly when the binding belongs to that mode or to None.
    for (TEditMode mode : {TEditMode::None, TEditMode::Control, TEditMode::Meshes, TEditMode::Lights,
                           TEditMode::Terrain, TEditMode::Race}) {
        const std::vector<std::string> help = HelpLines(mode);
        for (const TKeyBinding& key : KeyBindings())
            EXPECT_NE(std::find(help.begin(), help.end(), std::string(key.Keys) + ": " + key.Does),
                      help.end())
                << key.Keys;
        for (const TMouseBinding& mouse : MouseBindings()) {
            const bool listed = std::find(help.begin(), help.end(),
                                          std::string(mouse.Gesture) + ": " + mouse.Does) != help.end();
            EXPECT_EQ(listed, mouse.Mode == mode || mouse.Mode == TEditMode::None)
                << ModeName(mode) << ": " << mouse.Gesture;
        }
    }
}

} // namespace
