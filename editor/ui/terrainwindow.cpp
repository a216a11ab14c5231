#include "editor/ui/terrainwindow.h"

#include "editor/core/editorstate.h"
#include "editor/core/tracksave.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "platform/os/paths.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <cmath>

namespace {

// The brush bars: 105 by 16 at the window's left edge, over min..max.
QScrollBar* AddBrushBar(QWidget* parent, int top, int min, int max, const QString& tip) {
    QScrollBar* bar = AddScrollBar(parent, 8, top, 105, 16, min, max, min);
    bar->setToolTip(tip);
    return bar;
}

void FillSwatch(QFrame* swatch, uint32_t color) {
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
    Button1 = AddButton(this, QStringLiteral("Load"), 0, 264, 75, 25);
    Button3 = AddButton(this, QStringLiteral("Save"), 80, 264, 75, 25);

    connect(CheckBox1, &QCheckBox::clicked, this, &TForm7::CheckBox1Click);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm7::ScrollBar1Change);
    connect(ScrollBar2, &QScrollBar::valueChanged, this, &TForm7::ScrollBar2Change);
    connect(ScrollBar3, &QScrollBar::valueChanged, this, &TForm7::ScrollBar3Change);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    FormCreate();
}

void TForm7::FormCreate() {
    Brush = TTerrainBrushSettings{};
    FillSwatch(Shape1, Brush.PaintColor);
    const TTerrainBrushSettings start = Brush;
    {
        const QSignalBlocker b1(ScrollBar1), b2(ScrollBar2), b3(ScrollBar3);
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
    TToolEvent event;
    event.Shift = shift;
    event.Ground = g;
    Context.Tools->Terrain.Move(event);
}

void TForm7::CheckBox1Click() {
    Terrain().ShowGrid = CheckBox1->isChecked();
    Context.State->ViewChanged();
}

void TForm7::ScrollBar1Change() {
    Brush.HeightStrength = static_cast<float>(ScrollBar1->value() / 10000.0);
    SetLabelText(Label1, QString::number(Brush.HeightStrength, 'f', 3));
}

void TForm7::ScrollBar2Change() {
    Brush.BrushRadius = static_cast<float>(ScrollBar2->value() / 10.0);
    SetLabelText(Label2, QString::number(static_cast<double>(Brush.BrushRadius), 'g', 15));
}

void TForm7::ScrollBar3Change() {
    Brush.ColorStrength = static_cast<float>(ScrollBar3->value() / 10000.0);
    SetLabelText(Label3, QString::number(Brush.ColorStrength, 'f', 3));
}

void TForm7::Button2Click() {
    QColor color = QColor::fromRgb(Brush.PaintColor & 0xFFFFFF);
    if (!ChooseColor(this, color)) return;
    Brush.PaintColor = 0xFF000000u | static_cast<uint32_t>(color.red()) << 16 |
                       static_cast<uint32_t>(color.green()) << 8 | static_cast<uint32_t>(color.blue());
    FillSwatch(Shape1, Brush.PaintColor);
}

bool TForm7::LoadTerrain(const std::string& path, std::string& error, TLoadWarnings* warnings) {
    TTrackContent content;
    if (!Context.Document->ReadTerrainFile(path, content, error, warnings)) return false;
    Context.Document->Replace(content);
    Context.Document->UseDevice(); // the old terrain goes with content
    return true;
}

bool TForm7::SaveTerrain(const std::string& path, std::string& error) const {
    Context.Document->UseDevice();
    return SaveTrackFile(path, FormatTerrain(Terrain(), os::ExtractFilePath(os::ExpandFileName(path))),
                         error);
}

void TForm7::Button1Click() {
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    if (!ConfirmUnusableFile(this, TLayer::Terrain, path.toStdString())) return;
    std::string error;
    TLoadWarnings warnings;
    if (!LoadTerrain(path.toStdString(), error, &warnings))
        ShowErrorBox(this, QString::fromStdString(error));
    else
        ShowLoadWarnings(this, path, warnings);
}

void TForm7::Button3Click() {
    const QString path = ChooseSaveFile(this, QStringLiteral("Save As"));
    if (path.isEmpty()) return;
    std::string error;
    if (!SaveTerrain(path.toStdString(), error)) ShowErrorBox(this, QStringLiteral("error"));
}
