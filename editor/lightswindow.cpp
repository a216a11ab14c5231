/*
 * Builds the light-editing window and carries out its edits: a list of the lights in LightList,
 * read-only boxes with "..." buttons for the current light's flare and light textures, and Load
 * and Save buttons. Viewport presses and drags arrive through LightMouseDown and LightMouseMove,
 * which pick a light within PickRadius, create one from TemplateLight when Ctrl is held, or move
 * and size the current one. CurrentLight is a raw pointer into LightList, shared by the mouse
 * handlers, the list box and the texture buttons, and it is cleared before a load replaces the
 * lights. Selecting a light, choosing a texture and each sizing drag copy the light back into
 * TemplateLight, so the next created light takes those settings.
 */
#include "editor/lightswindow.h"

#include "editor/dialogs.h"
#include "editor/formcontrols.h"
#include "editor/formfont.h"
#include "editor/picturedialog.h"
#include "editor/viewport.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_textures.h"
#include "platform/os/paths.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Each list item stores its light's address as a quintptr under this role, and ListBox1Click casts
// it back to a TLight pointer.
constexpr int LightRole = Qt::UserRole;

// The texture's cache name, or the name asked for when it did not load.
QString TextureName(const gfx::TexturePtr& texture, const std::string& requestedName) {
    // A null texture means the load failed, so the box shows the requested name instead of a cache
    // name.
    const std::string name = texture ? TextureManager.NameOf(texture.get()) : requestedName;
    return QString::fromStdString(name);
}

} // namespace

TForm6::TForm6(TEditorForms& forms) : Forms(forms) {
    setWindowTitle(QStringLiteral("Form6"));
    setFont(FormFont(QStringLiteral("Arial"), 9));
    move(996, 5);
    resize(168 - FrameWidth, 396 - FrameHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setMinimumHeight(0);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 12px; }"));
    // Stretch factor 1 gives the list all the spare height, because both panels below it have
    // fixed heights.
    layout->addWidget(ListBox1, 1);

    Panel2 = new QFrame(this);
    Panel2->setFixedHeight(141);
    layout->addWidget(Panel2);
    AddLabel(Panel2, QStringLiteral("Flare"), 8, 8);
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), Panel2);
    Edit1->setGeometry(8, 24, 129, 20);
    // The names change only through the "..." buttons, which also load the texture.
    Edit1->setReadOnly(true);
    Button2 = AddButton(Panel2, QStringLiteral("..."), 136, 24, 19, 21);
    AddLabel(Panel2, QStringLiteral("Light"), 8, 48);
    Edit2 = new QLineEdit(QStringLiteral("Edit2"), Panel2);
    Edit2->setGeometry(8, 64, 129, 20);
    Edit2->setReadOnly(true);
    Button3 = AddButton(Panel2, QStringLiteral("..."), 136, 64, 19, 21);

    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(41);
    layout->addWidget(Panel1);
    Button1 = AddButton(Panel1, QStringLiteral("Load"), 8, 8, 49, 25);
    Button4 = AddButton(Panel1, QStringLiteral("Save"), 64, 8, 41, 25);

    connect(ListBox1, &QListWidget::itemClicked, this, &TForm6::ListBox1Click);
    // Both signals are connected because clicking the row that is already current emits no row
    // change, while keyboard moves emit only currentRowChanged.
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TForm6::ListBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm6::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm6::Button4Click);
    // TemplateLight must exist before the first Ctrl-press, which copies from it.
    FormCreate();
}

TForm6::~TForm6() = default;

void TForm6::FormCreate() {
    // The defaults for the first created light: white colour, 25 by 25 extents and flare size 50.
    TemplateLight = std::make_unique<TLight>();
    TemplateLight->Color = 0xFFFFFFFF;
    TemplateLight->ExtentX = 25;
    TemplateLight->ExtentY = 25;
    TemplateLight->FlareSize = 50;
}

// Scans in list order and compares only X and Y, ignoring Z. The first light strictly inside
// radius wins, so where lights overlap the earlier one is picked. For example, a light at (3, 0)
// with g at (0, 0) and radius 4 is at distance 3 and is returned.
TLight* TForm6::FindLightAt(const TVector3D& g, float radius) const {
    for (int i = 0; i < LightList.Count(); ++i) {
        TLight* light = LightList.Light(i);
        const float dx = light->X - g.X, dy = light->Y - g.Y;
        if (std::sqrt(dx * dx + dy * dy) < radius) return light;
    }
    return nullptr;
}

void TForm6::LightMouseDown(TShiftState shift, const TVector3D& g) {
    // Presses of other buttons do nothing, and the current light stays as it was.
    if (!shift.Contains(TShift::Left)) return;
    CurrentLight = FindLightAt(g, PickRadius);
    // A hit becomes current directly, without SelectLight, so the texture boxes and the template
    // are not updated. A miss without Ctrl leaves CurrentLight null, which deselects. Only a miss
    // with Ctrl creates a light.
    if (CurrentLight || !shift.Contains(TShift::Ctrl)) return;
    TLight* light = LightList.AddLight();
    *light = *TemplateLight;
    // All of the template is copied, including its textures and Z. Visibility is then reset, and
    // the light is placed at the pressed ground point.
    light->Visibility = 0;
    light->X = g.X;
    light->Y = g.Y;
    // SelectLight runs before RefreshLightList because the refresh blocks the list's signals and
    // does not set a current row.
    SelectLight(light);
    RefreshLightList();
}

void TForm6::LightMouseMove(TShiftState shift, QPoint m, QPoint pm, const TVector3D& g, const TVector3D& pg) {
    // Drags only edit a light that a press already picked or created, and only while Left is held.
    if (!CurrentLight || !shift.Contains(TShift::Left)) return;
    const bool alt = shift.Contains(TShift::Alt), withShift = shift.Contains(TShift::Shift);
    TLight& light = *CurrentLight;
    if (alt && withShift) {
        // Extents are twice the ground offset from the press point. For example, a drag 10 units
        // right and 5 units up gives ExtentX 20 and ExtentY 10.
        light.ExtentX = 2 * (g.X - pg.X);
        light.ExtentY = 2 * (g.Y - pg.Y);
    } else if (alt) {
        const float dx = static_cast<float>(m.x() - pm.x()), dy = static_cast<float>(m.y() - pm.y());
        // The flare size is twice the pixel distance from the press. For example, a move of 3 by 4
        // pixels is 5 pixels and gives FlareSize 10.
        light.FlareSize = 2 * std::sqrt(dx * dx + dy * dy);
    } else if (withShift) {
        // The height is the ground Y offset from the press point, so dragging along Y raises or
        // lowers the light.
        light.Z = g.Y - pg.Y;
    } else {
        light.X = g.X;
        light.Y = g.Y;
        // A plain move returns before CopyToTemplate, so the template keeps its old position,
        // which new lights overwrite with the press point anyway.
        return;
    }
    CopyToTemplate(light);
}

void TForm6::SelectLight(TLight* light) {
    CurrentLight = light;
    // With no light the boxes are hidden, but the "..." buttons stay shown; ChooseTexture ignores
    // them when there is no light.
    Edit1->setVisible(light != nullptr);
    Edit2->setVisible(light != nullptr);
    if (!light) return;
    Edit1->setText(TextureName(light->FlareTexture, light->FlareTextureName));
    Edit2->setText(TextureName(light->LightTexture, light->LightTextureName));
    CopyToTemplate(*light);
}

void TForm6::CopyToTemplate(const TLight& light) {
    *TemplateLight = light;
}

void TForm6::RefreshLightList() {
    // The blocker keeps clear() and the inserts from firing currentRowChanged into ListBox1Click
    // while the items are rebuilt.
    const QSignalBlocker blocker(ListBox1);
    ListBox1->clear();
    for (int i = 0; i < LightList.Count(); ++i) {
        // Every item has the same caption, and only the stored address tells the items apart.
        auto* item = new QListWidgetItem(QStringLiteral("TLight"), ListBox1);
        item->setData(LightRole, QVariant::fromValue(reinterpret_cast<quintptr>(LightList.Light(i))));
    }
}

void TForm6::ListBox1Click() {
    const QListWidgetItem* item = ListBox1->currentItem();
    if (!item || !item->isSelected()) return;
    // The address stays usable only while LightList keeps that light, which is why each add and
    // each load rebuilds the list.
    SelectLight(reinterpret_cast<TLight*>(item->data(LightRole).value<quintptr>()));
}

void TForm6::Button2Click() {
    ChooseTexture(true);
}

void TForm6::Button3Click() {
    ChooseTexture(false);
}

void TForm6::ChooseTexture(bool flare) {
    if (!CurrentLight) return;
    const QString path = TPictureDialog::Choose(this);
    // CurrentLight is tested again once the dialog returns, in case it was cleared while the
    // dialog was open.
    if (path.isEmpty() || !CurrentLight) return;
    Forms.Form2->UseDevice();
    // References to the chosen pair of fields let one path serve both buttons.
    gfx::TexturePtr& texture = flare ? CurrentLight->FlareTexture : CurrentLight->LightTexture;
    std::string& name = flare ? CurrentLight->FlareTextureName : CurrentLight->LightTextureName;
    name = path.toStdString();
    // The name is stored even when GetTexture returns null, so the box then shows the requested
    // path.
    texture = TextureManager.GetTexture(name);
    (flare ? Edit1 : Edit2)->setText(TextureName(texture, name));
    CopyToTemplate(*CurrentLight);
}

void TForm6::Button1Click() {
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    Forms.Form2->UseDevice();
    // The loaded list frees the old lights. Only the reference goes: the
    // texture boxes stay shown, as after any press that picks nothing.
    CurrentLight = nullptr;
    // The list is rebuilt afterwards so that its items carry the new lights' addresses.
    LightList.LoadFromFile(path.toStdString());
    RefreshLightList();
}

void TForm6::Button4Click() {
    // FormatLights is given the current folder, into which lights.txt is saved.
    SaveAndOpenTrackFile(this, "lights.txt", FormatLights(LightList, os::CurrentFolder()));
}
