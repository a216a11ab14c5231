/*
 * Builds the New Track form from a default TNewTrackSettings, checks the settings again on every
 * change of a number field, and greys OK while NewTrackProblem reports anything. The texture box
 * holds a none entry, the data folder's pictures with their full paths as item data, and a last
 * entry that opens a picture dialog. Settings reads the fields back into a TNewTrackSettings. Ask
 * runs the dialog modally and hands the settings over only on OK.
 */
#include "editor/ui/newtrackdialog.h"

#include "editor/core/dirtravel.h"
#include "editor/ui/picturedialog.h"
#include "platform/os/paths.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

// Item data role holding a picture's full path; the none entry and the "Other picture" entry hold
// an empty string.
constexpr int PathRole = Qt::UserRole;

// The pictures under the program's data folder that a terrain may use.
std::vector<std::string> DataPictures() {
    std::vector<std::string> pictures;
    for (const char* ext : {".bmp", ".jpg", ".png", ".tga"})
        TravelDir(os::DataFolder() + "data", ext, pictures, true, true);
    // Any path containing "icons" or "cars" is dropped, which removes those folders' pictures and
    // also any file with those letters in its name.
    std::erase_if(pictures, [](const std::string& p) {
        return p.find("icons") != std::string::npos || p.find("cars") != std::string::npos;
    });
    return pictures;
}

} // namespace

TNewTrackDialog::TNewTrackDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New Track"));
    const TNewTrackSettings start;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const auto spin = [this](int min, int max, int value) {
        auto* box = new QSpinBox(this);
        // With a limit of N the box accepts up to N+1000, so an over-limit value reaches Check and
        // its reason shows, where a box capped at N would clamp it silently.
        box->setRange(min, max + 1000); // beyond the limit, so the reason can show
        box->setValue(value);
        return box;
    };
    TilesX = spin(1, MaxNewTrackTiles, start.TilesX);
    TilesY = spin(1, MaxNewTrackTiles, start.TilesY);
    Cells = spin(1, MaxNewTrackCells, start.Cells);
    TileSize = new QDoubleSpinBox(this);
    TileSize->setRange(0, 100000);
    TileSize->setDecimals(2);
    TileSize->setValue(start.TileSize);
    BaseHeight = new QDoubleSpinBox(this);
    BaseHeight->setRange(-100000, 100000);
    BaseHeight->setDecimals(2);
    BaseHeight->setValue(start.BaseHeight);
    Texture = new QComboBox(this);
    Texture->addItem(QStringLiteral("(none: white)"), QString());
    const std::string data = os::DataFolder();
    for (const std::string& picture : DataPictures())
        Texture->addItem(QString::fromStdString(picture.substr(picture.rfind("data"))),
                         QString::fromStdString(picture));
    // A ground texture of the bundled track, when there is one, comes first.
    const int grass = Texture->findText(QStringLiteral("frozen_grass"), Qt::MatchContains);
    // Matched anywhere in the caption; when no picture matches, the first entry (none) stays
    // current.
    if (grass >= 0) Texture->setCurrentIndex(grass);
    // Added last so that TextureChosen knows it as count() - 1.
    Texture->addItem(QStringLiteral("Other picture\u2026"), QString());
    form->addRow(QStringLiteral("Tiles across (x)"), TilesX);
    form->addRow(QStringLiteral("Tiles down (y)"), TilesY);
    form->addRow(QStringLiteral("Tile size (units)"), TileSize);
    form->addRow(QStringLiteral("Cells per tile"), Cells);
    form->addRow(QStringLiteral("Ground height"), BaseHeight);
    form->addRow(QStringLiteral("Ground texture"), Texture);
    Problem = new QLabel(this);
    Problem->setWordWrap(true);
    Problem->setObjectName(QStringLiteral("problem"));
    layout->addWidget(Problem);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QSpinBox* box : {TilesX, TilesY, Cells})
        connect(box, &QSpinBox::valueChanged, this, &TNewTrackDialog::Check);
    for (QDoubleSpinBox* box : {TileSize, BaseHeight})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TNewTrackDialog::Check);
    // activated fires only on a user's choice, not on setCurrentIndex, so the index changes in
    // TextureChosen do not call it again.
    connect(Texture, &QComboBox::activated, this, &TNewTrackDialog::TextureChosen);
    // Run once so the problem line and the OK button match the defaults before the dialog shows.
    Check();
}

void TNewTrackDialog::TextureChosen(int index) {
    // Any entry other than the last is taken as chosen and needs nothing more.
    if (index != Texture->count() - 1) return;
    const QString path = TPictureDialog::Choose(this);
    if (path.isEmpty()) {
        // On Cancel the box falls back to none rather than leaving "Other picture..." current.
        Texture->setCurrentIndex(0);
        return;
    }
    // Inserted where "Other picture..." stood, which moves down one and stays last; the path is
    // both caption and data, and each further choice adds another entry.
    Texture->insertItem(index, path, path);
    Texture->setCurrentIndex(index);
}

TNewTrackSettings TNewTrackDialog::Settings() const {
    TNewTrackSettings s;
    s.TilesX = TilesX->value();
    s.TilesY = TilesY->value();
    s.TileSize = static_cast<float>(TileSize->value());
    s.Cells = Cells->value();
    s.BaseHeight = static_cast<float>(BaseHeight->value());
    // An empty string for the none entry, whose caption says the ground is white.
    s.GroundTexture = Texture->currentData(PathRole).toString().toStdString();
    return s;
}

void TNewTrackDialog::Check() {
    // The whole form is gathered into settings and judged as one; an empty string means nothing is
    // wrong.
    const std::string problem = NewTrackProblem(Settings());
    Problem->setText(QString::fromStdString(problem));
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.empty());
}

bool TNewTrackDialog::Ask(QWidget* parent, TNewTrackSettings& settings) {
    TNewTrackDialog dialog(parent);
    // Settings are written only on OK, so on Cancel the caller's value is unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    settings = dialog.Settings();
    return true;
}
