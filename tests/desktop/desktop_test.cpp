// The editor's windows on a desktop, driven by real keys and mouse under a
// window manager: the track's shortcuts from every window, closing through
// the window manager with unsaved changes, the middle-button drags that
// stand in for the Alt-drags the window manager takes for itself, and the
// status line that follows the mouse over the viewport, race mode and the
// Problems window.
#include "tests/desktop/desktop_support.h"
#include "tests/editor/editor_fixture.h"

#include "editor/core/bindings.h"
#include "editor/core/statusline.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/newtrackdialog.h"
#include "editor/ui/problemswindow.h"
#include "engine/core/textfile.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_race.h"
#include "engine/world/e_terrain.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using desktop_test::Activate;
using desktop_test::Click;
using desktop_test::EventWaitMs;
using desktop_test::MoveMouse;
using desktop_test::PressKeys;
using desktop_test::Settle;
using desktop_test::Xdo;
using editor_test::EditorWindows;

class Desktop : public EditorWindows {
protected:
    std::string OpenCopyOfTest2() {
        const fs::path to = Temp.Path() / "test2";
        fs::copy(fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2", to, fs::copy_options::recursive);
        EXPECT_TRUE(Editor->OpenTrack(QString::fromStdString(to.string())));
        return to.string();
    }
    // An answer for DialogAnswers: a real click on the message box's button
    // of that text.
    static editor_test::DialogAnswers::Answer ClickButton(const QString& text) {
        return [text](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr) << "expected a message box";
            for (QAbstractButton* button : box->buttons()) {
                if (QString(button->text()).remove(QLatin1Char('&')) != text) continue;
                Click(button, button->rect().center());
                return;
            }
            box->reject();
            FAIL() << "no button " << text.toStdString();
        };
    }
};

TEST_F(Desktop, TheTracksShortcutsWorkFromEveryWindow) {
    OpenCopyOfTest2();
    struct Case {
        QWidget* Window;
        const char* Mode; // Ctrl and a digit
        TEditMode Expected;
    };
    const Case cases[] = {{Form1, "ctrl+1", TEditMode::Meshes}, {Viewport, "ctrl+2", TEditMode::Control},
                          {Form4, "ctrl+3", TEditMode::Lights}, {Form5, "ctrl+4", TEditMode::Terrain},
                          {Form6, "ctrl+1", TEditMode::Meshes}, {Form7, "ctrl+2", TEditMode::Control}};
    for (const Case& c : cases) {
        const std::string title = c.Window->windowTitle().toStdString();
        Editor->Document.Changed(TLayer::Terrain);
        PressKeys(c.Window, QStringLiteral("ctrl+s"));
        EXPECT_FALSE(Editor->Document.Modified()) << "Ctrl+S in " << title;
        PressKeys(c.Window, QString::fromLatin1(c.Mode));
        EXPECT_EQ(Form1->Mode(), c.Expected) << c.Mode << " in " << title;
    }
}

TEST_F(Desktop, UndoAndRedoReachTheHistoryFromEveryWindow) {
    OpenCopyOfTest2();
    TTrackDocument& document = Editor->Document;
    const float x = document.Lights.Light(0)->X;
    for (QWidget* window :
         {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Viewport), static_cast<QWidget*>(Form4),
          static_cast<QWidget*>(Form5), static_cast<QWidget*>(Form6), static_cast<QWidget*>(Form7)}) {
        const std::string title = window->windowTitle().toStdString();
        document.Lights.Light(0)->X = x + 5;
        document.Changed(TLayer::Lights);
        PressKeys(window, QStringLiteral("ctrl+z"));
        EXPECT_EQ(document.Lights.Light(0)->X, x) << "Ctrl+Z in " << title;
        EXPECT_FALSE(document.Modified()) << "back at the opened track";
        PressKeys(window, QStringLiteral("ctrl+y"));
        EXPECT_EQ(document.Lights.Light(0)->X, x + 5) << "Ctrl+Y in " << title;
        PressKeys(window, QStringLiteral("ctrl+z"));
        PressKeys(window, QStringLiteral("ctrl+shift+z"));
        EXPECT_EQ(document.Lights.Light(0)->X, x + 5) << "Ctrl+Shift+Z in " << title;
        PressKeys(window, QStringLiteral("ctrl+z"));
        EXPECT_EQ(document.Lights.Light(0)->X, x);
    }
}

TEST_F(Desktop, ClosingTheToolPanelThroughTheWindowManagerAsksFirst) {
    OpenCopyOfTest2();
    Editor->Document.Changed(TLayer::Lights);

    // Alt+F4 is the window manager's: it asks the window to close.
    Dialogs->Add(ClickButton(QStringLiteral("Cancel")));
    PressKeys(Form1, QStringLiteral("alt+F4"));
    // The window manager's close request can come late on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Dialogs->AllUsed(); }, EventWaitMs))
        << "no question was asked";
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(Editor->Document.Modified());

    Dialogs->Add(ClickButton(QStringLiteral("Discard")));
    QTimer::singleShot(0, Form1, [this] {
        ASSERT_TRUE(Activate(Form1));
        Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    });
    QTimer limit;
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(30000);
    EXPECT_EQ(QApplication::exec(), 0) << "Discard ends the program";
}

TEST_F(Desktop, TheMiddleButtonSizesTheFlareWhereTheWindowManagerTakesAltDrags) {
    // A camera where a pixel is a quarter of a world unit: 90 degrees at height 75.
    Form1->ScrollBar1->setValue(90);
    Viewport->Camera.Eye.Z = 75;
    PressKeys(Viewport, QStringLiteral("ctrl+3"));
    ASSERT_EQ(Form1->Mode(), TEditMode::Lights);
    Click(Viewport, QPoint(400, 300), 1, {QStringLiteral("ctrl")});
    ASSERT_EQ(LightList.Count(), 1);
    const TLight* light = LightList.Light(0);
    ASSERT_EQ(Form6->CurrentLight(), light);

    // Alt+left-drag moves the window and never reaches the editor.
    const QPoint before = Viewport->mapToGlobal(QPoint(0, 0));
    desktop_test::Drag(Viewport, QPoint(400, 300), QPoint(430, 340), 1, {QStringLiteral("alt")});
    // The window manager tells Qt of the move in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Viewport->mapToGlobal(QPoint(0, 0)) != before; }, EventWaitMs))
        << "the window manager moved the window";
    EXPECT_EQ(light->FlareSize, 50);

    // The middle button reaches the light: 30 right and 40 down is a flare of 100.
    desktop_test::Drag(Viewport, QPoint(400, 300), QPoint(430, 340), 2);
    EXPECT_FLOAT_EQ(light->FlareSize, 100);
    EXPECT_FLOAT_EQ(Form6->TemplateLight->FlareSize, 100);
    // With Shift it sets the extents: 40 by 20 pixels from the centre is 20 by 10 units.
    desktop_test::Drag(Viewport, QPoint(400, 300), QPoint(440, 320), 2, {QStringLiteral("shift")});
    EXPECT_NEAR(light->ExtentX, 20, 1e-4f);
    EXPECT_NEAR(light->ExtentY, 10, 1e-4f);
    EXPECT_EQ(LightList.Count(), 1);
    EXPECT_EQ(Form6->DragHint->text().toStdString(),
              "Middle-drag (or Alt-drag): flare size\nShift+middle-drag: extents");
}

TEST_F(Desktop, TheStatusLineShowsTheGroundPointUnderTheMouseAndTheModesBindings) {
    OpenCopyOfTest2();
    const TTerrain& terrain = Editor->Document.Terrain();
    ASSERT_GT(terrain.Tiles.Count(), 0);
    PressKeys(Viewport, QStringLiteral("ctrl+4"));
    ASSERT_EQ(Form1->Mode(), TEditMode::Terrain);
    EXPECT_EQ(Form1->HintLabel->text(), QString::fromUtf8(ModeHint(TEditMode::Terrain)));

    // The height is the one of the tile under the point.
    const auto heightAt = [&](const TVector3D& g, float& height) {
        TVector3D normal;
        for (int i = 0; i < terrain.Tiles.Count(); ++i)
            if (terrain.Tiles.Tile(i)->HeightAt(normal, height, g.X, g.Y)) return true;
        return false;
    };
    Viewport->UseDevice();
    int onTerrain = 0;
    for (QPoint p : {QPoint(200, 150), QPoint(640, 420), QPoint(401, 299)}) {
        MoveMouse(Viewport, p);
        const TVector3D g = GroundAt(p);
        QString expected = QStringLiteral("terrain: x %1  y %2").arg(g.X, 0, 'f', 2).arg(g.Y, 0, 'f', 2);
        float height = 0;
        if (heightAt(g, height)) {
            expected += QStringLiteral("  height %1").arg(height, 0, 'f', 2);
            ++onTerrain;
        } else {
            expected += QStringLiteral("  off the terrain");
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form1->GroundLabel->text() == expected; }, EventWaitMs))
            << Form1->GroundLabel->text().toStdString() << " instead of " << expected.toStdString();
    }
    EXPECT_GT(onTerrain, 0) << "the camera's start looks at test2's terrain";

    // Far off the track: no height.
    Viewport->Camera.Eye = Vec3Make(-5000, -5000, 60);
    MoveMouse(Viewport, QPoint(300, 300));
    EXPECT_TRUE(Form1->GroundLabel->text().endsWith(QStringLiteral("off the terrain")))
        << Form1->GroundLabel->text().toStdString();
    EXPECT_TRUE(Form1->GroundLabel->text().startsWith(QStringLiteral("terrain: x -")));

    // A mode change by shortcut changes the mode and the hint at once.
    PressKeys(Viewport, QStringLiteral("ctrl+3"));
    EXPECT_TRUE(Form1->GroundLabel->text().startsWith(QStringLiteral("lights: x -")));
    EXPECT_EQ(Form1->HintLabel->text(), QString::fromUtf8(ModeHint(TEditMode::Lights)));
    EXPECT_TRUE(Form1->HintLabel->text().contains(QStringLiteral("middle")));
    PressKeys(Form6, QStringLiteral("ctrl+2"));
    EXPECT_EQ(Form1->HintLabel->text(), QString::fromUtf8(ModeHint(TEditMode::Control)));
    EXPECT_TRUE(Form1->GroundLabel->text().startsWith(QStringLiteral("Control: ")));
}

// A track from nothing with real keys: Ctrl+N, two tiles across typed into
// the dialog, Enter; then Save Track As into a folder typed into the folder
// dialog that does not exist yet, made when asked.
TEST_F(Desktop, CtrlNMakesATrackAndSaveAsMakesTheTypedFolder) {
    Dialogs->Add([](QWidget* dialog) {
        auto* settings = qobject_cast<TNewTrackDialog*>(dialog);
        ASSERT_NE(settings, nullptr) << "expected the New Track dialog";
        Click(settings->TilesX, settings->TilesX->rect().center());
        Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
        Xdo({QStringLiteral("type"), QStringLiteral("2")});
        PressKeys(settings, QStringLiteral("Return"));
    });
    PressKeys(Viewport, QStringLiteral("ctrl+n"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Dialogs->AllUsed(); }, EventWaitMs));
    ASSERT_EQ(Editor->Document.Terrain().Tiles.Count(), 2 * 4);
    EXPECT_EQ(Editor->Document.TrackName(), "untitled");
    EXPECT_TRUE(Editor->Document.Modified());

    const fs::path folder = Temp.Path() / "tracks" / "brandnew";
    Dialogs->Add([folder](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr) << "expected the folder dialog";
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        Click(name, name->rect().center());
        Xdo({QStringLiteral("type"), QString::fromStdString(folder.string())});
        Settle();
        for (QPushButton* button : files->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Save")) Click(button, button->rect().center());
    });
    Dialogs->Add(ClickButton(QStringLiteral("OK"))); // make the folder
    PressKeys(Form1, QStringLiteral("ctrl+s"));      // untitled: Save Track asks for a folder
    ASSERT_TRUE(QTest::qWaitFor([this] { return Dialogs->AllUsed(); }, EventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "terrain.txt"); }, EventWaitMs));
    for (const char* name : {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt", "lights.txt"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "frozen_grass.bmp")) << "the ground texture travels with the track";
    EXPECT_EQ(Editor->Document.TrackName(), "brandnew");
    EXPECT_FALSE(Editor->Document.Modified());
}

// Race mode with real keys and mouse on test2: Ctrl+5, a drag of the start, a
// Shift-drag that turns it, a Ctrl-drag that draws a gate, Ctrl+[ that puts
// it one place earlier; Ctrl+S writes all of it into race.txt.
TEST_F(Desktop, RaceModeEditsTheStartAndGatesAndSaveWritesThem) {
    const fs::path folder = OpenCopyOfTest2();
    TTrackDocument& document = Editor->Document;
    ASSERT_TRUE(document.Race.HasStart);
    const size_t gates = document.Race.Gates.size();
    ASSERT_GE(gates, 2u);
    PressKeys(Viewport, QStringLiteral("ctrl+5"));
    ASSERT_EQ(Form1->Mode(), TEditMode::Race);
    EXPECT_TRUE(Form1->RadioButton5->isChecked());

    // The camera over the start: the view's middle shows it.
    Viewport->Camera.Eye = Vec3Make(document.Race.Start.X, document.Race.Start.Y, 60);
    Editor->State.ViewChanged();
    Viewport->UseDevice();
    const QPoint middle(Viewport->width() / 2, Viewport->height() / 2);
    desktop_test::Drag(Viewport, middle, middle + QPoint(0, 60), 1);
    const TVector3D moved = GroundAt(middle + QPoint(0, 60));
    EXPECT_NEAR(document.Race.Start.X, moved.X, 0.01);
    EXPECT_NEAR(document.Race.Start.Y, moved.Y, 0.01);
    EXPECT_EQ(document.History.UndoName(), "Move start");

    // Shift-drag from anywhere: the start faces the mouse.
    desktop_test::Drag(Viewport, middle + QPoint(-150, -100), middle + QPoint(-60, 150), 1,
                       {QStringLiteral("shift")});
    const TVector3D faced = GroundAt(middle + QPoint(-60, 150));
    EXPECT_NEAR(document.Race.StartHeading, std::atan2(faced.Y - moved.Y, faced.X - moved.X), 0.01);
    EXPECT_EQ(document.History.UndoName(), "Turn start");

    // A new gate, drawn after the last (none is current), then one place earlier.
    const QPoint from = middle + QPoint(-250, -200), to = middle + QPoint(-250, -100);
    desktop_test::Drag(Viewport, from, to, 1, {QStringLiteral("ctrl")});
    ASSERT_EQ(document.Race.Gates.size(), gates + 1);
    const TGate drawn = document.Race.Gates.back();
    const TVector3D a = GroundAt(from), b = GroundAt(to);
    EXPECT_NEAR(drawn.A.X, a.X, 0.01);
    EXPECT_NEAR(drawn.A.Y, a.Y, 0.01);
    EXPECT_NEAR(drawn.B.X, b.X, 0.01);
    EXPECT_NEAR(drawn.B.Y, b.Y, 0.01);
    EXPECT_EQ(document.CurrentGateIndex(), static_cast<int>(gates));
    PressKeys(Viewport, QStringLiteral("ctrl+bracketleft"));
    EXPECT_EQ(document.CurrentGateIndex(), static_cast<int>(gates) - 1);
    EXPECT_EQ(document.History.UndoName(), "Gate earlier");

    PressKeys(Viewport, QStringLiteral("ctrl+s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document.Modified(); }, EventWaitMs));
    TRaceLayout saved;
    TLoadWarnings warnings;
    saved.LoadFromFile((folder / "race.txt").string(), &warnings);
    EXPECT_TRUE(warnings.All().empty());
    ASSERT_EQ(saved.Gates.size(), gates + 1);
    const TGate& second = saved.Gates[gates - 1];
    EXPECT_NEAR(second.A.X, drawn.A.X, 0.006);
    EXPECT_NEAR(second.A.Y, drawn.A.Y, 0.006);
    EXPECT_NEAR(second.B.X, drawn.B.X, 0.006);
    EXPECT_NEAR(second.B.Y, drawn.B.Y, 0.006);
    EXPECT_NEAR(saved.Start.X, moved.X, 0.006);
    EXPECT_NEAR(saved.Start.Y, moved.Y, 0.006);
    EXPECT_NEAR(saved.StartHeading, document.Race.StartHeading, 0.006);
}

// A light put off the terrain shows in the Problems window once the edits
// pause, with the count in the tool panel's status bar; a real double-click
// on it makes the light current in lights mode with the camera over it.
TEST_F(Desktop, ADoubleClickOnAProblemGoesToIt) {
    OpenCopyOfTest2();
    TTrackDocument& document = Editor->Document;
    TProblemsWindow* window = Editor->Forms.Problems;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Editor->Problems.Stale(); }, EventWaitMs));
    const int before = window->List->count();
    EXPECT_EQ(before, 0) << "test2 as generated has no problem: "
                         << (before ? window->List->item(0)->text().toStdString() : "");
    EXPECT_EQ(Form1->ProblemsLabel->text(), QStringLiteral("No problems"));

    TLight* light = document.Lights.AddLight();
    light->X = -300;
    light->Y = 40;
    document.Changed(TLayer::Lights, "Add light");
    const int index = document.Lights.Count() - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->List->count() == before + 1; }, EventWaitMs));
    EXPECT_EQ(Form1->ProblemsLabel->text(), QString::fromStdString(ProblemCountText(before + 1)));
    QListWidgetItem* item = window->List->item(before);
    EXPECT_TRUE(item->text().startsWith(QStringLiteral("Light %1 lies off the terrain").arg(index + 1)))
        << item->text().toStdString();

    Editor->ShowWindow(window);
    ASSERT_TRUE(Activate(window));
    Click(window->List->viewport(), window->List->visualItemRect(item).center(), 1, {}, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return document.CurrentLightIndex() == index; }, EventWaitMs));
    EXPECT_EQ(Form1->Mode(), TEditMode::Lights);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, -300);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Y, 40);
}

// F1 from the view, in terrain mode: the help lists the mode's bindings.
TEST_F(Desktop, F1ShowsTheBindingsOfTheMode) {
    PressKeys(Viewport, QStringLiteral("ctrl+4"));
    Dialogs->Accept();
    PressKeys(Viewport, QStringLiteral("F1"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Dialogs->AllUsed(); }, EventWaitMs)) << "no help";
    std::vector<std::string> shown;
    for (const QString& line : Dialogs->Notes) shown.push_back(line.toStdString());
    EXPECT_EQ(shown, HelpLines(TEditMode::Terrain));
}

} // namespace
