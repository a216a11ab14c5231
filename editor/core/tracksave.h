// tracksave: how the editor saves track files so that a crash, a full disk or
// a failing rename at any moment leaves either the whole old or the whole new
// set in the folder, never a mix. Plain C++, no Qt.
//
// A set is saved in three steps. Every new file is written as a temporary
// beside the one it replaces (".NAME.XXXXXXXX.tmp") and flushed to the disk.
// Then a small journal, SaveJournalName in the folder, names the files and
// their temporaries; it is put in place by a rename and the folder flushed:
// from that moment the new set counts as saved. Then the temporaries are
// renamed over the files, the folder flushed again and the journal removed.
// A save or an open of the folder first finishes what a journal names
// (renaming the temporaries still there) and removes the temporaries of any
// save that stopped before its journal was in place; a save that failed
// before that point removed its own. A failed flush of the folder is an
// error like any other. Saves and finishing take a lock on the folder
// (flock), so two editors saving one folder take turns.
//
// Callers: the track document's Save Track and the recovery copy (through
// WriteTrackFiles, trackdocument.h), the windows' Save buttons (SaveTrackFile,
// SaveTrackFiles), and the document's open.
#pragma once

#include "platform/os/files.h"

#include <string>
#include <vector>

// The journal of a save in progress, in the folder it saves into.
inline constexpr const char* SaveJournalName = ".trackedit-save";

// How a save treats a file name that is a symbolic link. A track folder's
// links are written through: the file they point at is replaced, as any
// editor does. A folder of the editor's own (the recovery copy) replaces the
// link itself, so that nothing outside the folder is ever written.
enum class TLinks { WriteThrough, Replace };

// Writes files (Path: a name within folder, without separators) into folder
// as one set. false with the reason when the set cannot be saved; before the
// journal is in place the folder is left as it was, after it the reason says
// that the save is finished by the next save or open of the folder.
bool SaveFileSet(const std::string& folder, const std::vector<os::FileToWrite>& files, TLinks links,
                 std::string& error);
// Finishes a save of folder that a crash or a failure interrupted, and
// removes temporaries of saves that never reached their journal. true when
// nothing was left or all is done; false with the reason otherwise (what
// could not be finished stays for the next try). Changes nothing in a folder
// without a journal or temporaries.
bool FinishInterruptedSave(const std::string& folder, TLinks links, std::string& error);

// Writes text to path (relative paths from the current folder) through the
// atomic writer; false with a message naming the file when it cannot.
bool SaveTrackFile(const std::string& path, const std::string& text, std::string& error);
// The same for files that belong together (the control layer's pair): those
// in one folder are saved as a set with a journal, as above.
bool SaveTrackFiles(const std::vector<os::FileToWrite>& files, std::string& error);
