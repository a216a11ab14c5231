// trackedit: the editor program: the track document, its six windows (created
// in the order TForm1, TForm2, TForm4, TForm5, TForm6, TForm7 and shown
// together) and the Problems window and the track's commands of the tool panel: Open Track, Save
// Track, Save Track As, Drive, showing windows again, the question about
// unsaved changes, and the copy of unsaved work kept for recovery.
//
// The tool panel TForm1 is the main window; closing it ends the message loop
// once unsaved changes are saved or discarded. The engine's shared objects
// (ControlLayer, LightList, MeshManager, MeshObjects) are the engine's
// process-wide instances; the document edits them and owns the terrain.
#pragma once

#include "editor/core/editorstate.h"
#include "editor/core/edittools.h"
#include "editor/core/trackdocument.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/editorcontext.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class QWidget;
class TDriveLauncher;
class TProblemsWindow;
class TRecoveryKeeper;

// The editor's application: a failure that escapes an event handler shows its
// message in the error box and the program goes on, as in the form library the
// editor was designed on.
class TEditorApplication : public QApplication {
public:
    TEditorApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TForm1;
class TForm2;
class TForm4;
class TForm5;
class TForm6;
class TForm7;

// The six windows, for the program's assembly and its tests; borrowed.
struct TEditorForms {
    TTrackDocument* Document = nullptr;
    TForm1* Form1 = nullptr; // tool panel, the main window
    TForm2* Form2 = nullptr; // viewport
    TForm4* Form4 = nullptr; // objects
    TForm5* Form5 = nullptr; // control vertices and lines
    TForm6* Form6 = nullptr; // lights
    TForm7* Form7 = nullptr; // terrain
    TProblemsWindow* Problems = nullptr;
};

// The program's assembly: the one place that knows every window. It makes
// them on the document, the tools and the editor state, shows the windows
// they ask for and carries out the track's commands.
class TTrackEditor : public QObject, private TEditorStateListener {
    Q_OBJECT
public:
    // Sets the OpenGL format every viewport asks for (3.3 core); call before
    // the QApplication is made.
    static void PrepareSurfaceFormat();
    // The track folder named on a command line (the first word after the
    // program's name that is not an option), or "".
    static QString TrackFolderArgument(const QStringList& arguments);

    // Creates the windows, hidden. Throws ED3D8Error when the graphics device
    // wrapper cannot be made. If the viewport's device then fails to open,
    // the error is shown and the message loop ends with exit code 1.
    TTrackEditor();
    ~TTrackEditor() override;
    TTrackEditor(const TTrackEditor&) = delete;
    TTrackEditor& operator=(const TTrackEditor&) = delete;

    // Shows all six windows and the Problems window.
    void Show();
    // What the program does once its device is open: offers work left
    // behind for restoring, then opens the command line's track folder.
    void Start(const QStringList& arguments);

    // Opens folder as the track, replacing the document (no question asked);
    // shows what went wrong, or the notes and warnings of the readers.
    bool OpenTrack(const QString& folder);
    // "Open Track...": asks about unsaved changes, then for a folder.
    void ChooseTrack();
    // F1: the key and mouse bindings of the current mode, from the table
    // that binds them.
    void ShowHelp();
    // "New Track...": asks about unsaved changes, then for the new track's
    // settings; makes an untitled track and shows all of it.
    void NewTrack();
    // Makes the new track of settings and puts the camera over its middle,
    // high enough to show it whole; false with the reason shown.
    bool MakeNewTrack(const TNewTrackSettings& settings);
    // "Save Track": into the track's folder (Save Track As without one).
    bool SaveTrack();
    // "Save Track As...": asks for a folder, and before writing over
    // another track's files.
    bool SaveTrackAs();
    // "Drive": the game on the track as it is now.
    void Drive();
    // With unsaved changes, asks to save, discard or cancel before action;
    // true when the caller may go on.
    bool MaySaveChanges(const QString& action);
    // Offers the newest work left behind by an editor that did not end
    // normally; reports copies that cannot be read and leaves them.
    void OfferRecovery();
    // Shows window again and brings it to the front.
    static void ShowWindow(QWidget* window);

    TTrackDocument Document;
    TEditTools Tools{Document};
    TEditorState State{Tools};
    // Checked again once the edits pause (ProblemsTimer), not on every move.
    TProblemList Problems{Document};
    QTimer* ProblemsTimer = nullptr;
    TEditorContext Context{&Document, &Tools, &State, &Problems};
    TEditorForms Forms;
    std::unique_ptr<TRecoveryKeeper> Recovery;
    std::unique_ptr<TDriveLauncher> Launcher;

private:
    void ConnectActions();
    // Saves into folder, shows a failure, and tells which textures were copied.
    bool SaveInto(const std::string& folder);
    // A window asked for another to be shown.
    void WindowWanted(TEditorWindow window) override;

    // Declared in creation order, so destroyed in reverse: the viewport, which
    // owns the device, goes after the windows whose content uses it.
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TForm5> Form5;
    std::unique_ptr<TForm6> Form6;
    std::unique_ptr<TForm7> Form7;
    std::unique_ptr<TProblemsWindow> ProblemsWindow;
};
