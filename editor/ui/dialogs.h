// dialogs: the modal dialogs of the editor's windows: confirmations, file,
// folder and colour choices, error boxes and lists of notes, and the save of a
// track file that reports its failure in one.
//
// Every dialog is Qt's own widget dialog (never the desktop's native one), run
// modally with exec(), so it looks the same everywhere and a test can answer it
// as a user would. File dialogs have no filter and no default extension and do
// not change the current folder.
#pragma once

#include "editor/core/trackdocument.h"
#include "platform/os/files.h"

#include <QColor>
#include <QString>
#include <QStringList>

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
// The chosen folder, or "" on Cancel; the dialog starts in start.
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);
// A folder to save into: an existing one, or a new name typed into the name
// box, which is made when the user agrees ("" on Cancel or when it cannot be
// made, which is said).
QString ChooseSaveFolder(QWidget* parent, const QString& title, const QString& start);
// Saves one of the track files of fixed name and opens it with the desktop's
// application for text files; false after showing in the error box why it
// could not be saved.
bool SaveAndOpenTrackFile(QWidget* parent, const std::string& path, const std::string& text);
// The same for a set of files saved together (tracksave.h).
bool SaveAndOpenTrackFiles(QWidget* parent, const std::vector<os::FileToWrite>& files);

enum class TSaveChoice { Save, Discard, Cancel };
// "The track ... has unsaved changes": Save, Discard or Cancel; action names
// what the user is about to do ("Quit", "Open Track").
TSaveChoice AskSaveChanges(QWidget* parent, const QString& trackName, const QString& action);
// One window listing lines (notes and warnings) under text, with an OK button.
void ShowNotes(QWidget* parent, const QString& title, const QString& text, const QStringList& lines);
// After a window's Load: the readers' warnings in the list ShowNotes shows,
// nothing when there are none.
void ShowLoadWarnings(QWidget* parent, const QString& file, const TLoadWarnings& warnings);
// When the file at path holds something but no record of layer's format (a
// file of another kind), asks before it replaces what is loaded; true to go
// on. Files that are empty or cannot be read go on (the load reports them).
bool ConfirmUnusableFile(QWidget* parent, TLayer layer, const std::string& path);
