/*
 * Thin wrappers that run Qt's own message, file and colour dialogs modally with exec(), plus a
 * save of track files that reports a failure in an error box.
 */
#include "editor/dialogs.h"

#include "editor/tracksave.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

bool ConfirmWarning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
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
    // Open mode accepts only an existing file; save mode lets the user name a new one.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Cancel, or an accept with nothing selected, yields an empty QString; otherwise the first
    // selected file is returned.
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
    // On Cancel, color keeps the value it came in with.
    if (dialog.exec() != QDialog::Accepted) return false;
    color = dialog.selectedColor();
    return true;
}

// A single file is passed on as a one-element set.
bool SaveAndOpenTrackFile(QWidget* parent, const std::string& path, const std::string& text) {
    return SaveAndOpenTrackFiles(parent, {os::FileToWrite{path, text}});
}

bool SaveAndOpenTrackFiles(QWidget* parent, const std::vector<os::FileToWrite>& files) {
    std::string error;
    // On failure the error text from the save is shown as it is, and the caller gets false only
    // after the box is closed.
    if (SaveTrackFiles(files, true, error)) return true;
    ShowErrorBox(parent, QString::fromStdString(error));
    return false;
}
