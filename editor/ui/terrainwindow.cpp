/*
 * Builds the terrain tool window on fixed geometry and binds its controls to the terrain tool's
 * brush settings, which it holds by reference as Brush, so each control writes straight into the
 * settings the tool uses. The scroll bars map integers to brush values, and the kind combo enables
 * only the control that kind uses. The texture combo lists the tiles' and the data folder's
 * pictures plus an entry that opens a picture dialog. Load and Save go through the track document,
 * and a document change that replaces the terrain relists the textures.
 */
#include "editor/ui/terrainwindow.h"

#include "editor/core/dirtravel.h"
#include "editor/core/editorstate.h"
#include "editor/core/trackproblems.h"
#include "editor/core/tracksave.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "editor/ui/picturedialog.h"
#include "engine/world/e_textures.h"
#include "platform/os/paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// The brush bars: 105 by 16 at the window's left edge, over min..max.
QScrollBar* AddBrushBar(QWidget* parent, int top, int min, int max, const QString& tip) {
    // The bar starts at min; FormCreate later moves it to the brush's start value with signals
    // blocked.
    QScrollBar* bar = AddScrollBar(parent, 8, top, 105, 16, min, max, min);
    bar->setToolTip(tip);
    return bar;
}

void FillSwatch(QFrame* swatch, uint32_t color) {
    // Only the low 24 bits are shown, as six hex digits padded with zeros: 0xFF00A0FF becomes
    // #00a0ff.
    swatch->setStyleSheet(QStringLiteral("background-color: #%1; border: 1px solid black;")
                              .arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

} // namespace

TForm7::TForm7(TEditorContext& context) : Brush(context.Tools->Terrain.Brush), Context(context) {
    setWindowTitle(QStringLiteral("Terrain"));
    move(995, 401);
    resize(168 - FrameWidth, 329 - FrameHeight);

    CheckBox1 = new QCheckBox(QStringLiteral("grid"), this);
    CheckBox1->setGeometry(8, 8, 97, 17);
    // Height strength in 1/10000 (up to 0.05), radius in tenths (0.1 to 100),
    // colour strength in 1/10000 (up to 0.05): each range holds the brush's
    // starting value, which the bars and labels show from the start.
    ScrollBar1 = AddBrushBar(this, 40, 0, 500, QStringLiteral("Height strength"));
    Label1 = AddLabel(this, QStringLiteral("Label1"), 120, 40);
    ScrollBar2 = AddBrushBar(this, 72, 1, 1000, QStringLiteral("Brush radius"));
    Label2 = AddLabel(this, QStringLiteral("Label2"), 120, 72);
    ScrollBar3 = AddBrushBar(this, 104, 0, 500, QStringLiteral("Colour strength"));
    Label3 = AddLabel(this, QStringLiteral("Label3"), 120, 104);
    Button2 = AddButton(this, QStringLiteral("color"), 8, 136, 75, 25);
    Shape1 = new QFrame(this);
    Shape1->setGeometry(88, 136, 65, 25);
    HeightCaption = AddLabel(this, QStringLiteral("height strength"), 8, 26);
    RadiusCaption = AddLabel(this, QStringLiteral("radius"), 8, 58);
    ColorCaption = AddLabel(this, QStringLiteral("colour strength"), 8, 90);
    HeightsBox = new QCheckBox(QStringLiteral("heights"), this);
    HeightsBox->setGeometry(80, 8, 75, 17);
    HeightsBox->setToolTip(QStringLiteral("Contour lines of the terrain's heights"));
    BrushKind = new QComboBox(this);
    BrushKind->setGeometry(8, 166, 145, 22);
    // Each item stores its kind as an int in its data, which BrushKindChanged reads back, so the
    // mapping does not depend on the list's order.
    for (TTerrainBrushKind kind :
         {TTerrainBrushKind::Standard, TTerrainBrushKind::Flatten, TTerrainBrushKind::Smooth,
          TTerrainBrushKind::SetHeight, TTerrainBrushKind::Texture})
        BrushKind->addItem(QString::fromLatin1(BrushKindName(kind)), static_cast<int>(kind));
    BrushKind->setToolTip(QStringLiteral("What a drag over the terrain does"));
    AddLabel(this, QStringLiteral("height"), 8, 196);
    TargetHeight = new QDoubleSpinBox(this);
    TargetHeight->setGeometry(60, 192, 93, 22);
    TargetHeight->setRange(-10000, 10000);
    TargetHeight->setDecimals(2);
    TargetHeight->setToolTip(QStringLiteral("The height \"set height\" works toward"));
    TileTexture = new QComboBox(this);
    TileTexture->setGeometry(8, 218, 145, 22);
    TileTexture->setToolTip(QStringLiteral("The texture \"tile texture\" paints"));
    Button1 = AddButton(this, QStringLiteral("Load"), 0, 264, 75, 25);
    Button3 = AddButton(this, QStringLiteral("Save"), 80, 264, 75, 25);

    connect(CheckBox1, &QCheckBox::clicked, this, &TForm7::CheckBox1Click);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm7::ScrollBar1Change);
    connect(ScrollBar2, &QScrollBar::valueChanged, this, &TForm7::ScrollBar2Change);
    connect(ScrollBar3, &QScrollBar::valueChanged, this, &TForm7::ScrollBar3Change);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(BrushKind, &QComboBox::currentIndexChanged, this, &TForm7::BrushKindChanged);
    // The value goes straight into the brush as a float; nothing else is updated.
    connect(TargetHeight, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Brush.TargetHeight = static_cast<float>(value); });
    connect(TileTexture, &QComboBox::activated, this, &TForm7::TileTextureChosen);
    // toggled fires on any change of the box, including one made by code; ViewChanged then redraws
    // with the contour lines on or off.
    connect(HeightsBox, &QCheckBox::toggled, this, [this](bool on) {
        Context.State->ShowHeights = on;
        Context.State->ViewChanged();
    });
    // ListTextures has to run before BrushKindChanged, which may read TileTexture's current entry;
    // the document listener is registered last.
    FormCreate();
    ListTextures();
    BrushKindChanged();
    Context.Document->AddListener(this);
}

TForm7::~TForm7() {
    Context.Document->RemoveListener(this);
}

void TForm7::DocumentChanged(const TDocumentChange& change) {
    // Only a replacement that touches the terrain layer relists the textures; ordinary edits leave
    // the list as it is.
    if (change.Replaced && change.Layers.Contains(TLayer::Terrain)) ListTextures();
}

void TForm7::FormCreate() {
    // Resets the tool's brush to the settings type's defaults, discarding any earlier settings.
    Brush = TTerrainBrushSettings{};
    FillSwatch(Shape1, Brush.PaintColor);
    const TTerrainBrushSettings start = Brush;
    {
        // The blockers stop setValue from calling the Change slots here; those slots run once by
        // hand below, which also fills the labels.
        const QSignalBlocker b1(ScrollBar1), b2(ScrollBar2), b3(ScrollBar3);
        // For example, a strength of 0.001 gives lround(10.0), so the bar is set to 10; a value
        // beyond a bar's range is clamped by the bar.
        ScrollBar1->setValue(static_cast<int>(std::lround(start.HeightStrength * 10000.0)));
        ScrollBar2->setValue(static_cast<int>(std::lround(start.BrushRadius * 10.0)));
        ScrollBar3->setValue(static_cast<int>(std::lround(start.ColorStrength * 10000.0)));
    }
    ScrollBar1Change();
    ScrollBar2Change();
    ScrollBar3Change();
    // The bars' steps land near, not on, values like 0.001: keep the exact ones.
    Brush = start;
}

TTerrain& TForm7::Terrain() const {
    return Context.Document->Terrain();
}

void TForm7::RenderTerrain() {
    Terrain().Render();
}

void TForm7::TerrainBrush(TShiftState shift, const TVector3D& g) {
    // Each call builds a fresh event with only Shift and Ground set, so every other field of
    // TToolEvent keeps its default.
    TToolEvent event;
    event.Shift = shift;
    event.Ground = g;
    Context.Tools->Terrain.Move(event);
}

void TForm7::BrushKindChanged() {
    // The kind comes back from the item's data; the target height and the tile texture are each
    // enabled only for the kind that uses them.
    Brush.Kind = static_cast<TTerrainBrushKind>(BrushKind->currentData().toInt());
    TargetHeight->setEnabled(Brush.Kind == TTerrainBrushKind::SetHeight);
    TileTexture->setEnabled(Brush.Kind == TTerrainBrushKind::Texture);
    // Switching to the texture kind re-applies the current entry, which opens the picture dialog
    // when that entry is "Other picture…", for example when no textures were found.
    if (Brush.Kind == TTerrainBrushKind::Texture) TileTextureChosen(TileTexture->currentIndex());
}

void TForm7::ListTextures() {
    // The chosen path is remembered by its data, so the same texture stays selected after the
    // rebuild if it is still listed; otherwise the first entry is chosen.
    const QString current = TileTexture->currentData().toString();
    const QSignalBlocker blocker(TileTexture);
    TileTexture->clear();
    std::vector<std::string> names;
    const TTerrain& terrain = Terrain();
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        // A tile's loaded texture is named through the texture manager, and a tile without one
        // falls back to its stored name; empty names and duplicates are skipped, so the list keeps
        // the order in which names are first seen.
        std::string name = tile->Texture ? TextureManager.NameOf(tile->Texture.get()) : tile->TextureName;
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    // The data folder is searched once per extension, skipping any path that contains "icons" or
    // "cars" anywhere, and any path already listed.
    for (const char* ext : {".bmp", ".jpg", ".png", ".tga"}) {
        std::vector<std::string> found;
        TravelDir(os::DataFolder() + "data", ext, found, true, true);
        for (std::string& name : found)
            if (name.find("icons") == std::string::npos && name.find("cars") == std::string::npos &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    }
    for (const std::string& name : names)
        TileTexture->addItem(QString::fromStdString(os::ExtractFileName(name)), QString::fromStdString(name));
    // This last entry is the only one with empty data, because empty names were skipped above;
    // TileTextureChosen recognises it by that.
    TileTexture->addItem(QStringLiteral("Other picture\u2026"), QString());
    const int keep = current.isEmpty() ? -1 : TileTexture->findData(current);
    TileTexture->setCurrentIndex(keep >= 0 ? keep : 0);
}

void TForm7::TileTextureChosen(int index) {
    QString path = TileTexture->itemData(index).toString();
    if (path.isEmpty() && index == TileTexture->count() - 1) {
        path = TPictureDialog::Choose(this, QString::fromStdString(Context.Document->Folder()));
        // On Cancel the first entry is selected again; if that entry is "Other" itself (nothing
        // listed), the path stays empty and the brush gets no texture.
        if (path.isEmpty()) {
            TileTexture->setCurrentIndex(0);
            path = TileTexture->itemData(0).toString();
        } else {
            // The picture is inserted at the "Other" entry's index, which pushes "Other" down so
            // it stays last. The inserted entry disappears at the next ListTextures unless a tile
            // uses it or it lies in the data folder.
            TileTexture->insertItem(index, QString::fromStdString(os::ExtractFileName(path.toStdString())),
                                    path);
            TileTexture->setCurrentIndex(index);
        }
    }
    // UseDevice is called before GetTexture, as in every other place in this window that reaches
    // textures or the terrain.
    Context.Document->UseDevice();
    Brush.PaintTextureName = path.toStdString();
    Brush.PaintTexture =
        path.isEmpty() ? gfx::TexturePtr() : TextureManager.GetTexture(Brush.PaintTextureName);
}

void TForm7::CheckBox1Click() {
    // The grid flag belongs to the document's terrain, not to the brush; ViewChanged redraws.
    Terrain().ShowGrid = CheckBox1->isChecked();
    Context.State->ViewChanged();
}

void TForm7::ScrollBar1Change() {
    // A bar value of 25 gives a strength of 0.0025, which the label shows as "0.003"; only the
    // label is rounded.
    Brush.HeightStrength = static_cast<float>(ScrollBar1->value() / 10000.0);
    SetLabelText(Label1, QString::number(Brush.HeightStrength, 'f', 3));
}

void TForm7::ScrollBar2Change() {
    // The radius is in tenths: 15 gives 1.5. Up to 15 significant digits are shown, so float
    // rounding can appear, for example 0.1 shown as 0.100000001490116.
    Brush.BrushRadius = static_cast<float>(ScrollBar2->value() / 10.0);
    SetLabelText(Label2, QString::number(static_cast<double>(Brush.BrushRadius), 'g', 15));
}

void TForm7::ScrollBar3Change() {
    Brush.ColorStrength = static_cast<float>(ScrollBar3->value() / 10000.0);
    SetLabelText(Label3, QString::number(Brush.ColorStrength, 'f', 3));
}

void TForm7::Button2Click() {
    // The colour dialog starts from the paint colour without its alpha; the result is stored with
    // alpha forced to 0xFF.
    QColor color = QColor::fromRgb(Brush.PaintColor & 0xFFFFFF);
    if (!ChooseColor(this, color)) return;
    // Red 255, green 128 and blue 0 give 0xFFFF8000.
    Brush.PaintColor = 0xFF000000u | static_cast<uint32_t>(color.red()) << 16 |
                       static_cast<uint32_t>(color.green()) << 8 | static_cast<uint32_t>(color.blue());
    FillSwatch(Shape1, Brush.PaintColor);
}

bool TForm7::LoadTerrain(const std::string& path, std::string& error, TLoadWarnings* warnings) {
    TTrackContent content;
    // The file is read into separate content first, so a failed read leaves the document's terrain
    // untouched; warnings may be null.
    if (!Context.Document->ReadTerrainFile(path, content, error, warnings)) return false;
    Context.Document->Replace(content);
    Context.Document->UseDevice(); // the old terrain goes with content
    return true;
}

bool TForm7::SaveTerrain(const std::string& path, std::string& error) const {
    Context.Document->UseDevice();
    // The terrain is formatted with texture names relative to the folder of the expanded path, and
    // the text is then written through SaveTrackFile.
    return SaveTrackFile(path, FormatTerrain(Terrain(), os::ExtractFilePath(os::ExpandFileName(path))),
                         error);
}

void TForm7::Button1Click() {
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    // ConfirmUnusableFile can stop the load before anything is read.
    if (!ConfirmUnusableFile(this, TLayer::Terrain, path.toStdString())) return;
    std::string error;
    TLoadWarnings warnings;
    if (!LoadTerrain(path.toStdString(), error, &warnings)) {
        ShowErrorBox(this, QString::fromStdString(error));
        return;
    }
    // The reader's warnings go both into the problem list and into a message box, and only after a
    // successful load.
    Context.Problems->AddReaderWarnings(warnings.All());
    ShowLoadWarnings(this, path, warnings);
}

void TForm7::Button3Click() {
    const QString path = ChooseSaveFile(this, QStringLiteral("Save As"));
    if (path.isEmpty()) return;
    std::string error;
    if (!SaveTerrain(path.toStdString(), error)) ShowErrorBox(this, QStringLiteral("error"));
}
