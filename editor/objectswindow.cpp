/*
 * Builds the object-placement window: a list of the .x model files found under data\objects, a
 * tree of placed objects, and Save, Load and clear buttons. Each time the window shows, it rescans
 * the models. Double-clicking one adds a mesh object to MeshObjects at the last used position and
 * rotation, makes it CurrentObject and redraws the viewport. Choosing a row in the tree sets
 * CurrentObject from the address the row stores, and EditObject, called by the viewport, moves or
 * turns that object and remembers the values for the next placement. Load and clear null
 * CurrentObject before the list changes and then rebuild the tree.
 */
#include "editor/objectswindow.h"

#include "editor/dialogs.h"
#include "editor/dirtravel.h"
#include "editor/formcontrols.h"
#include "editor/viewport.h"
#include "engine/world/e_meshes.h"
#include "platform/os/paths.h"

#include <QFrame>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What the items of the two lists carry: the placed object (ListView1), and
// the model's path byte for byte as the folder listing gave it (ListBox1), so
// that a name which is not valid UTF-8 shows with replacement characters yet
// still places.
constexpr int ObjectRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;

} // namespace

TForm4::TForm4(TEditorForms& forms) : Forms(forms) {
    setWindowTitle(QStringLiteral("Form4"));
    move(10, 4);
    resize(154 - FrameWidth, 292 - FrameHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setFixedHeight(129);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 13px; }"));
    layout->addWidget(ListBox1);
    ListView1 = new QTreeWidget(this);
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QStringLiteral("Object")});
    ListView1->setRootIsDecorated(false);
    ListView1->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Stretch factor 1 lets the placed-object tree take the height that the fixed-height model
    // list and panel leave.
    layout->addWidget(ListView1, 1);
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setFixedHeight(41);
    layout->addWidget(Panel1);
    Button2 = AddButton(Panel1, QStringLiteral("Load"), 8, 8, 41, 25);
    Button1 = AddButton(Panel1, QStringLiteral("Save "), 48, 8, 41, 25);
    Button3 = AddButton(Panel1, QStringLiteral("clear"), 88, 8, 51, 25);

    // A double-click, not a single click, places a model, so browsing the list adds nothing.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm4::ListBox1DblClick);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TForm4::ListView1SelectItem);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
}

void TForm4::showEvent(QShowEvent* event) {
    // The base handler runs first, and then every show rescans the models.
    QWidget::showEvent(event);
    FormShow();
}

void TForm4::FormShow() {
    // The list is read again each time the window shows (a model added on disk
    // appears); the model that was chosen stays chosen when it is still there.
    const QListWidgetItem* chosen = ListBox1->currentItem();
    // Only a current item that is also selected is restored; an empty path means there is nothing
    // to reselect.
    const QByteArray chosenPath =
        chosen && chosen->isSelected() ? chosen->data(PathRole).toByteArray() : QByteArray();
    ListBox1->clear();
    std::vector<std::string> files;
    TravelDir("data\\objects", ".x", files, true, true);
    for (const std::string& file : files) {
        auto* item = new QListWidgetItem(QString::fromStdString(file), ListBox1);
        // The raw bytes are stored so that the later comparison and the placement use the exact
        // path and not the displayed text.
        item->setData(PathRole, QByteArray::fromStdString(file));
        if (!chosenPath.isEmpty() && item->data(PathRole).toByteArray() == chosenPath)
            ListBox1->setCurrentItem(item);
    }
}

void TForm4::ListBox1DblClick() {
    const QListWidgetItem* item = ListBox1->currentItem();
    // A double-click with no selected current item places nothing.
    if (!item || !item->isSelected()) return;
    Forms.Form2->UseDevice();
    TMeshObject* object = MeshObjects.AddMeshObject(item->data(PathRole).toByteArray().toStdString());
    CurrentObject = object;
    // The new object takes the last rotation and position set by EditObject. UpdateMatrix then
    // rebuilds its transform from them.
    object->Rotation = LastObjectRot;
    object->Position = LastObjectPos;
    object->UpdateMatrix();
    RefreshObjectList();
    // Redraws at once so that the new object shows without waiting for a viewport event.
    Forms.Form2->RenderFrame();
}

void TForm4::RefreshObjectList() {
    // Blocking stops clear() from sending itemSelectionChanged to ListView1SelectItem while the
    // rows are rebuilt.
    const QSignalBlocker blocker(ListView1);
    ListView1->clear();
    for (int i = 0; i < MeshObjects.Count(); ++i) {
        TMeshObject* object = MeshObjects.Objects(i);
        auto* item = new QTreeWidgetItem(ListView1);
        item->setText(0, QString::fromStdString(MeshManager.NameOf(object->Mesh)));
        // The row keeps the object's address, which ListView1SelectItem casts back.
        item->setData(0, ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    }
}

void TForm4::ListView1SelectItem() {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return; // a click on empty space keeps the last one
    // The first selected row gives the current object.
    CurrentObject =
        reinterpret_cast<TMeshObject*>(selected.constFirst()->data(0, ObjectRole).value<quintptr>());
}

void TForm4::EditObject(TShiftState shift, int x, const TVector3D& g) {
    // Moves without Left, or with no current object, leave everything unchanged.
    if (!CurrentObject || !shift.Contains(TShift::Left)) return;
    if (shift.Contains(TShift::Shift)) {
        // The roll comes from the absolute mouse x, not from the drag distance. For example, x =
        // 157 gives 157 / 50 = 3.14 radians. Yaw and pitch are reset to 0.
        CurrentObject->Rotation = Vec3Make(0, 0, static_cast<float>(x) / PixelsPerRadian);
        LastObjectRot = CurrentObject->Rotation;
    } else {
        // The whole ground point, Z included, becomes the position.
        CurrentObject->Position = g;
        LastObjectPos = CurrentObject->Position;
    }
    // Either edit changes the transform inputs, so the matrix is rebuilt in both cases.
    CurrentObject->UpdateMatrix();
}

void TForm4::Button1Click() {
    SaveAndOpenTrackFile(this, "objects.txt", FormatObjects(MeshObjects));
}

void TForm4::Button2Click() {
    // Loading replaces every placed object, so it asks for confirmation before showing the file
    // dialog.
    if (!ConfirmWarning(this, QStringLiteral("sure?"))) return;
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    Forms.Form2->UseDevice();
    CurrentObject = nullptr;
    // Meshes named in the file are looked up under data\objects in the program's folder, not the
    // current folder that FormShow lists.
    MeshObjects.LoadFromFile(path.toStdString(), os::ProgramFolder() + "data\\objects");
    RefreshObjectList();
}

void TForm4::Button3Click() {
    Forms.Form2->UseDevice();
    // The pointer is dropped before Clear frees the objects, and the tree is rebuilt so that no
    // row keeps a freed address.
    CurrentObject = nullptr;
    MeshObjects.Clear();
    RefreshObjectList();
}
