// Terrain editing on the real windows: the brush bars and labels, strokes in
// "terrain" mode, saving terrain.txt and closing the window.
#include "tests/editor/editor_fixture.h"

#include "engine/core/e_d3ddef.h"
#include "engine/world/e_textures.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>
#include <sstream>

namespace {

using editor_test::EditorWindows;
using testing_support::ReadFile;

class TerrainWindow : public EditorWindows {
protected:
    // One tile of 2 x 2 cells, 10 units each, textured with ground/grass.tga.
    void LoadSmallTerrain() {
        // The texture file is written before terrain.txt because the tile line names it and the
        // load is expected to give the tile a texture (checked below).
        Temp.Write("ground/grass.tga", editor_test::SolidTga(2, 2, 0x40A040));
        // The tile index 5|5 with a tile size of 20 puts the tile at 100..120 on both axes, so its
        // centre vertex is at (110, 110), which the stroke tests look down on.
        const std::string path = Temp.Write("ground/terrain.txt", "size:20|20|2|2\r\ntile:grass.tga|5|5\r\n");
        std::string error;
        // A failed ASSERT here returns only from this helper, not from the calling test, so
        // callers go on even if the load failed.
        ASSERT_TRUE(Form7->LoadTerrain(path, error)) << error;
        ASSERT_EQ(Form7->Terrain().Tiles.Count(), 1);
        ASSERT_NE(Form7->Terrain().Tiles.Tile(0)->Texture, nullptr);
    }
    // Writes height and colour into vertex k of tile 0 by locking its vertex buffer for writing; k
    // is not checked and must stay within the tile's nine vertices.
    void SetVertex(int k, float height, uint32_t color) {
        Viewport->UseDevice();
        TTile& tile = *Form7->Terrain().Tiles.Tile(0);
        uint8_t* data = nullptr;
        // The lock result is checked so that a failed lock stops here before data, still null, is
        // written through.
        ASSERT_TRUE(gfx::Succeeded(tile.VertexBuffer->Lock(0, 0, data, 0)));
        reinterpret_cast<TEngineVertex*>(data)[k].Z = height;
        reinterpret_cast<TEngineVertex*>(data)[k].Color = color;
        tile.VertexBuffer->Unlock();
    }
    // Reads back the height of vertex k of tile 0 under a read-only lock, after making the
    // viewport's device current as SetVertex does.
    float Height(int k) {
        Viewport->UseDevice();
        TTile& tile = *Form7->Terrain().Tiles.Tile(0);
        uint8_t* data = nullptr;
        tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY);
        const float z = reinterpret_cast<TEngineVertex*>(data)[k].Z;
        tile.VertexBuffer->Unlock();
        return z;
    }
};

// The bars hold integers and the brush gets scaled values: the radius bar is divided by 10 (100
// gives 10, 123 gives 12.3) and the two strength bars by 10000 (100 gives 0.01, 7 gives 0.0007).
TEST_F(TerrainWindow, TheBarsSetTheBrushAndTheirLabels) {
    // The bars and labels start at the brush's values.
    EXPECT_EQ(Form7->Label1->text(), "0.010");
    EXPECT_EQ(Form7->Label2->text(), "10");
    EXPECT_EQ(Form7->Label3->text(), "0.001");
    EXPECT_EQ(Form7->ScrollBar1->value(), 100);
    EXPECT_EQ(Form7->ScrollBar2->value(), 100);
    EXPECT_EQ(Form7->ScrollBar3->value(), 10);
    EXPECT_FLOAT_EQ(Form7->Brush.BrushRadius, 10);
    EXPECT_FLOAT_EQ(Form7->Brush.HeightStrength, 0.01f);
    EXPECT_FLOAT_EQ(Form7->Brush.ColorStrength, 0.001f);
    Form7->ScrollBar2->setValue(123);
    // The radius label prints the float widened to double, so 12.3f shows its binary error in the
    // digits after 12.3.
    EXPECT_EQ(Form7->Label2->text(), "12.3000001907349");
    EXPECT_FLOAT_EQ(Form7->Brush.BrushRadius, 12.3f);
    Form7->ScrollBar1->setValue(50);
    EXPECT_EQ(Form7->Label1->text(), "0.005");
    EXPECT_FLOAT_EQ(Form7->Brush.HeightStrength, 0.005f);
    Form7->ScrollBar3->setValue(7);
    // The strength labels show three decimals, so 0.0007 reads as "0.001" while the brush keeps
    // the exact value.
    EXPECT_EQ(Form7->Label3->text(), "0.001");
    EXPECT_FLOAT_EQ(Form7->Brush.ColorStrength, 0.0007f);

    // The queued colour answers the dialog that Button2 opens; the brush stores it with FF in the
    // top byte, so 0x0000FF becomes 0xFF0000FF.
    Dialogs->ChooseColor(0x0000FF);
    Form7->Button2->click();
    EXPECT_EQ(Form7->Brush.PaintColor, 0xFF0000FFu);
}

// RadioButton4 selects terrain mode, and (400, 300) is the middle of the picture, right above
// vertex 4, the tile's centre.
TEST_F(TerrainWindow, ACtrlStrokeRaisesTheGroundUnderTheMouseByATenthPerMove) {
    LoadSmallTerrain();
    Form1->RadioButton4->click();
    // Look straight down on the tile's centre vertex (110, 110).
    Viewport->Camera.Eye = Vec3Make(110, 110, 60);
    Press(QPoint(400, 300), Qt::LeftButton, Qt::ControlModifier);
    Move(QPoint(400, 300), Qt::LeftButton, Qt::ControlModifier);
    Move(QPoint(400, 300), Qt::LeftButton, Qt::ControlModifier);
    Release(QPoint(400, 300), Qt::LeftButton, Qt::ControlModifier);
    // Two moves at 0.1 each give 0.2, so the press and release add nothing. Vertex 0 at (100, 100)
    // is sqrt(200), about 14.1 units, from the centre, which is beyond the radius of 10.
    EXPECT_NEAR(Height(4), 0.2f, 1e-5f);
    EXPECT_EQ(Height(0), 0) << "about 14 units away, outside the radius";
    Move(QPoint(400, 300), Qt::NoButton, Qt::ControlModifier);
    EXPECT_NEAR(Height(4), 0.2f, 1e-5f) << "no stroke without the left button";
}

// The saved file has a size line, a tile line and one vtx line per vertex, 3 x 3 = 9 for 2 x 2
// cells, so 11 lines. Sizes and heights get two decimals (12.3 becomes "12.30") and colours a "$"
// with eight hex digits.
TEST_F(TerrainWindow, SavingWritesSizeTileAndNineVerticesWithTheBareTextureName) {
    LoadSmallTerrain();
    SetVertex(0, 12.3f, 0xFF102030);
    SetVertex(8, -0.5f, 0x80FFFFFF);
    const std::string path = Temp / "ground/out.txt";
    Dialogs->ChooseFile(path);
    Form7->Button3->click();

    std::istringstream lines(ReadFile(path));
    std::vector<std::string> all;
    // getline splits on "\n" only, so each line keeps its "\r"; this is why the expected strings
    // end in "\r".
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[0], "size:20.00|20.00|2|2\r");
    EXPECT_EQ(all[1], "tile:grass.tga|5|5\r");
    EXPECT_EQ(all[2], "vtx:0|0|$FF102030|12.30\r");
    // Each vtx line starts with tile 0 and then its vertex index, so the nine vertices are written
    // in order 0 to 8.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(all[2 + k].rfind("vtx:0|" + std::to_string(k) + "|", 0), 0u) << all[2 + k];
    EXPECT_EQ(all[10], "vtx:0|8|$80FFFFFF|-0.50\r");

    // The terrain reader reads it back.
    Viewport->UseDevice();
    // A TTerrain of its own, apart from the window, reads the file back, so the check covers the
    // reader as well as the writer.
    TTerrain loaded;
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Tiles.Count(), 1);
    EXPECT_NE(loaded.Tiles.Tile(0)->Texture, nullptr);
    uint8_t* data = nullptr;
    loaded.Tiles.Tile(0)->VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY);
    EXPECT_FLOAT_EQ(reinterpret_cast<TEngineVertex*>(data)[0].Z, 12.3f);
    EXPECT_EQ(reinterpret_cast<TEngineVertex*>(data)[8].Color, 0x80FFFFFFu);
    loaded.Tiles.Tile(0)->VertexBuffer->Unlock();
}

TEST_F(TerrainWindow, ASaveIntoAnotherFolderWritesARelativeNameAndAFailedSaveSaysError) {
    LoadSmallTerrain();
    const std::string path = Temp / "tracks/mine/terrain.txt";
    std::filesystem::create_directories(Temp / "tracks/mine");
    std::string error;
    ASSERT_TRUE(Form7->SaveTerrain(path, error)) << error;
    // The texture name is written relative to the folder saved into: from tracks/mine it goes up
    // two levels to reach ground/grass.tga.
    EXPECT_NE(ReadFile(path).find("tile:../../ground/grass.tga|5|5\r\n"), std::string::npos);

    // Saving into a folder that does not exist fails; the queued OK answers the one message box,
    // whose text is exactly "error".
    Dialogs->ChooseFile(Temp / "no/such/folder/terrain.txt");
    Dialogs->ClickOk();
    Form7->Button3->click();
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0], "error");

    // Loading a file that cannot be read keeps the window usable.
    EXPECT_FALSE(Form7->LoadTerrain(Temp / "missing.txt", error));
    EXPECT_FALSE(error.empty());
}

// RenderFrame draws a frame while the grid overlay is on, before the box turns it off again.
TEST_F(TerrainWindow, TheGridBoxSetsTheOverlayAndClosingOnlyHidesTheWindow) {
    LoadSmallTerrain();
    Form7->CheckBox1->click();
    EXPECT_TRUE(Form7->Terrain().ShowGrid);
    Viewport->RenderFrame();
    Form7->CheckBox1->click();
    EXPECT_FALSE(Form7->Terrain().ShowGrid);

    // Closing hides the window; the terrain stays, draws and takes strokes.
    Form7->close();
    EXPECT_FALSE(Form7->isVisible());
    ASSERT_EQ(Form7->Terrain().Tiles.Count(), 1);
    Form1->RadioButton4->click();
    Viewport->Camera.Eye = Vec3Make(110, 110, 60);
    // A drag from one point to the same point raises the centre by a single 0.1, even while the
    // window is hidden.
    Drag(QPoint(400, 300), QPoint(400, 300), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_NEAR(Height(4), 0.1f, 1e-5f);
    EXPECT_TRUE(Editor->Document.Modified());

    // The tool panel shows it again.
    Form1->ShowTerrainAction->trigger();
    EXPECT_TRUE(Form7->isVisible());
}

} // namespace
