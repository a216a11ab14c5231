// Object placement on the real windows: the model list, placing, moving and
// turning with the mouse in "Meshes" mode, and objects.txt.
#include "tests/editor/editor_fixture.h"

#include "editor/core/dirtravel.h"
#include "engine/world/e_meshes.h"
#include "platform/os/paths.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

namespace {

using editor_test::EditorWindows;
using testing_support::ReadFile;
namespace fs = std::filesystem;

// The two models are copied into the temporary folder's data/objects before the base SetUp builds
// the windows, so the model list finds them at start; RadioButton2 then puts the main form in
// Meshes mode.
class ObjectsWindow : public EditorWindows {
protected:
    void SetUp() override {
        const fs::path models = fs::path(CINDERPIKE_BIN_DIR) / "data/objects";
        fs::create_directories(Temp.Path() / "data/objects/trees");
        fs::copy_file(models / "cabin.x", Temp.Path() / "data/objects/farm1.x");
        fs::copy_file(models / "pine.x", Temp.Path() / "data/objects/trees/pine.x");
        EditorWindows::SetUp();
        Form1->RadioButton2->click();
    }

    // Double-clicks the model list's item of that text.
    void Place(const QString& text) {
        // The text must match exactly one item; a failed assertion here returns only from Place,
        // not from the test.
        const QList<QListWidgetItem*> items = Form4->ListBox1->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        const QRect rect = Form4->ListBox1->visualItemRect(items[0]);
        // What the X server delivers for a double click: press, release,
        // double click, release.
        QWidget* list = Form4->ListBox1->viewport();
        QTest::mousePress(list, Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, rect.center());
    }
};

TEST_F(ObjectsWindow, TheModelListShowsTheModelsUnderDataObjects) {
    ASSERT_EQ(Form4->ListBox1->count(), 2);
    // Names are shown with backslashes and the data\objects prefix; a model in a subfolder carries
    // the subfolder's name, and farm1.x comes before trees\pine.x.
    EXPECT_EQ(Form4->ListBox1->item(0)->text(), "data\\objects\\farm1.x");
    EXPECT_EQ(Form4->ListBox1->item(1)->text(), "data\\objects\\trees\\pine.x");

    // Showing the window lists again and keeps the chosen model chosen;
    // without the folder the list is empty.
    Form4->ListBox1->setCurrentRow(1);
    Form4->hide();
    Form4->show();
    ASSERT_EQ(Form4->ListBox1->count(), 2);
    ASSERT_TRUE(Form4->ListBox1->currentItem());
    EXPECT_TRUE(Form4->ListBox1->currentItem()->isSelected());
    EXPECT_EQ(Form4->ListBox1->currentItem()->text(), "data\\objects\\trees\\pine.x");
    // Started where there is no data\objects, the window lists the data folder's
    // models, the folder loading objects.txt takes them from, and they place.
    Form4->hide();
    // With data removed from the temporary folder, the window falls back to the program's data
    // folder; TravelDir over that folder builds the expected list to compare with.
    fs::remove_all(Temp.Path() / "data");
    Form4->show();
    std::vector<std::string> programModels;
    TravelDir(os::DataFolder() + "data\\objects", ".x", programModels, true, true);
    ASSERT_FALSE(programModels.empty());
    ASSERT_EQ(Form4->ListBox1->count(), static_cast<int>(programModels.size()));
    EXPECT_EQ(Form4->ListBox1->item(0)->text().toStdString(),
              "data\\objects\\" + os::ExtractFileName(programModels[0]));
    Place(Form4->ListBox1->item(0)->text());
    ASSERT_EQ(MeshObjects.Count(), 1);
    EXPECT_NE(MeshObjects.Objects(0)->Mesh->Mesh, nullptr) << "the model loads from the data folder";
    // The placed-objects list shows the same text the model list did.
    EXPECT_EQ(Form4->ListView1->topLevelItem(0)->text(0), Form4->ListBox1->item(0)->text());
}

// A model named in another encoding than UTF-8 (a Windows-1252 "ä" here)
// shows with a replacement character, yet places and saves under its own name.
TEST_F(ObjectsWindow, AModelWhoseNameIsNotUtf8IsPlacedUnderItsOwnName) {
    const std::string name = "h\xE4user.x";
    fs::copy_file(fs::path(CINDERPIKE_BIN_DIR) / "data/objects/cabin.x", Temp.Path() / "data/objects" / name);
    // Hiding and showing Form4 lists the folder again, picking up the model just copied.
    Form4->hide();
    Form4->show();
    ASSERT_EQ(Form4->ListBox1->count(), 3);
    // The new name sorts between farm1.x and trees\pine.x, at row 1.
    Place(Form4->ListBox1->item(1)->text());
    ASSERT_EQ(MeshObjects.Count(), 1);
    const TMeshObject* placed = MeshObjects.Objects(0);
    // The mesh is registered under the raw bytes of the file name, not under the text the list
    // shows.
    EXPECT_EQ(MeshManager.NameOf(placed->Mesh), "data\\objects\\" + name);
    EXPECT_NE(placed->Mesh->Mesh, nullptr) << placed->Mesh->LoadError;
    Form4->Button1->click();
    // A saved line holds the model's file name without its folder, then position X, Y, Z and
    // rotation X, Y, Z with two decimals.
    EXPECT_EQ(ReadFile(Temp / "objects.txt"), name + ",0.00,0.00,0.00,0.00,0.00,0.00\r\n");
}

TEST_F(ObjectsWindow, PlacedObjectsStartAtTheLastPositionAndRotationAndBecomeCurrent) {
    // The first object is placed at the origin with no rotation, as nothing has been dragged yet.
    Place("data\\objects\\farm1.x");
    ASSERT_EQ(MeshObjects.Count(), 1);
    TMeshObject* first = MeshObjects.Objects(0);
    EXPECT_EQ(Form4->CurrentObject(), first);
    ASSERT_NE(first->Mesh, nullptr);
    EXPECT_NE(first->Mesh->Mesh, nullptr) << first->Mesh->LoadError;

    // Drag it, then turn it with Shift: the mouse's x decides the roll.
    Drag(QPoint(400, 300), QPoint(500, 350), Qt::LeftButton);
    const TVector3D g = GroundAt(QPoint(500, 350));
    EXPECT_FLOAT_EQ(first->Position.X, g.X);
    EXPECT_FLOAT_EQ(first->Position.Y, g.Y);
    EXPECT_EQ(first->Position.Z, 0);
    // Ending the Shift drag at x 157 gives a roll of 3.14 radians about Z.
    Drag(QPoint(10, 300), QPoint(157, 300), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(first->Rotation.Z, 3.14f, 1e-6f);
    EXPECT_FLOAT_EQ(first->Position.X, g.X) << "Shift turns, it does not move";

    // Later placements copy the last position and rotation set by dragging, not the origin.
    Place("data\\objects\\trees\\pine.x");
    Place("data\\objects\\trees\\pine.x");
    ASSERT_EQ(MeshObjects.Count(), 3);
    for (int i = 1; i < 3; ++i) {
        const TMeshObject* placed = MeshObjects.Objects(i);
        EXPECT_FLOAT_EQ(placed->Position.X, g.X);
        EXPECT_FLOAT_EQ(placed->Position.Y, g.Y);
        EXPECT_NEAR(placed->Rotation.Z, 3.14f, 1e-6f);
    }
    // Both pine objects point at one mesh entry.
    EXPECT_EQ(MeshObjects.Objects(1)->Mesh, MeshObjects.Objects(2)->Mesh) << "one model, shared";
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(2));
    ASSERT_EQ(Form4->ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(Form4->ListView1->topLevelItem(2)->text(0), "data\\objects\\trees\\pine.x");
}

TEST_F(ObjectsWindow, MovesWithoutTheLeftButtonOrACurrentObjectChangeNothing) {
    // With nothing current the drag is ignored and the last placement position stays at 0.
    Drag(QPoint(400, 300), QPoint(500, 350), Qt::LeftButton); // no current object yet
    EXPECT_EQ(Form4->LastObjectPos.X, 0);
    Place("data\\objects\\farm1.x");
    TMeshObject* object = Form4->CurrentObject();
    ASSERT_NE(object, nullptr);
    // Moving with no button, dragging with the right button and moving with the middle one held
    // all leave the object where it was placed.
    Move(QPoint(600, 100), Qt::NoButton);
    Drag(QPoint(600, 100), QPoint(700, 100), Qt::RightButton);
    Move(QPoint(650, 500), Qt::MiddleButton);
    EXPECT_EQ(object->Position.X, 0);
    EXPECT_EQ(object->Position.Y, 0);
}

TEST_F(ObjectsWindow, ChoosingInTheListMakesThatObjectCurrent) {
    Place("data\\objects\\farm1.x");
    Place("data\\objects\\trees\\pine.x");
    Form4->ListView1->setCurrentItem(Form4->ListView1->topLevelItem(0));
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(0));
    Form4->ListView1->setCurrentItem(Form4->ListView1->topLevelItem(1));
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(1));
    // Clearing the list's selection does not clear the current object.
    Form4->ListView1->clearSelection();
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(1));
}

TEST_F(ObjectsWindow, ADoubleClickInTheListBringsAnObjectOffTheScreenIntoView) {
    Place("data\\objects\\farm1.x");
    Place("data\\objects\\trees\\pine.x");
    const TVector3D start = Viewport->Camera.Eye;
    // Offsets of 10 and 5 units from the eye are within nine tenths of the 46.19 by 34.64 units
    // shown either side at the start, while -250, 400 is far outside.
    MeshObjects.Objects(0)->Position = Vec3Make(start.X + 10, start.Y - 5, 0); // in the picture
    MeshObjects.Objects(1)->Position = Vec3Make(-250, 400, 0);                 // far from it
    const auto click = [&](int row, bool twice) {
        QTreeWidgetItem* item = Form4->ListView1->topLevelItem(row);
        const QPoint at = Form4->ListView1->visualItemRect(item).center();
        QTest::mouseClick(Form4->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (twice) QTest::mouseDClick(Form4->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(0, true);
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(0));
    // A double click on an object already shown leaves the camera where it was.
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, start.X) << "a shown object leaves the camera";
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Y, start.Y);
    click(1, false);
    EXPECT_EQ(Form4->CurrentObject(), MeshObjects.Objects(1));
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, start.X) << "a single click only chooses";
    click(1, true);
    // The camera centres on the far object's X and Y and keeps its height.
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.X, -250);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Y, 400);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, start.Z);
}

TEST_F(ObjectsWindow, SavingWritesFileNamesAndTwoDecimalsAndLoadingFindsTheModelsBesideTheProgram) {
    Place("data\\objects\\farm1.x");
    Place("data\\objects\\trees\\pine.x");
    TMeshObject* farm = MeshObjects.Objects(0);
    farm->Position = Vec3Make(10, 20, 0);
    farm->Rotation = Vec3Make(0, 0, 1.5f);
    // UpdateMatrix follows the direct changes to Position and Rotation; the saved line reflects
    // those fields.
    farm->UpdateMatrix();
    Form4->Button1->click();
    const std::string text = ReadFile(Temp / "objects.txt");
    // Only file names are written, one CRLF-ended line per object in placement order.
    EXPECT_EQ(text, "farm1.x,10.00,20.00,0.00,0.00,0.00,1.50\r\npine.x,0.00,0.00,0.00,0.00,0.00,0.00\r\n");

    const std::string saved = Temp.Write("track/objects.txt", "pine.x,1,2,0,0,0,0.5\r\n");
    // Loading first asks a question; the queued OK answers it, then the queued file answers the
    // open dialog.
    Dialogs->ClickOk();
    Dialogs->ChooseFile(saved);
    Form4->Button2->click();
    EXPECT_EQ(Form4->CurrentObject(), nullptr) << "the old objects are gone";
    ASSERT_EQ(MeshObjects.Count(), 1);
    const TMeshObject* loaded = MeshObjects.Objects(0);
    // The file names only pine.x, and the model is found in data/objects beside the program, not
    // in the track's folder.
    EXPECT_NE(loaded->Mesh->Mesh, nullptr) << "pine.x from data/objects beside the program";
    EXPECT_EQ(os::ExtractFileName(MeshManager.NameOf(loaded->Mesh)), "pine.x");
    EXPECT_FLOAT_EQ(loaded->Rotation.Z, 0.5f);
    // The placed-objects list is rebuilt from the loaded objects alone.
    ASSERT_EQ(Form4->ListView1->topLevelItemCount(), 1);
}

TEST_F(ObjectsWindow, ClearAndAnEmptySave) {
    Place("data\\objects\\farm1.x");
    // Button3 removes every object, clears the current one and empties the list.
    Form4->Button3->click();
    EXPECT_EQ(MeshObjects.Count(), 0);
    EXPECT_EQ(Form4->CurrentObject(), nullptr);
    EXPECT_EQ(Form4->ListView1->topLevelItemCount(), 0);
    // With no objects and none current, a drag must change nothing.
    Drag(QPoint(400, 300), QPoint(500, 350), Qt::LeftButton); // nothing left to move
    Form4->Button1->click();
    EXPECT_TRUE(fs::exists(Temp / "objects.txt"));
    EXPECT_EQ(ReadFile(Temp / "objects.txt"), "");

    // Button2 asks before loading; the question recorded last is "sure?", answered here with
    // Cancel.
    Dialogs->ClickCancel();
    Form4->Button2->click();
    EXPECT_EQ(Dialogs->Texts.back(), "sure?");
}

} // namespace
