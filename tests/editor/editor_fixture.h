// Shared fixture of the editor's window tests: the six windows opened as the
// program opens them, in a fresh temporary current folder and with HOME and
// the XDG folders in a fresh temporary folder of their own, with the engine's
// shared lists emptied before and after; mouse, wheel and key events sent to
// the real viewport; and modal dialogs answered as a user would answer them.
//
// Mouse positions are viewport client pixels. The window classes' controls are
// all included here, for the tests to click. Engine content that holds device
// resources is made with the viewport's device current (UseDevice).
#pragma once

#include "editor/ui/controlwindow.h"
#include "editor/ui/lightswindow.h"
#include "editor/ui/objectswindow.h"
#include "editor/ui/terrainwindow.h"
#include "editor/ui/toolpanel.h"
#include "editor/ui/trackedit.h"
#include "editor/ui/viewport.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace editor_test {

// Takes the desktop's requests to open local files while it lives and
// records them instead (the editor opens saved track files that way).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls();
    ~OpenedUrls() override;
    // The paths opened so far, in order.
    static std::vector<std::string>& All();

public slots:
    void Open(const QUrl& url);
};

// Makes a folder the current one for the life of the object.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::string& folder);
    ~CurrentFolderScope();
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::string Previous;
};

// Answers modal dialogs in the order they open. Each answer runs on the next
// dialog that shows; a dialog that shows with no answer queued is rejected
// after a while and reported as a failure, so a test never hangs on one.
class DialogAnswers {
public:
    using Answer = std::function<void(QWidget* dialog)>;
    DialogAnswers();
    ~DialogAnswers();

    void Add(Answer answer);
    // Common answers; each records what the dialog showed.
    void ClickOk();
    void ClickCancel();
    void ChooseFile(const std::string& path);
    void CancelFile();
    void ChooseColor(uint32_t rgb);
    // Clicks the message box's button of that text ("&Save", "Restore", ...).
    void ClickButton(const QString& text);
    // Accepts any dialog (the list of notes), recording the lines it lists.
    void Accept();
    bool AllUsed() const { return Pending.empty(); }

    std::vector<QString> Texts;  // message box texts, in order
    std::vector<QString> Titles; // file dialog titles, in order
    std::vector<QString> Notes;  // the lines of accepted lists of notes

private:
    void Poll();
    void PollLater();
    // Owns the polling timers: they end with it.
    std::unique_ptr<QObject> Context;
    std::deque<Answer> Pending;
    QWidget* Unanswered = nullptr;
    QList<QPointer<QWidget>> Answering; // the dialogs whose answers run now
    int UnansweredTicks = 0;
};

class EditorWindows : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Mouse events on the viewport.
    void Press(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Move(QPoint pixel, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Release(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Press, one move and release of one button.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Wheel(int delta);
    void Key(Qt::Key key);

    // The ground point under a viewport pixel for the current camera.
    TVector3D GroundAt(QPoint pixel) const;
    // The viewport's picture as the user sees it (a frame drawn for it).
    QImage Picture();
    // Stops the 100 ms timer, so that frames are drawn only by events.
    void StopTimer();
    // Closes the tool panel from inside the message loop and runs the loop
    // until the program ends: its exit code, or -1 when it has not ended
    // after 30 s.
    int CloseToolPanel();

    std::unique_ptr<testing_support::PrivateHome> Home;
    testing_support::TempDir Temp;
    std::unique_ptr<CurrentFolderScope> Folder;
    std::unique_ptr<DialogAnswers> Dialogs;
    std::unique_ptr<TTrackEditor> Editor;
    TForm1* Form1 = nullptr;
    TForm2* Viewport = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
    TForm6* Form6 = nullptr;
    TForm7* Form7 = nullptr;
};

// Types path into a file dialog's name box, as a user would.
void TypeFileName(QFileDialog* dialog, const std::string& path);

// A 24-bit uncompressed TGA (top row first) of width x height pixels, every
// pixel rgb.
std::string SolidTga(int width, int height, uint32_t rgb);

using testing_support::Blue;
using testing_support::Green;
using testing_support::Red;

// True when every colour channel is within tolerance.
::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 3);

} // namespace editor_test
