// The marks of the current object, light and vertex in the viewport's
// picture: where the item is, gone once it is deselected or deleted, and the
// current light's flare reach as a circle of its size; the race in race mode.
#include "tests/editor/editor_fixture.h"

#include "editor/core/selectionmarks.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"

#include <QAction>
#include <QPushButton>

#include <cmath>

namespace {

using editor_test::EditorWindows;

// The marks' yellow: no other drawing of these scenes has it.
bool IsMark(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 160 && qBlue(pixel) < 80;
}

// Mark pixels whose distance from centre lies in [from, to).
int MarkPixels(const QImage& picture, QPoint centre, float from, float to) {
    int count = 0;
    const int reach = static_cast<int>(std::ceil(to));
    for (int y = centre.y() - reach; y <= centre.y() + reach; ++y) {
        for (int x = centre.x() - reach; x <= centre.x() + reach; ++x) {
            if (!picture.rect().contains(x, y)) continue;
            const float d =
                std::hypot(static_cast<float>(x - centre.x()), static_cast<float>(y - centre.y()));
            if (d >= from && d < to && IsMark(picture.pixel(x, y))) ++count;
        }
    }
    return count;
}

int AllMarkPixels(const QImage& picture) {
    return MarkPixels(picture, QPoint(400, 300), 0, 600);
}

class SelectionMarks : public EditorWindows {
protected:
    void SetUp() override {
        EditorWindows::SetUp();
        StopTimer();
        Viewport->UseDevice();
    }

    // A mark of half size h round centre: its outline lies within
    // [h - 2, h + 3] of the centre along the axes and diagonals, nothing
    // marked well inside.
    void ExpectMarkAt(const QImage& picture, QPoint centre, float h, const char* what) {
        EXPECT_GT(MarkPixels(picture, centre, h - 2, h * 1.5f + 4), 20) << what;
        EXPECT_EQ(MarkPixels(picture, centre, 0, h - 3), 0) << what << " leaves the item itself free";
    }

    TTrackDocument& Document() { return *Editor->Forms.Document; }
};

TEST_F(SelectionMarks, TheCurrentObjectIsMarkedWhereItIsAndFollowsMovesUndoAndDelete) {
    const QPoint at(200, 150);
    TMeshObject* object = Document().Objects.AddMeshObject("nothing.x");
    object->Position = GroundAt(at);
    object->UpdateMatrix();
    Document().Objects.AddMeshObject("nothing.x");
    Document().Changed(TLayer::Objects);
    EXPECT_EQ(AllMarkPixels(Picture()), 0) << "no current object, no mark";

    Form1->RadioButton2->click(); // Meshes
    Document().SetCurrentObject(0);
    ExpectMarkAt(Picture(), at, ObjectMarkHalfSize, "object");

    // A drag moves it and the mark with it; undo brings both back.
    const QPoint to(600, 420);
    Drag(at, to, Qt::LeftButton);
    QImage picture = Picture();
    ExpectMarkAt(picture, to, ObjectMarkHalfSize, "moved object");
    EXPECT_EQ(MarkPixels(picture, at, 0, 40), 0);
    Form1->UndoAction->trigger();
    picture = Picture();
    ExpectMarkAt(picture, at, ObjectMarkHalfSize, "object after undo");
    EXPECT_EQ(MarkPixels(picture, to, 0, 40), 0);

    // Deselected or deleted: no mark anywhere.
    Document().SetCurrentObject(-1);
    EXPECT_EQ(AllMarkPixels(Picture()), 0);
    Document().SetCurrentObject(0);
    Form1->DeleteAction->trigger();
    ASSERT_EQ(Document().Objects.Count(), 1);
    EXPECT_EQ(AllMarkPixels(Picture()), 0);
}

TEST_F(SelectionMarks, TheCurrentLightIsMarkedWithACircleAsWideAsItsFlare) {
    const QPoint at(560, 260);
    TLight* light = Document().Lights.AddLight();
    const TVector3D g = GroundAt(at);
    light->X = g.X;
    light->Y = g.Y;
    light->Color = 0xFF2040FF;
    light->FlareSize = 100;
    EXPECT_EQ(AllMarkPixels(Picture()), 0);

    Form1->RadioButton3->click(); // lights
    Document().SetCurrentLight(0);
    for (float flare : {100.0f, 160.0f, 40.0f}) {
        light->FlareSize = flare;
        const QImage picture = Picture();
        ExpectMarkAt(picture, at, LightMarkRadius, "light");
        const float r = flare / 2;
        // The circle: many pixels at its radius, none between it and the
        // light's own mark or just outside it.
        EXPECT_GT(MarkPixels(picture, at, r - 1.5f, r + 3), static_cast<int>(4 * r)) << flare;
        EXPECT_EQ(MarkPixels(picture, at, LightMarkRadius + 5, r - 3), 0) << flare;
        EXPECT_EQ(MarkPixels(picture, at, r + 5, r + 30), 0) << flare;
    }

    // An Alt-drag from the light sizes the flare: the circle reaches the mouse.
    Drag(at, at + QPoint(30, 40), Qt::LeftButton, Qt::AltModifier);
    ASSERT_FLOAT_EQ(light->FlareSize, 100);
    EXPECT_GT(MarkPixels(Picture(), at, 48.5f, 53), 200);

    Form1->DeleteAction->trigger();
    ASSERT_EQ(Document().Lights.Count(), 0);
    EXPECT_EQ(AllMarkPixels(Picture()), 0);
}

TEST_F(SelectionMarks, TheSelectedVertexIsMarkedUntilItIsDeleted) {
    const QPoint a(300, 400), b(500, 200);
    const TVector3D ga = GroundAt(a), gb = GroundAt(b);
    ControlLayer.Vertices->AddVertex(ga.X, ga.Y);
    ControlLayer.Vertices->AddVertex(gb.X, gb.Y);
    ControlLayer.Lines->AddLine(ControlLayer.Vertices->Vertex(0), ControlLayer.Vertices->Vertex(1));
    Document().Changed(TLayer::Control);

    // A click on a vertex in Control mode selects it.
    Form1->RadioButton1->click();
    Press(b, Qt::LeftButton);
    Release(b, Qt::LeftButton);
    ASSERT_EQ(Document().SelectedVertex, 1);
    QImage picture = Picture();
    ExpectMarkAt(picture, b, VertexMarkHalfSize, "vertex");
    EXPECT_EQ(MarkPixels(picture, a, 0, 20), 0);

    // Deleting it leaves the index past the end: nothing marked.
    Form5->Button1->click();
    ASSERT_EQ(ControlLayer.Vertices->Count(), 1);
    EXPECT_EQ(AllMarkPixels(Picture()), 0);
    Form1->UndoAction->trigger();
    ExpectMarkAt(Picture(), b, VertexMarkHalfSize, "vertex after undo");
}

// In race mode, and only there: the start as an arrow along its heading, the
// gates as segments numbered in driving order, the current one in yellow.
TEST_F(SelectionMarks, RaceModeDrawsTheStartArrowAndTheNumberedGates) {
    const auto count = [](const QImage& picture, QRect box, uint32_t color) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (editor_test::ColorNear(picture.pixel(x, y) & 0xFFFFFF, color & 0xFFFFFF, 40)) ++n;
        return n;
    };
    const QPoint start(400, 300);
    TRaceLayout& race = Document().Race;
    race.HasStart = true;
    race.Start = Vec2Make(GroundAt(start).X, GroundAt(start).Y);
    const auto gate = [&](QPoint a, QPoint b) {
        return TGate{Vec2Make(GroundAt(a).X, GroundAt(a).Y), Vec2Make(GroundAt(b).X, GroundAt(b).Y)};
    };
    race.Gates = {gate({200, 100}, {200, 250}), gate({600, 100}, {600, 250})};
    Document().Changed(TLayer::Race);
    const QRect finishLine(198, 120, 5, 110), secondGate(598, 120, 5, 110);
    // The number 2 on the gate's right-hand side going from A to B (down the
    // picture): left of it.
    const QRect secondNumber(576, 164, 18, 22);
    const QRect ahead(410, 297, 25, 7), behind(365, 297, 25, 7);

    Form1->RadioButton1->click(); // Control
    QImage picture = Picture();
    EXPECT_EQ(count(picture, secondGate, GateColor), 0) << "the race shows in race mode only";
    EXPECT_EQ(count(picture, ahead, StartMarkColor), 0);

    Form1->RadioButton5->click();
    picture = Picture();
    EXPECT_GT(count(picture, finishLine, FinishGateColor), 100) << "gate 1, the start/finish line";
    EXPECT_GT(count(picture, secondGate, GateColor), 100);
    EXPECT_GT(count(picture, secondNumber, GateColor), 8) << "its number";
    EXPECT_GT(count(picture, ahead, StartMarkColor), 20) << "heading 0 points along +x: right";
    EXPECT_EQ(count(picture, behind, StartMarkColor), 0);

    // Turned a quarter toward +y (down the picture); gate 2 current: yellow.
    race.StartHeading = 1.5707963f;
    Document().SetCurrentGate(1);
    Document().Changed(TLayer::Race);
    picture = Picture();
    EXPECT_GT(count(picture, QRect(397, 310, 7, 25), StartMarkColor), 20);
    EXPECT_EQ(count(picture, ahead, StartMarkColor), 0);
    EXPECT_EQ(count(picture, secondGate, GateColor), 0);
    EXPECT_GT(count(picture, secondGate, MarkColor), 100);
}

TEST_F(SelectionMarks, SelectionsOfEmptyLayersDrawNothing) {
    Document().SelectedVertex = 3;
    Document().SetCurrentLight(0);
    Document().SetCurrentObject(2);
    EXPECT_EQ(AllMarkPixels(Picture()), 0);
}

} // namespace
