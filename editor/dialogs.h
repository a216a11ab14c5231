// dialogs: the modal dialogs of the editor's windows: confirmations, file and
// colour choices and error boxes, and the save of a track file that reports
// its failure in one.
//
// Every dialog is Qt's own widget dialog (never the desktop's native one), run
// modally with exec(), so it looks the same everywhere and a test can answer it
// as a user would. File dialogs have no filter and no default extension and do
// not change the current folder.
#pragma once

#include <QColor>
#include <QString>

#include "platform/os/files.h"

#include <string>
#include <vector>

class QWidget;

// A warning with OK and Cancel; true for OK.
bool ConfirmWarning(QWidget* parent, const QString& text);
// The program's error box (one OK button).
void ShowErrorBox(QWidget* parent, const QString& text);
// The chosen existing file, or "" on Cancel.
QString ChooseOpenFile(QWidget* parent, const QString& title);
// The chosen file to write, or "" on Cancel.
QString ChooseSaveFile(QWidget* parent, const QString& title);
// True on OK with color set to the chosen colour.
bool ChooseColor(QWidget* parent, QColor& color);
// Saves one of the track files of fixed name and opens it in the text editor
// (tracksave.h); false after showing in the error box why it could not.
bool SaveAndOpenTrackFile(QWidget* parent, const std::string& path, const std::string& text);
// The same for a set of files saved together (tracksave.h).
bool SaveAndOpenTrackFiles(QWidget* parent, const std::vector<os::FileToWrite>& files);
