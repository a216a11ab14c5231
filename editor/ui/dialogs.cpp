/*
 * Implements the editor's modal dialogs on Qt's non-native widgets, each run with exec() and
 * answered through its return value. The file and folder choosers return the first selected path
 * or an empty string, so callers treat "" as Cancel. The save helpers leave the writing to
 * SaveTrackFiles and, once it succeeds, open each file through the desktop. ConfirmUnusableFile
 * reads a file ahead of a load and warns when it holds nothing of the layer's format.
 */
#include "editor/ui/dialogs.h"

#include "editor/core/tracksave.h"

#include "engine/core/textfile.h"
#include "platform/os/paths.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

bool ConfirmWarning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    // Ok is the default button, so Enter confirms; Escape answers Cancel, which returns false.
    return box.exec() == QMessageBox::Ok;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box.exec();
}

namespace {

QString ChooseFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // Opening accepts only an existing file; saving accepts any name, so a new file can be chosen.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A dialog accepted with no selection is treated as Cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString ChooseOpenFile(QWidget* parent, const QString& title) {
    return ChooseFile(parent, title, QFileDialog::AcceptOpen);
}

QString ChooseSaveFile(QWidget* parent, const QString& title) {
    return ChooseFile(parent, title, QFileDialog::AcceptSave);
}

bool ChooseColor(QWidget* parent, QColor& color) {
    QColorDialog dialog(color, parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    color = dialog.selectedColor();
    return true;
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

namespace {

// A folder dialog that, where Qt's own says "Directory not found", offers to
// make the folder typed.
class TSaveFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Runs when the user presses Save. A path that does not exist is made, after the user agrees,
    // before the dialog closes. Refusing, or a failed mkpath, returns without closing, so the user
    // can choose again. mkpath also makes any missing parent folders.
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !QFileInfo::exists(chosen.constFirst())) {
            const QString folder = chosen.constFirst();
            if (QMessageBox::question(
                    this, windowTitle(),
                    QStringLiteral("The folder \"%1\" does not exist. Make it?").arg(folder),
                    QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                return;
            if (!QDir().mkpath(folder)) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("The folder \"%1\" cannot be made.").arg(folder));
                return;
            }
        }
        // Existing folders, and new ones just made, reach Qt's own accept, which closes the dialog
        // with that selection.
        QFileDialog::accept();
    }
};

} // namespace

QString ChooseSaveFolder(QWidget* parent, const QString& title, const QString& start) {
    TSaveFolderDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    // Qt greys the button for a folder that does not exist yet; a typed name is
    // one to make, so the button stays usable (after Qt's own update).
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (name && buttons)
        QObject::connect(name, &QLineEdit::textChanged, &dialog, [name, buttons] {
            // This handler runs after Qt's own, so it keeps any enabling Qt did and adds one case:
            // a name that is not blank. With "new" typed, the button is usable; with only spaces,
            // it stays as Qt left it.
            if (QPushButton* save = buttons->button(QDialogButtonBox::Open))
                save->setEnabled(save->isEnabled() || !name->text().trimmed().isEmpty());
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool SaveAndOpenTrackFile(QWidget* parent, const std::string& path, const std::string& text) {
    return SaveAndOpenTrackFiles(parent, {os::FileToWrite{path, text}});
}

bool SaveAndOpenTrackFiles(QWidget* parent, const std::vector<os::FileToWrite>& files) {
    std::string error;
    // A failed save stops here, before any file is opened.
    if (!SaveTrackFiles(files, error)) {
        ShowErrorBox(parent, QString::fromStdString(error));
        return false;
    }
    // The desktop's own choice for text files; a terminal editor never starts
    // without a terminal. Nothing is reported when there is none.
    for (const os::FileToWrite& file : files)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(os::ExpandFileName(file.Path))));
    return true;
}

TSaveChoice AskSaveChanges(QWidget* parent, const QString& trackName, const QString& action) {
    QMessageBox box(QMessageBox::Warning, action,
                    QStringLiteral("The track \"%1\" has unsaved changes.").arg(trackName),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral("Save them first?"));
    box.setDefaultButton(QMessageBox::Save);
    // Escape, closing the box or any other result falls to Cancel.
    switch (box.exec()) {
    case QMessageBox::Save:
        return TSaveChoice::Save;
    case QMessageBox::Discard:
        return TSaveChoice::Discard;
    default:
        return TSaveChoice::Cancel;
    }
}

void ShowLoadWarnings(QWidget* parent, const QString& file, const TLoadWarnings& warnings) {
    if (warnings.All().empty()) return;
    QStringList lines;
    for (const std::string& warning : warnings.All()) lines << QString::fromStdString(warning);
    ShowNotes(parent, QStringLiteral("Load"), QStringLiteral("\"%1\" loaded with these notes:").arg(file),
              lines);
}

void ShowNotes(QWidget* parent, const QString& title, const QString& text, const QStringList& lines) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // Every widget has the dialog as its parent, so all of them are destroyed when the dialog
    // leaves scope on return.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->addItems(lines);
    list->setObjectName(QStringLiteral("notes"));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(640, 320);
    dialog.exec();
}

namespace {

// Gives the phrase that follows "holds no" in the question; Race has no phrase and gives an empty
// one.
const char* LayerWords(TLayer layer) {
    switch (layer) {
    case TLayer::Terrain:
        return "terrain records; loading it leaves no terrain";
    case TLayer::Control:
        return "control vertices; loading it replaces the control layer";
    case TLayer::Objects:
        return "placed objects; loading it replaces the objects";
    case TLayer::Lights:
        return "lights; loading it replaces the lights";
    case TLayer::Race:
        break;
    }
    return "";
}

} // namespace

bool ConfirmUnusableFile(QWidget* parent, TLayer layer, const std::string& path) {
    std::string text;
    // The box appears only when the file was read, is not empty and has no usable record for the
    // layer. For a lights file holding only terrain, it asks: "name" holds no lights; loading it
    // replaces the lights. Load anyway?
    if (!ReadTextFile(path, text) || text.empty() || HasUsableRecords(layer, text)) return true;
    return ConfirmWarning(parent, QStringLiteral("\"%1\" holds no %2. Load it anyway?")
                                      .arg(QString::fromStdString(os::ExtractFileName(path)),
                                           QString::fromLatin1(LayerWords(layer))));
}
