/*
 * Builds the object window: a list of model files found on disk, a list of the objects placed in
 * the document, and load, save, clear and delete buttons. The model list is read again from the
 * model folder each time the window shows, and a double-click on a model asks the object tool to
 * place it. The placed-object list mirrors the document; it is rebuilt when the object layer is
 * replaced or its count changes, and its selection both follows and sets the document's current
 * object. Loading and clearing replace the object layer through the document. EditObject passes
 * the viewport's mouse edits to the object tool.
 */
#include "editor/ui/objectswindow.h"

#include "editor/core/dirtravel.h"
#include "editor/core/editorstate.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "engine/world/e_meshes.h"
#include "platform/os/paths.h"

#include <QFrame>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What the items of the two lists carry: the placed object's index
// (ListView1), and the model's path byte for byte as the folder listing gave
// it (ListBox1), so that a name which is not valid UTF-8 shows with
// replacement characters yet still places.
constexpr int ObjectRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;

// A model path as the lists show it: a path into the data folder without
// that folder, and relative paths with Windows separators, so they read like
// data\objects\pine.x wherever the models came from.
QString ShownPath(const std::string& path) {
    const std::string data = os::DataFolder();
    // Example: with a data folder of /opt/x/, the model /opt/x/data/objects/pine.x becomes
    // data/objects/pine.x and then data\objects\pine.x; the prefix must match byte for byte.
    const std::string shown = path.compare(0, data.size(), data) == 0 ? path.substr(data.size()) : path;
    QString text = QString::fromStdString(shown);
    // Absolute paths keep their separators; they lie outside the data folder, because its prefix
    // did not match.
    if (!os::IsAbsolutePath(shown)) text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return text;
}

} // namespace

TForm4::TForm4(TEditorContext& context)
    : LastObjectPos(context.Tools->Objects.LastObjectPos),
      LastObjectRot(context.Tools->Objects.LastObjectRot), Context(context) {
    setWindowTitle(QStringLiteral("Form4"));
    move(10, 4);
    // 154 by 292 outer, less the frame, gives a 146 by 265 client area.
    resize(154 - FrameWidth, 292 - FrameHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setFixedHeight(129);
    ListBox1->setUniformItemSizes(true);
    // At 13-pixel rows the 129-pixel list shows nine full rows.
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 13px; }"));
    layout->addWidget(ListBox1);
    ListView1 = new QTreeWidget(this);
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QStringLiteral("Object")});
    ListView1->setRootIsDecorated(false);
    ListView1->header()->setSectionResizeMode(QHeaderView::Stretch);
    // The window keeps its size with the row of the delete button below.
    ListView1->setMinimumHeight(40);
    // Stretch factor 1: the placed-object list takes the height that the model list and the
    // 70-pixel panel leave.
    layout->addWidget(ListView1, 1);
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setFixedHeight(70);
    layout->addWidget(Panel1);
    Button2 = AddButton(Panel1, QStringLiteral("Load"), 8, 8, 41, 25);
    Button1 = AddButton(Panel1, QStringLiteral("Save "), 48, 8, 41, 25);
    Button3 = AddButton(Panel1, QStringLiteral("clear"), 88, 8, 51, 25);
    DeleteButton = AddButton(Panel1, QStringLiteral("delete"), 8, 36, 131, 25);
    DeleteButton->setToolTip(QStringLiteral("Deletes the current object (Delete)"));

    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm4::ListBox1DblClick);
    // Driven by selection changes rather than clicks, so keyboard moves choose objects too;
    // SelectionChanged and RefreshObjectList block this signal when they set the selection
    // themselves.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TForm4::ListView1SelectItem);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TForm4::ShowCurrentObject);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(DeleteButton, &QPushButton::clicked, this, &TForm4::DeleteCurrentObject);
    // Registered after every control it refreshes exists; the destructor unregisters it.
    Context.Document->AddListener(this);
}

TForm4::~TForm4() {
    Context.Document->RemoveListener(this);
}

std::string TForm4::ModelFolder() {
    const std::string local = "data\\objects";
    // A relative path, so it is looked for under the current folder; when it is missing, the data
    // folder's model folder is used.
    return os::DirectoryExists(local) ? local : DefaultMeshFolder();
}

TMeshObject* TForm4::CurrentObject() const {
    return Context.Document->CurrentObjectPtr();
}

void TForm4::DocumentChanged(const TDocumentChange& change) {
    // Rebuilt only when the layer was replaced or the row count is off; a move or turn of an
    // object keeps the rows.
    if (change.Layers.Contains(TLayer::Objects) &&
        (change.Replaced || ListView1->topLevelItemCount() != Context.Document->Objects.Count()))
        RefreshObjectList();
}

void TForm4::SelectionChanged() {
    const int current = Context.Document->CurrentObjectIndex();
    // The blocker keeps setCurrentItem and clearSelection from calling ListView1SelectItem and
    // setting the current object again.
    const QSignalBlocker blocker(ListView1);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView1->topLevelItem(i);
        // Matched by the stored index rather than the row; no match, including -1 for none, clears
        // the selection.
        if (item->data(0, ObjectRole).toInt() == current) {
            ListView1->setCurrentItem(item);
            return;
        }
    }
    ListView1->clearSelection();
}

void TForm4::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs after the base handler each time the window is shown, not only the first time.
    FormShow();
}

void TForm4::FormShow() {
    // The list is read again each time the window shows (a model added on disk
    // appears); the model that was chosen stays chosen when it is still there.
    const QListWidgetItem* chosen = ListBox1->currentItem();
    const QByteArray chosenPath =
        chosen && chosen->isSelected() ? chosen->data(PathRole).toByteArray() : QByteArray();
    ListBox1->clear();
    std::vector<std::string> files;
    TravelDir(ModelFolder(), ".x", files, true, true);
    for (const std::string& file : files) {
        auto* item = new QListWidgetItem(ShownPath(file), ListBox1);
        item->setData(PathRole, QByteArray::fromStdString(file));
        // When the chosen model has gone from disk, no row becomes current.
        if (!chosenPath.isEmpty() && item->data(PathRole).toByteArray() == chosenPath)
            ListBox1->setCurrentItem(item);
    }
}

void TForm4::ListBox1DblClick() {
    const QListWidgetItem* item = ListBox1->currentItem();
    // A double-click leaves its item current and selected; the check stops a current item that was
    // left unselected from placing anything.
    if (!item || !item->isSelected()) return;
    // Places by the stored bytes, not by the caption, which has backslashes and may have
    // replacement characters.
    Context.Tools->Objects.Place(item->data(PathRole).toByteArray().toStdString());
}

void TForm4::DeleteCurrentObject() {
    Context.Tools->Objects.DeleteCurrent();
}

void TForm4::RefreshObjectList() {
    const TMeshObjectList& objects = Context.Document->Objects;
    {
        const QSignalBlocker blocker(ListView1);
        ListView1->clear();
        for (int i = 0; i < objects.Count(); ++i) {
            auto* item = new QTreeWidgetItem(ListView1);
            // Captioned with the mesh manager's name for the object's mesh, shortened by
            // ShownPath.
            item->setText(0, ShownPath(MeshManager.NameOf(objects.Objects(i)->Mesh)));
            item->setData(0, ObjectRole, i);
        }
    }
    // Restores the selection of the document's current object, because clear() dropped it.
    SelectionChanged();
}

void TForm4::ListView1SelectItem() {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return; // a click on empty space keeps the last one
    // Only the first selected item counts.
    Context.Document->SetCurrentObject(selected.constFirst()->data(0, ObjectRole).toInt());
}

void TForm4::ShowCurrentObject() {
    // Goes to the object's full position.
    if (const TMeshObject* object = Context.Document->CurrentObjectPtr())
        Context.State->BringIntoView(object->Position);
}

void TForm4::EditObject(TShiftState shift, int x, const TVector3D& g) {
    TToolEvent event;
    event.Shift = shift;
    event.Ground = g;
    // Only the mouse's x is filled in; the rest of the event's mouse keeps its constructed values.
    event.Mouse.X = x;
    Context.Tools->Objects.Move(event);
}

void TForm4::Button1Click() {
    SaveAndOpenTrackFile(this, "objects.txt", FormatObjects(Context.Document->Objects));
}

void TForm4::Button2Click() {
    // Asked before the file dialog, since the load replaces every placed object.
    if (!ConfirmWarning(this, QStringLiteral("sure?"))) return;
    const QString path = ChooseOpenFile(this, QStringLiteral("Open"));
    if (path.isEmpty()) return;
    if (!ConfirmUnusableFile(this, TLayer::Objects, path.toStdString())) return;
    TTrackContent content;
    TLoadWarnings warnings;
    Context.Document->ReadObjectsFile(path.toStdString(), content, &warnings);
    // The file is read into a separate content first and only then swapped into the document.
    Context.Document->Replace(content);
    // The warnings are kept in the problem list as well as shown once in a dialog.
    Context.Problems->AddReaderWarnings(warnings.All());
    ShowLoadWarnings(this, path, warnings);
}

void TForm4::Button3Click() {
    TTrackContent content;
    // Only the Objects slot is filled, with an empty list; Replace swaps it in under the
    // description "Clear".
    content.Objects = std::make_unique<TMeshObjectList>();
    Context.Document->Replace(content, "Clear");
}
