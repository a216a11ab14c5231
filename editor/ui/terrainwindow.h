// terrainwindow: TForm7 ("Terrain"), the terrain window. It loads a
// terrain.txt into the track document, toggles the grid overlay, sets the
// brush of "terrain" mode (strength of height and colour, radius, paint
// colour) and saves terrain.txt to a chosen path with texture names relative
// to its folder. The terrain is the document's: closing the window only hides
// it, and the tool panel shows it again.
//
// Brush radius in world units; strengths per world unit of brush weight (see
// terrainbrush.h). The scroll bars start at 0 and their labels at "Label1" to
// "Label3", out of step with the start values until a bar moves.
#pragma once

#include "editor/core/edittools.h"
#include "editor/core/shiftstate.h"
#include "editor/core/terrainbrush.h"
#include "editor/core/trackdocument.h"
#include "editor/ui/editorcontext.h"
#include "engine/world/e_terrain.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;

class TForm7 : public QWidget, private TDocumentListener {
    Q_OBJECT
public:
    explicit TForm7(TEditorContext& context);
    ~TForm7() override;

    // The document's terrain.
    TTerrain& Terrain() const;
    // Draws the terrain.
    void RenderTerrain();
    // A viewport move in "terrain" mode: the terrain tool's move, one
    // application of the brush.
    void TerrainBrush(TShiftState shift, const TVector3D& g);
    // Writes the terrain to path (its texture names relative to path's folder);
    // false with a reason when it cannot, leaving any old file as it was.
    bool SaveTerrain(const std::string& path, std::string& error) const;
    // Replaces the terrain with the one in path; false with the reader's
    // message when the file cannot be read, and the terrain stays as it was.
    // The reader's warnings go to warnings when given.
    bool LoadTerrain(const std::string& path, std::string& error, TLoadWarnings* warnings = nullptr);

    // The terrain tool's BrushRadius, ColorStrength, HeightStrength, PaintColor.
    TTerrainBrushSettings& Brush;

    QCheckBox* CheckBox1;   // "grid"
    QScrollBar* ScrollBar1; // HeightStrength * 10000
    QScrollBar* ScrollBar2; // BrushRadius * 10
    QScrollBar* ScrollBar3; // ColorStrength * 10000
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Button1; // "Load"
    QPushButton* Button2; // "color"
    QPushButton* Button3; // "Save"
    QFrame* Shape1;       // the paint colour's swatch
    // Beyond the brush of old: the bars' names, what a drag does (raise /
    // lower / paint, flatten, smooth, set height, tile texture), the height
    // "set height" works toward, the texture "tile texture" paints (the
    // track's, the program's, or any picture), and contour lines of the
    // heights over the terrain.
    QLabel* HeightCaption;
    QLabel* RadiusCaption;
    QLabel* ColorCaption;
    QComboBox* BrushKind;
    QDoubleSpinBox* TargetHeight;
    QComboBox* TileTexture;
    QCheckBox* HeightsBox; // "heights"
    // Fills TileTexture: the textures the track's tiles use, then the program's.
    void ListTextures();

private:
    void FormCreate();
    void CheckBox1Click();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void BrushKindChanged();
    // A track opened or made: its textures join the list.
    void DocumentChanged(const TDocumentChange& change) override;
    void TileTextureChosen(int index);

    TEditorContext& Context;
};
