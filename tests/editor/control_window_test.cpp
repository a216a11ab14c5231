// Control editing on the real windows: drawing with the mouse on the viewport,
// and the control window's buttons, dialogs and files.
#include "tests/editor/editor_fixture.h"

#include "engine/world/e_control.h"

#include <QPushButton>

#include <filesystem>

namespace {

using editor_test::EditorWindows;
using testing_support::ReadFile;

class ControlWindow : public EditorWindows {
protected:
    // Each test starts from the base fixture's windows with RadioButton1 of Form1 clicked; the
    // tests then find the viewport's mouse handled by Form5's Handler.
    void SetUp() override {
        EditorWindows::SetUp();
        Form1->RadioButton1->click();
    }
};

TEST_F(ControlWindow, CtrlDraggingOnTheViewportDrawsALineAndLeftDraggingMovesItsEnd) {
    // Screen pixels; GroundAt gives the ground point under a pixel, so positions are compared in
    // ground units.
    Drag(QPoint(200, 200), QPoint(400, 200), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(ControlLayer.Vertices->Count(), 2);
    ASSERT_EQ(ControlLayer.Lines->Count(), 1);
    const TVector3D end = GroundAt(QPoint(400, 200));
    EXPECT_FLOAT_EQ(ControlLayer.Vertices->Vertex(1)->Position.X, end.X);
    // A line's normal is its direction turned by +90 degrees: a line along +x, such as (10, 0),
    // gives (0, 1).
    EXPECT_FLOAT_EQ(ControlLayer.Lines->Line(0)->Normal.Y, 1);

    // Pressing on the line's end selects that vertex (index 1) and starts a drag, and each move
    // with the button held puts the vertex at the ground under the mouse.
    Press(QPoint(400, 200), Qt::LeftButton);
    EXPECT_EQ(Form5->Handler->SelectedVertex, 1);
    Move(QPoint(200, 400), Qt::LeftButton);
    const TVector3D moved = GroundAt(QPoint(200, 400));
    EXPECT_FLOAT_EQ(ControlLayer.Vertices->Vertex(1)->Position.X, moved.X);
    EXPECT_FLOAT_EQ(ControlLayer.Vertices->Vertex(1)->Position.Y, moved.Y);
    // The normal is checked only after the release, when the dragged line's derived data is
    // brought up to date.
    Release(QPoint(200, 400), Qt::LeftButton);
    // The line now runs straight down the picture (+y): its normal points to -x.
    EXPECT_NEAR(ControlLayer.Lines->Line(0)->Normal.X, -1, 1e-5f);
    EXPECT_NEAR(ControlLayer.Lines->Line(0)->Normal.Y, 0, 1e-5f);

    // A short Ctrl-click on empty ground leaves a vertex and no line.
    Drag(QPoint(600, 500), QPoint(602, 500), Qt::LeftButton, Qt::ControlModifier);
    // The short stroke keeps its start vertex but adds no line, so the counts become 3 and 1.
    EXPECT_EQ(ControlLayer.Vertices->Count(), 3);
    EXPECT_EQ(ControlLayer.Lines->Count(), 1);
}

TEST_F(ControlWindow, DeleteVertexTakesTheSelectedVertexAndItsLines) {
    // Button1 is Delete Vertex; with nothing selected, it must leave the layer as it is.
    Form5->Button1->click(); // nothing selected yet
    Drag(QPoint(200, 200), QPoint(400, 200), Qt::LeftButton, Qt::ControlModifier);
    // This stroke starts on the first line's end vertex, so the two lines share it: 3 vertices and
    // 2 lines.
    Drag(QPoint(400, 200), QPoint(400, 400), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(ControlLayer.Lines->Count(), 2);
    Press(QPoint(400, 200), Qt::LeftButton);
    Release(QPoint(400, 200), Qt::LeftButton);
    // The shared vertex was selected by the press and release above; deleting it removes both
    // lines and leaves 2 vertices.
    Form5->Button1->click();
    EXPECT_EQ(ControlLayer.Vertices->Count(), 2);
    EXPECT_EQ(ControlLayer.Lines->Count(), 0);
}

TEST_F(ControlWindow, SavingWritesBothFilesWithTwoDecimalsAndTheReaderReadsThemBack) {
    ControlLayer.Vertices->AddVertex(12.345f, -3);
    ControlLayer.Vertices->AddVertex(0.5f, 100);
    ControlLayer.Vertices->AddVertex(-7, 8.004f);
    ControlLayer.Lines->AddLine(ControlLayer.Vertices->Vertex(2), ControlLayer.Vertices->Vertex(0));
    ControlLayer.Lines->AddLine(ControlLayer.Vertices->Vertex(0), ControlLayer.Vertices->Vertex(1));
    Form5->Button2->click();
    // Two decimals and CRLF line ends: 12.345f is written 12.35, and 8.004f is written 8.00. The
    // lines file holds vertex indices, so the first line, from vertex 2 to vertex 0, becomes
    // "2,0".
    EXPECT_EQ(ReadFile(Temp / "vertices.txt"), "12.35,-3.00\r\n0.50,100.00\r\n-7.00,8.00\r\n");
    EXPECT_EQ(ReadFile(Temp / "lines.txt"), "2,0\r\n0,1\r\n");

    TControlLayer loaded;
    // Reading back gives the rounded values, and each line's indices map to the vertex objects of
    // the new layer.
    loaded.LoadFromFiles(Temp / "vertices.txt", Temp / "lines.txt");
    ASSERT_EQ(loaded.Vertices->Count(), 3);
    EXPECT_FLOAT_EQ(loaded.Vertices->Vertex(0)->Position.X, 12.35f);
    ASSERT_EQ(loaded.Lines->Count(), 2);
    EXPECT_EQ(loaded.Lines->Line(0)->V1, loaded.Vertices->Vertex(2));
}

TEST_F(ControlWindow, SavingAnEmptyLayerWritesTwoEmptyFiles) {
    // The old content must be replaced even though the layer is empty.
    Temp.Write("vertices.txt", "old");
    Form5->Button2->click();
    ASSERT_TRUE(std::filesystem::exists(Temp / "vertices.txt"));
    ASSERT_TRUE(std::filesystem::exists(Temp / "lines.txt"));
    EXPECT_EQ(ReadFile(Temp / "vertices.txt"), "");
    EXPECT_EQ(ReadFile(Temp / "lines.txt"), "");
}

TEST_F(ControlWindow, ASaveThatCannotWriteShowsTheErrorAndStops) {
    // A folder named vertices.txt cannot be opened as a file. Dialog answers are queued before the
    // click, so ClickOk answers the error box that the save opens.
    std::filesystem::create_directory(Temp / "vertices.txt");
    ControlLayer.Vertices->AddVertex(1, 2);
    Dialogs->ClickOk();
    Form5->Button2->click();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_NE(Dialogs->Texts[0].indexOf("vertices.txt"), -1) << Dialogs->Texts[0].toStdString();
    // After the first file fails, the save does not go on to the second.
    EXPECT_FALSE(std::filesystem::exists(Temp / "lines.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(Temp / "vertices.txt"));
}

// The pair is one set: when lines.txt cannot be replaced, vertices.txt keeps
// the content that matches the old lines.
TEST_F(ControlWindow, WhenOneFileOfThePairCannotBeWrittenNeitherIsReplaced) {
    Temp.Write("vertices.txt", "0.00,0.00\r\n");
    std::filesystem::create_directory(Temp / "lines.txt");
    ControlLayer.Vertices->AddVertex(1, 2);
    Dialogs->ClickOk();
    Form5->Button2->click();
    // Exactly one box is shown, naming the file that failed.
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_NE(Dialogs->Texts[0].indexOf("lines.txt"), -1) << Dialogs->Texts[0].toStdString();
    EXPECT_EQ(ReadFile(Temp / "vertices.txt"), "0.00,0.00\r\n");
}

// Button3 is Load. Each attempt queues its answers first: Cancel on the question, then OK with the
// second file chooser cancelled, then OK with both files chosen.
TEST_F(ControlWindow, LoadAsksAndThenAsksForBothFiles) {
    const std::string vertices = Temp.Write("track/vertices.txt", "0,0\r\n10,0\r\n10,10\r\n");
    const std::string lines = Temp.Write("track/lines.txt", "0,1\r\n1,2\r\n");
    ControlLayer.Vertices->AddVertex(5, 5);

    Dialogs->ClickCancel();
    Form5->Button3->click();
    EXPECT_EQ(ControlLayer.Vertices->Count(), 1);

    Dialogs->ClickOk();
    Dialogs->ChooseFile(vertices);
    Dialogs->CancelFile();
    Form5->Button3->click();
    // Cancelling the second chooser drops the whole load, even though a vertices file was already
    // chosen.
    EXPECT_EQ(ControlLayer.Vertices->Count(), 1);

    Dialogs->ClickOk();
    Dialogs->ChooseFile(vertices);
    Dialogs->ChooseFile(lines);
    Form5->Button3->click();
    // The third attempt replaces the one vertex already there with the three vertices and two
    // lines read from the files.
    EXPECT_EQ(ControlLayer.Vertices->Count(), 3);
    EXPECT_EQ(ControlLayer.Lines->Count(), 2);
    ASSERT_EQ(Dialogs->Texts.size(), 3u);
    EXPECT_EQ(Dialogs->Texts[2], "sure?");
    // Only attempts that pass the question open file choosers, two each, so the third attempt's
    // titles are at 2 and 3.
    ASSERT_EQ(Dialogs->Titles.size(), 4u);
    EXPECT_EQ(Dialogs->Titles[2], "LOAD VERTICES.TXT!!");
    EXPECT_EQ(Dialogs->Titles[3], "LOAD LINES.TXT");
}

// A press whose release never reaches the viewport (a modal box opened
// mid-stroke) must not carry its line or drag over into the lists that Delete
// Vertex, Clear or Load leave.
TEST_F(ControlWindow, AStrokeLeftOpenEndsWhenAButtonChangesTheLayer) {
    const std::string vertices = Temp.Write("track/vertices.txt", "0,0\r\n60,0\r\n");
    const std::string lines = Temp.Write("track/lines.txt", "0,1\r\n");
    const QPoint nowhere(700, 550); // no loaded vertex within snapping distance

    struct Case {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
    };
    // A vertex is put under the press point each time, so a press with Ctrl starts a line from it
    // and a press without Ctrl selects it and starts a drag.
    const TVector3D start = GroundAt(QPoint(200, 200));
    for (const Case& c : {Case{"line", Qt::ControlModifier}, Case{"drag", Qt::NoModifier}}) {
        ControlLayer.Vertices->AddVertex(start.X, start.Y);
        Press(QPoint(200, 200), Qt::LeftButton, c.Modifiers);
        Dialogs->ClickOk();
        // Button4 is Clear, answered by the queued OK, and it must end the open stroke.
        Form5->Button4->click();
        EXPECT_FALSE(Form5->Handler->DrawingLine) << c.Name;
        EXPECT_FALSE(Form5->Handler->Dragging) << c.Name;

        ControlLayer.Vertices->AddVertex(start.X, start.Y);
        Press(QPoint(200, 200), Qt::LeftButton, c.Modifiers);
        Dialogs->ClickOk();
        Dialogs->ChooseFile(vertices);
        Dialogs->ChooseFile(lines);
        // Load runs while the press is still held and replaces the layer with the two loaded
        // vertices and their one line.
        Form5->Button3->click();
        ASSERT_EQ(ControlLayer.Lines->Count(), 1) << c.Name;
        // The stray move and release must neither drag a loaded vertex nor finish a line at the
        // loaded vertices.
        Move(nowhere, Qt::NoButton);
        Release(nowhere, Qt::LeftButton);
        ASSERT_EQ(ControlLayer.Lines->Count(), 1) << c.Name << ": the loaded line stays";
        const TLine* line = ControlLayer.Lines->Line(0);
        EXPECT_EQ(line->V1, ControlLayer.Vertices->Vertex(0)) << c.Name;
        EXPECT_EQ(line->V2, ControlLayer.Vertices->Vertex(1)) << c.Name << ": and keeps its end";
        EXPECT_FLOAT_EQ(ControlLayer.Vertices->Vertex(0)->Position.X, 0) << c.Name << ": nothing dragged";
        EXPECT_EQ(ControlLayer.Vertices->Count(), 2) << c.Name;
        Dialogs->ClickOk();
        // Clears again, so the next stage starts from an empty layer.
        Form5->Button4->click();

        ControlLayer.Vertices->AddVertex(start.X, start.Y);
        Press(QPoint(200, 200), Qt::LeftButton, c.Modifiers);
        // Delete Vertex must also end the stroke, whether a line or a drag was open.
        Form5->Button1->click();
        EXPECT_FALSE(Form5->Handler->DrawingLine || Form5->Handler->Dragging) << c.Name << ": Delete Vertex";
        Dialogs->ClickOk();
        Form5->Button4->click();
    }
}

TEST_F(ControlWindow, ClearAsksFirst) {
    Drag(QPoint(200, 200), QPoint(400, 200), Qt::LeftButton, Qt::ControlModifier);
    Dialogs->ClickCancel();
    // Cancel on the question keeps the layer; OK then empties both lists, and each click shows one
    // box.
    Form5->Button4->click();
    EXPECT_EQ(ControlLayer.Lines->Count(), 1);
    Dialogs->ClickOk();
    Form5->Button4->click();
    EXPECT_EQ(ControlLayer.Lines->Count(), 0);
    EXPECT_EQ(ControlLayer.Vertices->Count(), 0);
    ASSERT_EQ(Dialogs->Texts.size(), 2u);
    EXPECT_EQ(Dialogs->Texts[0], "Delete ALL vertices and lines?");
}

} // namespace
