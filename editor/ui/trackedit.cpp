/*
 * Builds the editor from its windows and runs the track's commands. The constructor creates the
 * main window first and then the other windows, puts each in Forms as it is made, links the
 * document to the viewport's device, and wires the panel's actions to the methods here. Start
 * waits until the viewport's device is open, then offers copies of unsaved work and opens a track
 * folder given on the command line. Opening or saving a track removes the recovery copy, and
 * errors go to a box on the main window. The destructor takes everything down in the reverse
 * order.
 */
#include "editor/ui/trackedit.h"

#include "editor/core/bindings.h"
#include "editor/core/groundmap.h"
#include "editor/core/recovery.h"
#include "editor/ui/controlwindow.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/drive.h"
#include "editor/ui/formfont.h"
#include "editor/ui/lightswindow.h"
#include "editor/ui/newtrackdialog.h"
#include "editor/ui/objectswindow.h"
#include "editor/ui/problemswindow.h"
#include "editor/ui/recoverykeeper.h"
#include "editor/ui/terrainwindow.h"
#include "editor/ui/toolpanel.h"
#include "editor/ui/viewport.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "platform/os/paths.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

// Closing the last visible window does not end the program. Windows can be hidden and shown again
// from the menu, and the program ends through the main window's close.
TEditorApplication::TEditorApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setQuitOnLastWindowClosed(false);
}

// An exception thrown while any event is handled is caught here and shown in an error box with no
// parent window. The event then counts as not handled and the event loop goes on. ED3D8Error is
// tested first and its Message is shown; exceptions of other types pass on.
bool TEditorApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const ED3D8Error& e) {
        ShowErrorBox(nullptr, QString::fromStdString(e.Message));
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// The default surface format only affects OpenGL contexts made after it is set, so this must run
// before the viewport window exists. It asks for an OpenGL 3.3 core profile.
void TTrackEditor::PrepareSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

// Returns the first argument after the program's name that does not start with '-'. For "editor -x
// tracks/hill" that is "tracks/hill". With no such argument it returns an empty string, which
// Start takes to mean no folder.
QString TTrackEditor::TrackFolderArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-'))) return arguments[i];
    return {};
}

TTrackEditor::TTrackEditor() {
    Problems.Refresh();
    // Every window's text, unless the window sets its own.
    QApplication::setFont(FormFont(QStringLiteral("MS Sans Serif"), 11));
    Forms.Document = &Document;
    // The main window comes first: MayClose, the error boxes and the other dialogs all use it as
    // their parent.
    Form1 = std::make_unique<TForm1>(Context);
    Forms.Form1 = Form1.get();
    Form1->MayClose = [this] { return MaySaveChanges(QStringLiteral("Quit")); };
    Form2 = std::make_unique<TForm2>(Context);
    Forms.Form2 = Form2.get();
    // The document reaches the device through the viewport window. The destructor clears this hook
    // before the viewport window goes.
    Document.DeviceHook = [this] { return Form2->UseDevice(); };
    Form4 = std::make_unique<TForm4>(Context);
    Forms.Form4 = Form4.get();
    Form5 = std::make_unique<TForm5>(Context);
    Forms.Form5 = Form5.get();
    Form6 = std::make_unique<TForm6>(Context);
    Forms.Form6 = Form6.get();
    Form7 = std::make_unique<TForm7>(Context);
    Forms.Form7 = Form7.get();
    ProblemsWindow = std::make_unique<TProblemsWindow>(Context);
    Forms.Problems = ProblemsWindow.get();
    // The problem check is debounced. Every Schedule call restarts the 300 ms single-shot timer,
    // so a run of edits leads to one Refresh, 300 ms after the last edit.
    ProblemsTimer = new QTimer(this);
    ProblemsTimer->setSingleShot(true);
    ProblemsTimer->setInterval(300);
    connect(ProblemsTimer, &QTimer::timeout, this, [this] { Problems.Refresh(); });
    Problems.Schedule = [this] { ProblemsTimer->start(); };
    State.AddListener(this);
    Recovery = std::make_unique<TRecoveryKeeper>(Document);
    Launcher = std::make_unique<TDriveLauncher>();

    // A viewport whose device fails ends the program with exit code 1, after the error box.
    QObject::connect(Form2.get(), &TForm2::DeviceFailed, Form2.get(), [this](const QString& message) {
        ShowErrorBox(Form1.get(), message);
        QCoreApplication::exit(1);
    });
    connect(Launcher.get(), &TDriveLauncher::Failed, this,
            [this](const QString& message) { ShowErrorBox(Form1.get(), message); });
    connect(Recovery.get(), &TRecoveryKeeper::CopyFailed, this,
            [this](const QString& message) { Form1->ShowMessage(message); });
    ConnectActions();
    // The recovery timer starts only once every window and connection is in place, so a failed
    // copy always has a main window to report to.
    Recovery->Timer->start();
}

// Teardown runs in the reverse of construction. The listener goes first, then the recovery copy,
// then the content, which is freed while the viewport and its device still exist. Each window is
// destroyed before its Forms entry is cleared, and the main window is destroyed last.
TTrackEditor::~TTrackEditor() {
    State.RemoveListener(this);
    // An editor that ends normally leaves no copy of its work behind.
    Recovery->Remove();
    // The content frees its device resources while the device is there.
    Document.ReleaseContent();
    FreeEngineContent();
    // Cleared before the windows go, so no refresh is scheduled during the teardown that follows.
    Problems.Schedule = nullptr;
    ProblemsWindow.reset();
    Forms.Problems = nullptr;
    Form7.reset();
    Forms.Form7 = nullptr;
    Form6.reset();
    Forms.Form6 = nullptr;
    Form5.reset();
    Forms.Form5 = nullptr;
    Form4.reset();
    Forms.Form4 = nullptr;
    Document.DeviceHook = nullptr;
    Form2.reset();
    Forms.Form2 = nullptr;
    Form1.reset();
    Forms.Form1 = nullptr;
}

// Needs every window to exist already: the show lambdas keep raw pointers to them.
void TTrackEditor::ConnectActions() {
    connect(Form1->NewTrackAction, &QAction::triggered, this, &TTrackEditor::NewTrack);
    connect(Form1->OpenTrackAction, &QAction::triggered, this, &TTrackEditor::ChooseTrack);
    connect(Form1->SaveTrackAction, &QAction::triggered, this, &TTrackEditor::SaveTrack);
    connect(Form1->SaveTrackAsAction, &QAction::triggered, this, &TTrackEditor::SaveTrackAs);
    connect(Form1->DriveAction, &QAction::triggered, this, &TTrackEditor::Drive);
    connect(Form1->HelpAction, &QAction::triggered, this, &TTrackEditor::ShowHelp);
    // A stroke being made ends before the history moves under it (the
    // document tells the tools).
    connect(Form1->UndoAction, &QAction::triggered, this, [this] { Document.Undo(); });
    connect(Form1->DeleteAction, &QAction::triggered, this, [this] { State.DeleteCurrent(); });
    connect(Form1->RedoAction, &QAction::triggered, this, [this] { Document.Redo(); });
    // -1 moves the gate one place earlier in the driving order and 1 moves it one place later.
    connect(Form1->GateEarlierAction, &QAction::triggered, this, [this] { Tools.Race.MoveCurrentGate(-1); });
    connect(Form1->GateLaterAction, &QAction::triggered, this, [this] { Tools.Race.MoveCurrentGate(1); });
    const auto show = [this](QAction* action, QWidget* window) {
        connect(action, &QAction::triggered, this, [window] { ShowWindow(window); });
    };
    show(Form1->ShowViewportAction, Form2.get());
    show(Form1->ShowObjectsAction, Form4.get());
    show(Form1->ShowControlAction, Form5.get());
    show(Form1->ShowLightsAction, Form6.get());
    show(Form1->ShowTerrainAction, Form7.get());
    show(Form1->ShowProblemsAction, ProblemsWindow.get());
}

void TTrackEditor::Show() {
    Form1->show();
    Form2->show();
    Form4->show();
    Form5->show();
    Form6->show();
    Form7->show();
    ProblemsWindow->show();
}

// Only shows the window. Unlike ShowWindow, it does not raise or activate it.
void TTrackEditor::WindowWanted(TEditorWindow window) {
    switch (window) {
    case TEditorWindow::Viewport:
        Form2->show();
        break;
    case TEditorWindow::Objects:
        Form4->show();
        break;
    case TEditorWindow::Control:
        Form5->show();
        break;
    case TEditorWindow::Lights:
        Form6->show();
        break;
    case TEditorWindow::Terrain:
        Form7->show();
        break;
    }
}

void TTrackEditor::ShowWindow(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// Recovery and the folder argument both wait for the viewport's device. If the device is not open
// yet, they run on the first DeviceReady, and the single-shot connection drops after that one
// signal. The folder opens only while the document has no folder and no changes, so a restored
// copy is not replaced by it.
void TTrackEditor::Start(const QStringList& arguments) {
    const QString folder = TrackFolderArgument(arguments);
    const auto begin = [this, folder] {
        OfferRecovery();
        if (!folder.isEmpty() && Document.Folder().empty() && !Document.Modified()) OpenTrack(folder);
    };
    if (Form2->DeviceOpen())
        begin();
    else
        connect(Form2.get(), &TForm2::DeviceReady, this, begin, Qt::SingleShotConnection);
}

// On failure this shows the error and returns false. On success the old recovery copy is removed,
// the readers' warnings go to the problem list, and a frame is drawn. Any notes and warnings are
// then shown together in one window.
bool TTrackEditor::OpenTrack(const QString& folder) {
    TTrackReport report;
    std::string error;
    if (!Document.Open(folder.toStdString(), report, error)) {
        ShowErrorBox(Form1.get(), QString::fromStdString(error));
        return false;
    }
    Recovery->Remove();
    Problems.SetReaderWarnings(report.Warnings.All());
    Form2->RenderFrame();
    if (!report.Empty()) {
        QStringList lines;
        for (const std::string& note : report.Notes) lines << QString::fromStdString(note);
        for (const std::string& warning : report.Warnings.All()) lines << QString::fromStdString(warning);
        ShowNotes(Form1.get(), QStringLiteral("Open Track"),
                  QStringLiteral("The track \"%1\" opened with these notes:")
                      .arg(QString::fromStdString(Document.TrackName())),
                  lines);
    }
    return true;
}

void TTrackEditor::ShowHelp() {
    QStringList lines;
    for (const std::string& line : HelpLines(State.Mode())) lines << QString::fromStdString(line);
    ShowNotes(Form1.get(), QStringLiteral("Keys and Mouse"),
              QStringLiteral("In %1 mode:").arg(QString::fromLatin1(ModeName(State.Mode()))), lines);
}

void TTrackEditor::NewTrack() {
    if (!MaySaveChanges(QStringLiteral("New Track"))) return;
    TNewTrackSettings settings;
    if (TNewTrackDialog::Ask(Form1.get(), settings)) MakeNewTrack(settings);
}

// The camera is centred over the new map and raised until the larger of the map's depth and its
// width divided by the aspect fills the view, with a margin of 10%. For example, 64 by 64 tiles of
// 10 units give width = height = 640. With a Fov of π/2, halfView is 1. With an aspect of 4/3,
// max(640, 480) is 640, so the height is 1.1·640/2 = 352 above BaseHeight, before clamping.
bool TTrackEditor::MakeNewTrack(const TNewTrackSettings& settings) {
    std::string error;
    if (!Document.NewTrack(settings, error)) {
        ShowErrorBox(Form1.get(), QString::fromStdString(error));
        return false;
    }
    Problems.SetReaderWarnings({});
    TCamera& camera = State.Camera;
    const float width = static_cast<float>(settings.TilesX) * settings.TileSize;
    const float height = static_cast<float>(settings.TilesY) * settings.TileSize;
    const float halfView = std::tan(camera.Fov / 2);
    camera.Eye = Vec3Make(width / 2, height / 2,
                          ClampCameraHeight(1.1f * std::max(height, width / camera.Aspect) / (2 * halfView) +
                                            settings.BaseHeight));
    // Tells the listeners that the camera moved.
    State.ViewChanged();
    return true;
}

void TTrackEditor::ChooseTrack() {
    if (!MaySaveChanges(QStringLiteral("Open Track"))) return;
    // The folder dialog starts from the path part of the current track's folder, or from the
    // working directory for a track with no folder.
    const QString start = Document.Folder().empty()
                              ? QDir::currentPath()
                              : QString::fromStdString(os::ExtractFilePath(Document.Folder()));
    const QString folder = ChooseFolder(Form1.get(), QStringLiteral("Open Track"), start);
    if (!folder.isEmpty()) OpenTrack(folder);
}

bool TTrackEditor::SaveTrack() {
    // A track with no folder is saved through Save As.
    if (Document.Folder().empty()) return SaveTrackAs();
    return SaveInto(Document.Folder());
}

// Save fills copied with the files it copied into the folder. If the save fails, the document
// keeps its recovery copy.
bool TTrackEditor::SaveInto(const std::string& folder) {
    std::string error;
    std::vector<std::string> copied;
    if (!Document.Save(folder, error, &copied)) {
        ShowErrorBox(Form1.get(), QString::fromStdString(error));
        return false;
    }
    Recovery->Remove();
    // The files hold what the editor wrote now: the readers' warnings of the
    // open are old news. A track with problems is saved anyway, and says so.
    Problems.SetReaderWarnings({});
    // Refreshed at once rather than scheduled, so the count below matches the saved track.
    Problems.Refresh();
    QStringList message;
    if (!copied.empty()) {
        QStringList names;
        for (const std::string& path : copied) names << QString::fromStdString(os::ExtractFileName(path));
        message << QStringLiteral("Copied into the track's folder: %1").arg(names.join(QStringLiteral(", ")));
    }
    if (const size_t count = Problems.Problems().size(); count > 0)
        message << QStringLiteral("Saved with %1 (see the Problems window).")
                       .arg(QString::fromStdString(ProblemCountText(count)));
    // For example: "Copied into the track's folder: a, b Saved with … (see the Problems window)."
    // Nothing is shown when no files were copied and there are no problems.
    if (!message.isEmpty()) Form1->ShowMessage(message.join(QLatin1Char(' ')));
    return true;
}

bool TTrackEditor::SaveTrackAs() {
    // The player's own tracks folder, which the game's track list (F9) reads.
    const QString start = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/cinderpike/tracks");
    // Created if it is missing, so the dialog can open in it.
    QDir().mkpath(start);
    const QString chosen = ChooseSaveFolder(Form1.get(), QStringLiteral("Save Track As"), start);
    if (chosen.isEmpty()) return false;
    const std::string folder = NormalTrackFolder(chosen.toStdString());
    // Saving into the track's own folder asks nothing. Any other folder that holds even one of the
    // five track files is confirmed once, because the break stops the loop after the first file
    // found.
    if (folder != Document.Folder()) {
        for (const char* name :
             {TerrainFileName, VerticesFileName, LinesFileName, ObjectsFileName, LightsFileName}) {
            if (!os::FileExists(os::JoinPath(folder, name))) continue;
            if (!ConfirmWarning(Form1.get(),
                                QStringLiteral("\"%1\" already holds a track. Replace its files?")
                                    .arg(QString::fromStdString(folder))))
                return false;
            break;
        }
    }
    return SaveInto(folder);
}

void TTrackEditor::Drive() {
    QString error;
    if (!Launcher->Start(Document, error)) ShowErrorBox(Form1.get(), error);
}

// Returns true when the action may go ahead. Choosing Save gives SaveTrack's result, so a
// cancelled Save As or a failed save also stops the action.
bool TTrackEditor::MaySaveChanges(const QString& action) {
    if (!Document.Modified()) return true;
    switch (AskSaveChanges(Form1.get(), QString::fromStdString(Document.TrackName()), action)) {
    case TSaveChoice::Save:
        return SaveTrack();
    case TSaveChoice::Discard:
        return true;
    case TSaveChoice::Cancel:
        break;
    }
    return false;
}

// Unreadable copies are listed once. Each readable copy is then offered in turn. Discard deletes
// that copy and goes on to the next one. Restore opens the copy and stops, so at most one copy is
// restored per start.
void TTrackEditor::OfferRecovery() {
    // Copies that cannot be read are listed together in one window, however many.
    std::vector<std::pair<std::string, TRecoveryInfo>> readable;
    QStringList problems;
    for (const std::string& folder : Recovery->LeftBehind()) {
        TRecoveryInfo info;
        std::string error;
        if (ReadRecoveryInfo(folder, info, error))
            readable.emplace_back(folder, info);
        else
            problems << QString::fromStdString(error);
    }
    if (!problems.isEmpty())
        ShowNotes(Form1.get(), QStringLiteral("Recover Unsaved Work"),
                  QStringLiteral("These copies of unsaved work cannot be read. They are left where they are, "
                                 "in \"%1\".")
                      .arg(QString::fromStdString(RecoveryRoot())),
                  problems);
    for (const auto& [folder, info] : readable) {
        std::string error;
        const QString name = info.TrackFolder.empty()
                                 ? QStringLiteral("untitled")
                                 : QString::fromStdString(os::ExtractFileName(info.TrackFolder));
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Recover Unsaved Work"),
            QStringLiteral("Unsaved work on the track \"%1\" from %2 was left behind when the editor "
                           "last ended. Restore it?")
                .arg(name, QDateTime::fromSecsSinceEpoch(info.SavedAt).toString(Qt::ISODate)),
            QMessageBox::NoButton, Form1.get());
        QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QMessageBox::Discard);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box.setDefaultButton(restore);
        box.exec();
        if (box.clickedButton() == discard) {
            RemoveRecovery(folder);
            continue;
        }
        // "Later", or closing the box, stops here and leaves this copy and the ones after it in
        // place.
        if (box.clickedButton() != restore) return;
        TTrackContent content;
        TTrackReport report;
        // A copy whose writing a crash interrupted is finished first, within its folder.
        // The copy's texture names lead back into the track it copies.
        const os::TNamesMayLeadInto origin(info.TrackFolder);
        if (!FinishInterruptedSave(folder, TLinks::Replace, error) ||
            !Document.ReadTrack(folder, content, report, error)) {
            ShowErrorBox(Form1.get(),
                         QStringLiteral("The copy of unsaved work in \"%1\" cannot be read: %2. It is "
                                        "left where it is.")
                             .arg(QString::fromStdString(folder), QString::fromStdString(error)));
            return;
        }
        // The document takes the original track's folder, or none for an untitled copy, so a later
        // Save writes there and not into the recovery folder.
        Document.OpenTrack(content, info.TrackFolder, true);
        Document.UseDevice(); // the replaced content goes with content
        Problems.SetReaderWarnings(report.Warnings.All());
        // Unlike OpenTrack, the copy is not removed here; the keeper takes over its folder.
        Recovery->Adopt(folder);
        Form2->RenderFrame();
        return;
    }
}
