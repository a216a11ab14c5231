/*
 * Builds the light window and keeps it in step with the document. The list box is rebuilt from the
 * document's light count, and the current row and the texture boxes follow the document's current
 * light. Changes arrive through DocumentChanged and SelectionChanged. Clicks go the other way
 * through SelectLight, which hands the index to the light tool and redraws the texture boxes.
 * Edits go through the light tool, except a texture choice, which writes the current light's
 * fields directly and then reports the change to the document. Loading swaps a file's lights into
 * the document and records the reader's warnings in the problem list.
 */
#include "editor/ui/lightswindow.h"

#include "editor/core/editorstate.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "editor/ui/formfont.h"
#include "editor/ui/picturedialog.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_textures.h"
#include "platform/os/paths.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Item data role holding the light's index in the document's list; every row has the same caption,
// so this index is what tells them apart.
constexpr int LightRole = Qt::UserRole;

// The texture's cache name, or the name asked for when it did not load;
// relative to the track's folder when there is one, as the track names it.
QString TextureName(const gfx::TexturePtr& texture, const std::string& requestedName,
                    const std::string& trackFolder) {
    // A loaded texture is named as the texture manager knows it; a null pointer falls back to the
    // name the light stored, so the box still shows what was asked for.
    std::string name = texture ? TextureManager.NameOf(texture.get()) : requestedName;
    // An empty folder (a track not yet saved) or an empty name leaves the name as it is.
    if (!trackFolder.empty() && !name.empty()) name = os::RelativePath(trackFolder, os::ExpandFileName(name));
    return QString::fromStdString(name);
}

} // namespace

TForm6::TForm6(TEditorContext& context)
    : TemplateLight(&context.Tools->Lights.TemplateLight), Context(context) {
    setWindowTitle(QStringLiteral("Form6"));
    setFont(FormFont(QStringLiteral("Arial"), 9));
    move(996, 5);
    // The layout table's outer size less the frame: 168 by 396 gives a 160 by 369 client area.
    resize(168 - FrameWidth, 396 - FrameHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setMinimumHeight(0);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 12px; }"));
    // Stretch factor 1: the list takes whatever height the two fixed panels below (141 and 41
    // pixels) leave.
    layout->addWidget(ListBox1, 1);

    Panel2 = new QFrame(this);
    Panel2->setFixedHeight(141);
    layout->addWidget(Panel2);
    AddLabel(Panel2, QStringLiteral("Flare"), 8, 8);
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), Panel2);
    Edit1->setGeometry(8, 24, 129, 20);
    // Read-only: the names change only through the "..." buttons, which also load the texture.
    Edit1->setReadOnly(true);
    Button2 = AddButton(Panel2, QStringLiteral("..."), 136, 24, 19, 21);
    AddLabel(Panel2, QStringLiteral("Light"), 8, 48);
    Edit2 = new QLineEdit(QStringLiteral("Edit2"), Panel2);
    Edit2->setGeometry(8, 64, 129, 20);
    Edit2->setReadOnly(true);
    Button3 = AddButton(Panel2, QStringLiteral("..."), 136, 64, 19, 21);
    DragHint = new QLabel(QStringLiteral("Middle-drag (or Alt-drag): flare size\n"
                                         "Shift+middle-drag: extents"),
                          Panel2);
    DragHint->move(8, 92);
    DragHint->adjustSize();

    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(41);
    layout->addWidget(Panel1);
    Button1 = AddButton(Panel1, QStringLiteral("Load"), 8, 8, 49, 25);
    Button4 = AddButton(Panel1, QStringLiteral("Save"), 64, 8, 41, 25);
    DeleteButton = AddButton(Panel1, QStringLiteral("delete"), 110, 8, 45, 25);
    DeleteButton->setToolTip(QStringLiteral("Deletes the current light (Delete)"));

    connect(ListBox1, &QListWidget::itemClicked, this, &TForm6::ListBox1Click);
    // A keyboard move also selects a light, not only a click; rows set from code are kept out by
    // the signal blockers in SelectionChanged and RefreshLightList.
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TForm6::ListBox1Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm6::ShowCurrentLight);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm6::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm6::Button4Click);
    connect(DeleteButton, &QPushButton::clicked, this, &TForm6::DeleteCurrentLight);
    // Registered last, so a change notice can only arrive once every control it touches exists;
    // the destructor unregisters it.
    Context.Document->AddListener(this);
}

TForm6::~TForm6() {
    Context.Document->RemoveListener(this);
}

TLight* TForm6::CurrentLight() const {
    return Context.Document->CurrentLightPtr();
}

void TForm6::DocumentChanged(const TDocumentChange& change) {
    // Rebuilt only when the lights were replaced wholesale or their count differs from the rows;
    // an edit that keeps the count leaves the rows alone, which is enough because a row holds
    // nothing but its index.
    if (change.Layers.Contains(TLayer::Lights) &&
        (change.Replaced || ListBox1->count() != Context.Document->Lights.Count()))
        RefreshLightList();
}

void TForm6::SelectionChanged() {
    ShowTextures();
    const int current = Context.Document->CurrentLightIndex();
    // Without the blocker, setCurrentRow would fire currentRowChanged, and ListBox1Click would
    // select the light again through the tool and copy it to the template.
    const QSignalBlocker blocker(ListBox1);
    // An index of -1, or one beyond the rows, clears the selection instead of pointing at a wrong
    // row.
    if (current >= 0 && current < ListBox1->count())
        ListBox1->setCurrentRow(current);
    else
        ListBox1->clearSelection();
}

void TForm6::ShowTextures() {
    const TLight* light = CurrentLight();
    // With no current light the boxes are hidden rather than emptied.
    Edit1->setVisible(light != nullptr);
    Edit2->setVisible(light != nullptr);
    if (!light) return;
    const std::string& folder = Context.Document->Folder();
    Edit1->setText(TextureName(light->FlareTexture, light->FlareTextureName, folder));
    Edit2->setText(TextureName(light->LightTexture, light->LightTextureName, folder));
}

int TForm6::FindLightAt(const TVector3D& g, float radius) const {
    return Context.Tools->Lights.FindLightAt(g, radius);
}

void TForm6::LightMouseDown(TShiftState shift, const TVector3D& g) {
    // Only Shift and Ground are set; the event's mouse fields keep their constructed values.
    TToolEvent event;
    event.Shift = shift;
    event.Ground = g;
    Context.Tools->Lights.Press(event);
}

void TForm6::LightMouseMove(TShiftState shift, QPoint m, QPoint pm, const TVector3D& g, const TVector3D& pg) {
    // Aggregate-initialised in field order: shift, ground point, mouse, press ground point, press
    // mouse; each QPoint is split into the event's own x,y pair.
    Context.Tools->Lights.Move({shift, g, {m.x(), m.y()}, pg, {pm.x(), pm.y()}});
}

void TForm6::SelectLight(int index) {
    Context.Tools->Lights.SelectLight(index);
    // Refreshed here directly, without waiting on a document notice.
    ShowTextures();
}

void TForm6::CopyToTemplate(const TLight& light) {
    Context.Tools->Lights.CopyToTemplate(light);
}

void TForm6::DeleteCurrentLight() {
    Context.Tools->Lights.DeleteCurrent();
}

void TForm6::RefreshLightList() {
    {
        // Cleared and refilled with signals blocked, so the rebuild fires no currentRowChanged and
        // selects no light through the tool; the block ends before SelectionChanged, which sets
        // the row under its own blocker.
        const QSignalBlocker blocker(ListBox1);
        ListBox1->clear();
        for (int i = 0; i < Context.Document->Lights.Count(); ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("TLight"), ListBox1);
            // Row i carries index i.
            item->setData(LightRole, i);
        }
    }
    // Restores the row of the document's current light, because clear() dropped the selection.
    SelectionChanged();
}

void TForm6::ListBox1Click() {
    const QListWidgetItem* item = ListBox1->currentItem();
    // currentRowChanged also fires when the rows are cleared or the selection goes, so a missing
    // or unselected current item selects nothing.
    if (!item || !item->isSelected()) return;
    SelectLight(item->data(LightRole).toInt());
}

void TForm6::ShowCurrentLight() {
    // Only X and Y are used; the point is put on the ground at z 0.
    if (const TLight* light = CurrentLight()) Context.State->BringIntoView(Vec3Make(light->X, light->Y, 0));
}

void TForm6::Button2Click() {
    ChooseTexture(true);
}

void TForm6::Button3Click() {
    ChooseTexture(false);
}

void TForm6::ChooseTexture(bool flare) {
    // Checked before the dialog so it never opens with no light to set.
    if (!CurrentLight()) return;
    const QString path = TPictureDialog::Choose(this, QString::fromStdString(Context.Document->Folder()));
    // Fetched again after the modal dialog, because the document's current light may have changed
    // or gone while the dialog was open.
    TLight* light = CurrentLight();
    if (path.isEmpty() || !light) return;
    Context.Document->UseDevice();
    // References pick the flare pair or the light pair, so one path serves both buttons; the name
    // is stored as the dialog returned it and is made relative only for display.
    gfx::TexturePtr& texture = flare ? light->FlareTexture : light->LightTexture;
    std::string& name = flare ? light->FlareTextureName : light->LightTextureName;
    name = path.toStdString();
    texture = TextureManager.GetTexture(name);
    (flare ? Edit1 : Edit2)->setText(TextureName(texture, name, Context.Document->Folder()));
    // The template follows the edited light, so the next light placed gets the same textures.
    CopyToTemplate(*light);
    // Reported after the fields are set, with a description naming which texture changed.
    Context.Document->Changed(TLayer::Lights, flare ? "Flare texture" : "Light texture");
}

void TForm6::Button1Click() {
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    // A declined confirmation leaves the document untouched.
    if (!ConfirmUnusableFile(this, TLayer::Lights, path.toStdString())) return;
    TTrackContent content;
    TLoadWarnings warnings;
    // The file is read into a separate content first and only then swapped into the document with
    // Replace.
    Context.Document->ReadLightsFile(path.toStdString(), content, &warnings);
    Context.Document->Replace(content);
    // The warnings are kept in the problem list as well as shown once in a dialog.
    Context.Problems->AddReaderWarnings(warnings.All());
    ShowLoadWarnings(this, path, warnings);
}

void TForm6::Button4Click() {
    // Texture names are written relative to the current folder, where lights.txt is saved, so the
    // file loads its textures back from there.
    SaveAndOpenTrackFile(this, "lights.txt", FormatLights(Context.Document->Lights, os::CurrentFolder()));
}
