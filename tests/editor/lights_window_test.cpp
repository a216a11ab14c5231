// Light editing on the real windows: placing, picking, moving and sizing with
// the mouse in "lights" mode, the light list, textures and lights.txt.
#include "tests/editor/editor_fixture.h"

#include "editor/ui/picturedialog.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_textures.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <filesystem>

namespace {

using editor_test::EditorWindows;
using testing_support::ReadFile;

// The base SetUp builds the windows first; only then does RadioButton3 put the main form in lights
// mode, before any test clicks the viewport.
class LightsWindow : public EditorWindows {
protected:
    void SetUp() override {
        EditorWindows::SetUp();
        Form1->RadioButton3->click();
    }
    // Control is held on both the press and the release, so each mouse event reaches the viewport
    // with the modifier set.
    void CtrlClick(QPoint p) {
        Press(p, Qt::LeftButton, Qt::ControlModifier);
        Release(p, Qt::LeftButton, Qt::ControlModifier);
    }
};

// A fresh light takes the template's values: the ground point under the click with Z 0, white
// colour, extents 25, flare size 50 and no textures; it becomes current and the flare texture box
// shows empty.
TEST_F(LightsWindow, ACtrlClickMakesALightFromTheTemplateUnlessOneIsNear) {
    CtrlClick(QPoint(300, 300));
    ASSERT_EQ(LightList.Count(), 1);
    const TLight* light = LightList.Light(0);
    const TVector3D g = GroundAt(QPoint(300, 300));
    EXPECT_FLOAT_EQ(light->X, g.X);
    EXPECT_FLOAT_EQ(light->Y, g.Y);
    EXPECT_EQ(light->Z, 0);
    EXPECT_EQ(light->Color, 0xFFFFFFFFu);
    EXPECT_EQ(light->ExtentX, 25);
    EXPECT_EQ(light->ExtentY, 25);
    EXPECT_EQ(light->FlareSize, 50);
    EXPECT_EQ(light->LightTexture, nullptr);
    EXPECT_EQ(light->FlareTexture, nullptr);
    EXPECT_EQ(Form6->CurrentLight(), light);
    EXPECT_TRUE(Form6->Edit1->isVisible());
    EXPECT_EQ(Form6->Edit1->text(), "");

    // 30 pixels is about 3.5 world units at the start height: within 4, picked.
    CtrlClick(QPoint(330, 300));
    // Traced: at the start, half the picture's width, 46.19 units, spans 400 pixels, about 0.115
    // units a pixel, so 30 pixels is 3.46 units and 40 pixels is 4.62; only the first lies within
    // the 4 units that pick an existing light instead of adding one.
    EXPECT_EQ(LightList.Count(), 1);
    EXPECT_EQ(Form6->CurrentLight(), light);
    CtrlClick(QPoint(340, 300)); // about 4.6 away
    EXPECT_EQ(LightList.Count(), 2);
    EXPECT_EQ(Form6->CurrentLight(), LightList.Light(1));

    // A plain click on empty ground leaves no light current.
    Press(QPoint(700, 100), Qt::LeftButton);
    EXPECT_EQ(Form6->CurrentLight(), nullptr);
    EXPECT_EQ(LightList.Count(), 2);
}

TEST_F(LightsWindow, DraggingMovesAltSizesTheFlareShiftSetsTheHeight) {
    // A camera where a pixel is a quarter of a world unit: 90 degrees at height 75.
    Form1->ScrollBar1->setValue(90);
    // With ScrollBar1 at 90 and the height at 75, tan(45) * 75 = 75 units span 300 pixels down and
    // 100 units span 400 across, 0.25 units a pixel both ways.
    Viewport->Camera.Eye.Z = 75;
    CtrlClick(QPoint(400, 300));
    TLight* light = Form6->CurrentLight();
    ASSERT_NE(light, nullptr);

    // An Alt drag of 30 by 40 pixels, 50 pixels or 12.5 units long, sets the flare size to 100.
    Drag(QPoint(400, 300), QPoint(430, 340), Qt::LeftButton, Qt::AltModifier);
    EXPECT_FLOAT_EQ(light->FlareSize, 100);

    // A Shift drag 50 pixels down gives Z = 50 * 0.25 = 12.5; the next, 20 pixels up, gives -5
    // rather than 12.5 - 5, so the height is set from the drag alone, not added to the old one.
    Drag(QPoint(400, 300), QPoint(400, 350), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(light->Z, 12.5f, 1e-4f);
    Drag(QPoint(400, 300), QPoint(400, 280), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(light->Z, -5, 1e-4f);

    // With both modifiers, 40 by 20 pixels is 10 by 5 units, and the extents come out twice that,
    // 20 by 10.
    Drag(QPoint(400, 300), QPoint(440, 320), Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_NEAR(light->ExtentX, 20, 1e-4f);
    EXPECT_NEAR(light->ExtentY, 10, 1e-4f);

    // Every Alt or Shift edit went into the template: the next light is alike.
    CtrlClick(QPoint(100, 100));
    const TLight* next = LightList.Light(1);
    EXPECT_FLOAT_EQ(next->FlareSize, 100);
    EXPECT_NEAR(next->Z, -5, 1e-4f);
    EXPECT_NEAR(next->ExtentX, 20, 1e-4f);

    // A plain drag moves the light and leaves the template.
    Press(QPoint(100, 100), Qt::LeftButton);
    Move(QPoint(200, 120), Qt::LeftButton);
    Release(QPoint(200, 120), Qt::LeftButton);
    const TVector3D g = GroundAt(QPoint(200, 120));
    EXPECT_FLOAT_EQ(next->X, g.X);
    EXPECT_FLOAT_EQ(next->Y, g.Y);
    // Only Alt and Shift edits reach the template; the plain move leaves the template's X
    // untouched.
    EXPECT_NE(Form6->TemplateLight->X, g.X);
}

TEST_F(LightsWindow, TheListShowsOneItemPerLightAndChoosingSelects) {
    CtrlClick(QPoint(100, 100));
    CtrlClick(QPoint(300, 100));
    CtrlClick(QPoint(500, 100));
    ASSERT_EQ(Form6->ListBox1->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Form6->ListBox1->item(i)->text(), "TLight");
    // A press on empty ground clears the current light first, so only the list click can make the
    // third one current.
    Press(QPoint(700, 500), Qt::LeftButton); // none current
    ASSERT_EQ(Form6->CurrentLight(), nullptr);

    const QRect third = Form6->ListBox1->visualItemRect(Form6->ListBox1->item(2));
    QTest::mouseClick(Form6->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    EXPECT_EQ(Form6->CurrentLight(), LightList.Light(2));
}

TEST_F(LightsWindow, ADoubleClickInTheListBringsALightOffTheScreenIntoView) {
    CtrlClick(QPoint(300, 200));
    CtrlClick(QPoint(340, 200));
    ASSERT_EQ(Form6->ListBox1->count(), 2);
    const TVector3D start = Viewport->Camera.Eye;
    // 500 units is far beyond the 46.19 either side that the picture shows, so both lights are off
    // the screen.
    Viewport->Camera.Eye.X += 500; // both lights are off the screen now
    const float away = Viewport->Camera.Eye.X;
    const auto click = [&](int row, bool twice) {
        const QPoint at = Form6->ListBox1->visualItemRect(Form6->ListBox1->item(row)).center();
        QTest::mouseClick(Form6->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The double click follows a full click, so the list sees a first press before the
        // double-click event.
        if (twice) QTest::mouseDClick(Form6->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(0, false);
    EXPECT_EQ(Form6->CurrentLight(), LightList.Light(0));
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, away) << "a single click only chooses";
    click(0, true);
    const TLight* first = LightList.Light(0);
    // The camera is centred on the light's X and Y and keeps its height.
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, first->X);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Y, first->Y);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, start.Z);
    // The second light is 40 pixels, about 4.6 units, right of the first, well inside the nine
    // tenths of 46.19 that count as shown, so the camera does not move.
    click(1, true); // shown beside the first: the camera stays
    EXPECT_EQ(Form6->CurrentLight(), LightList.Light(1));
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, first->X);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Y, first->Y);
}

TEST_F(LightsWindow, SavingWritesOneLinePerLight) {
    // Button4 writes lights.txt into the temporary folder even with no lights, leaving it empty.
    Form6->Button4->click();
    ASSERT_TRUE(std::filesystem::exists(Temp / "lights.txt"));
    EXPECT_EQ(ReadFile(Temp / "lights.txt"), "");

    TLight* light = LightList.AddLight();
    light->X = 1;
    light->Y = 2;
    light->Z = 3;
    light->Color = 0xFFFFFFFF;
    light->ExtentX = light->ExtentY = 25;
    light->FlareSize = 50;
    Form6->Button4->click();
    // Each light is one CRLF-ended line: X, Y, Z, a 0.00 field, the colour as $ and eight hex
    // digits, ExtentX, ExtentY and the flare size, all with two decimals, then two texture names,
    // empty here.
    EXPECT_EQ(ReadFile(Temp / "lights.txt"), "1.00,2.00,3.00,0.00,$FFFFFFFF,25.00,25.00,50.00,,\r\n");
}

TEST_F(LightsWindow, PickedTexturesAreSavedRelativeAndLoadBack) {
    const std::string flare = Temp.Write("textures/flare.tga", editor_test::SolidTga(4, 2, 0xFF8000));
    const std::string patch = Temp.Write("textures/patch.tga", editor_test::SolidTga(2, 2, 0x00FF00));
    // With no light current Button2 opens no dialog, so the handler queued next waits for the
    // click after the Ctrl-click.
    Form6->Button2->click(); // no current light: no dialog
    CtrlClick(QPoint(400, 300));

    Dialogs->Add([&](QWidget* dialog) {
        auto* pictures = qobject_cast<TPictureDialog*>(dialog);
        ASSERT_NE(pictures, nullptr);
        pictures->selectFile(QString::fromStdString(flare));
        // The user clicks the file in the dialog's list.
        auto* list = pictures->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(files, nullptr);
        QModelIndex index;
        // The file system model fills in its folder asynchronously, so the file's index is polled
        // until it becomes valid.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            index = files->index(QString::fromStdString(flare));
            return index.isValid();
        }));
        list->setCurrentIndex(index);
        // The preview also updates after the current index changes; 4 x 2 is the width and height
        // the picture was written with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures->PreviewText->text().isEmpty(); }));
        EXPECT_EQ(pictures->PreviewText->text(), "4 x 2") << "the .tga shows in the preview";
        editor_test::TypeFileName(pictures, flare);
        static_cast<QDialog*>(pictures)->accept();
    });
    Form6->Button2->click();
    // The queued answer is taken by the next file dialog, the one Button3 opens for the light
    // patch.
    Dialogs->ChooseFile(patch);
    Form6->Button3->click();
    const TLight* light = Form6->CurrentLight();
    ASSERT_NE(light->FlareTexture, nullptr);
    ASSERT_NE(light->LightTexture, nullptr);
    EXPECT_EQ(Form6->Edit1->text().toStdString(), flare);
    EXPECT_EQ(Form6->Edit2->text().toStdString(), patch);
    // Picking a texture also sets it on the template, as the same texture object.
    EXPECT_EQ(Form6->TemplateLight->FlareTexture, light->FlareTexture);

    Form6->Button4->click();
    const std::string text = ReadFile(Temp / "lights.txt");
    // Names are written relative to the folder lights.txt is saved in, light patch first and flare
    // second.
    EXPECT_NE(text.find(",textures/patch.tga,textures/flare.tga\r\n"), std::string::npos) << text;

    // Loading replaces the lights; the textures come back from their names.
    std::filesystem::copy_file(Temp / "lights.txt", Temp / "saved.txt");
    // Loading reads the copy, saved.txt, and Button1 replaces every light with the file's single
    // one.
    Dialogs->ChooseFile(Temp / "saved.txt");
    Form6->Button1->click();
    EXPECT_EQ(Form6->CurrentLight(), nullptr);
    ASSERT_EQ(LightList.Count(), 1);
    EXPECT_NE(LightList.Light(0)->FlareTexture, nullptr);
    EXPECT_NE(LightList.Light(0)->LightTexture, nullptr);
    EXPECT_EQ(Form6->ListBox1->count(), 1);

    // A loaded light picked on the viewport takes a texture, and its box shows it.
    Press(QPoint(400, 300), Qt::LeftButton);
    Release(QPoint(400, 300), Qt::LeftButton);
    ASSERT_EQ(Form6->CurrentLight(), LightList.Light(0));
    Dialogs->ChooseFile(patch);
    Form6->Button2->click();
    EXPECT_TRUE(Form6->Edit1->isVisible());
    EXPECT_EQ(Form6->Edit1->text().toStdString(), patch);
    EXPECT_NE(LightList.Light(0)->FlareTexture, nullptr);
}

TEST_F(LightsWindow, ALightPatchBrightensTheDarkenedGround) {
    const std::string path = Temp.Write("ground/terrain.txt", "size:200|200|2|2\r\ntile:|0|0\r\n");
    std::string error;
    ASSERT_TRUE(Form7->LoadTerrain(path, error)) << error;
    // The main form's Edit1 sets the colour the ground is darkened to; the far pixel must stay
    // within 3 of it, while the white patch under the light lifts red above 200.
    Form1->Edit1->setText("$202020");
    CtrlClick(QPoint(400, 300));
    const QImage picture = Picture();
    EXPECT_GT(editor_test::Red(picture.pixel(400, 300)), 200) << "under the white patch";
    EXPECT_TRUE(editor_test::ColorNear(picture.pixel(50, 50), 0x202020, 3)) << "away from it";
}

} // namespace
