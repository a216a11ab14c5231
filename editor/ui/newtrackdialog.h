// newtrackdialog: the "New Track" dialog of the Track menu (Ctrl+N): the size
// of the track in tiles, the tile's size and cells, the ground's height and
// texture (the program's data textures, or any picture, which Save Track
// copies into the track's folder). What the settings cannot make is said under
// the fields and keeps OK greyed (newtrack.h gives the limits).
#pragma once

#include "editor/core/newtrack.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

class TNewTrackDialog : public QDialog {
    Q_OBJECT
public:
    explicit TNewTrackDialog(QWidget* parent);
    TNewTrackSettings Settings() const;
    // The settings chosen, or false on Cancel.
    static bool Ask(QWidget* parent, TNewTrackSettings& settings);

    QSpinBox* TilesX;
    QSpinBox* TilesY;
    QDoubleSpinBox* TileSize;
    QSpinBox* Cells;
    QDoubleSpinBox* BaseHeight;
    QComboBox* Texture; // the data's pictures, "(none)" and "Other picture..."
    QLabel* Problem;
    QDialogButtonBox* Buttons;

private:
    void Check();
    void TextureChosen(int index);
};
