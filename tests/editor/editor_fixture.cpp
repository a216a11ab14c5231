/*
 * Builds and drives the editor's window tests. SetUp gives each test a private home, an empty
 * record of opened files, emptied engine content, a temporary current folder and a dialog
 * answerer, and only then shows the editor and waits for the viewport's device. TearDown releases
 * these in the reverse order. DialogAnswers polls every 20 ms for the active modal widget and runs
 * the next queued answer on it. The input helpers send synthetic events straight to the viewport,
 * and SolidTga and ColorNear make and compare test pictures.
 */
#include "tests/editor/editor_fixture.h"

#include "engine/world/e_content.h"
#include "platform/os/paths.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace editor_test {

OpenedUrls::OpenedUrls() {
    // Routes QDesktopServices::openUrl calls for file URLs to this object's Open slot instead of
    // the desktop; the destructor removes the route before the object dies.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open");
}

OpenedUrls::~OpenedUrls() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

std::vector<std::string>& OpenedUrls::All() {
    // A function-local static, so the record outlives any one OpenedUrls object; SetUp clears it
    // for each test.
    static std::vector<std::string> opened;
    return opened;
}

void OpenedUrls::Open(const QUrl& url) {
    All().push_back(url.toLocalFile().toStdString());
}

// Previous is read in the initializer list, before the folder changes, so that the destructor can
// restore it.
CurrentFolderScope::CurrentFolderScope(const std::string& folder) : Previous(os::CurrentFolder()) {
    os::SetCurrentFolder(folder);
}

CurrentFolderScope::~CurrentFolderScope() {
    os::SetCurrentFolder(Previous);
}

DialogAnswers::DialogAnswers() : Context(std::make_unique<QObject>()) {
    PollLater();
}

DialogAnswers::~DialogAnswers() = default;

void DialogAnswers::PollLater() {
    // Context owns the timer, so once Context is destroyed with this object a pending poll never
    // runs on a dead this.
    QTimer::singleShot(20, Context.get(), [this] { Poll(); });
}

void DialogAnswers::Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    // A dialog whose answer is still running (typing, clicking) gets no second one.
    if (dialog && dialog->isVisible() && !Answering.contains(dialog)) {
        if (!Pending.empty()) {
            Answer answer = std::move(Pending.front());
            Pending.pop_front();
            // Resets the count, so a later dialog without an answer starts a fresh wait even if it
            // reuses this dialog's address.
            Unanswered = nullptr;
            // Answering may open another dialog and wait in it; polling goes on
            // meanwhile.
            PollLater();
            // A QPointer goes null rather than dangling if the dialog is deleted while its answer
            // runs.
            const QPointer<QWidget> answering(dialog);
            Answering.push_back(answering);
            answer(dialog);
            Answering.removeOne(answering);
            return;
        }
        // Polls come every 20 ms, so a dialog still unanswered after 101 polls (about 2 s) is
        // reported. A widget that is not a QDialog stays open, and its count starts again.
        if (dialog != Unanswered) {
            Unanswered = dialog;
            UnansweredTicks = 0;
        } else if (++UnansweredTicks > 100) {
            ADD_FAILURE() << "a dialog \"" << dialog->windowTitle().toStdString()
                          << "\" opened with no answer";
            if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
            Unanswered = nullptr;
        }
    }
    PollLater();
}

void DialogAnswers::Add(Answer answer) {
    Pending.push_back(std::move(answer));
}

void DialogAnswers::ClickOk() {
    Add([this](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        // A failed ASSERT returns only from this answer, so the box stays open; a later poll gives
        // it the next queued answer or rejects it as unanswered.
        ASSERT_NE(box, nullptr) << "expected a message box";
        Texts.push_back(box->text());
        box->button(QMessageBox::Ok)->click();
    });
}

void DialogAnswers::ClickCancel() {
    Add([this](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr) << "expected a message box";
        Texts.push_back(box->text());
        box->button(QMessageBox::Cancel)->click();
    });
}

void DialogAnswers::ClickButton(const QString& text) {
    Add([this, text](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr) << "expected a message box";
        Texts.push_back(box->text());
        for (QAbstractButton* button : box->buttons()) {
            // Both texts lose their & mnemonic markers, so "&Save" and "Save" match.
            if (QString(button->text()).remove(QLatin1Char('&')) == QString(text).remove(QLatin1Char('&'))) {
                button->click();
                return;
            }
        }
        // Rejects before failing so that the box's own loop ends and the test goes on.
        box->reject();
        FAIL() << "no button " << text.toStdString() << " in \"" << box->text().toStdString() << "\"";
    });
}

void DialogAnswers::Accept() {
    Add([this](QWidget* dialog) {
        // Lines of a child list named "notes" are kept before accepting; dialogs without one still
        // get accepted.
        if (auto* list = dialog->findChild<QListWidget*>(QStringLiteral("notes")))
            for (int i = 0; i < list->count(); ++i) Notes.push_back(list->item(i)->text());
        auto* box = qobject_cast<QDialog*>(dialog);
        ASSERT_NE(box, nullptr) << "expected a dialog";
        box->accept();
    });
}

void TypeFileName(QFileDialog* dialog, const std::string& path) {
    const QString name = QString::fromStdString(path);
    dialog->selectFile(name);
    // selectFile leaves the name box alone while it has the keyboard focus.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

void DialogAnswers::ChooseFile(const std::string& path) {
    Add([this, path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr) << "expected a file dialog";
        Titles.push_back(files->windowTitle());
        TypeFileName(files, path);
        static_cast<QDialog*>(files)->accept(); // as the Open or Save button does
    });
}

void DialogAnswers::CancelFile() {
    Add([this](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr) << "expected a file dialog";
        Titles.push_back(files->windowTitle());
        files->reject();
    });
}

void DialogAnswers::ChooseColor(uint32_t rgb) {
    Add([rgb](QWidget* dialog) {
        auto* colors = qobject_cast<QColorDialog*>(dialog);
        ASSERT_NE(colors, nullptr) << "expected a colour dialog";
        // rgb is read as 0xRRGGBB.
        colors->setCurrentColor(QColor::fromRgb(rgb));
        colors->accept();
    });
}

void EditorWindows::SetUp() {
    // Home comes first so that everything made after it sees the private folders.
    Home = std::make_unique<testing_support::PrivateHome>();
    OpenedUrls::All().clear();
    FreeEngineContent();
    Folder = std::make_unique<CurrentFolderScope>(Temp.Path().string());
    // Dialogs start before the editor, so a dialog opened while it is built or shown is answered.
    Dialogs = std::make_unique<DialogAnswers>();
    Editor = std::make_unique<TTrackEditor>();
    Editor->Show();
    Form1 = Editor->Forms.Form1;
    Viewport = Editor->Forms.Form2;
    Form4 = Editor->Forms.Form4;
    Form5 = Editor->Forms.Form5;
    Form6 = Editor->Forms.Form6;
    Form7 = Editor->Forms.Form7;
    // Waits until the viewport is on screen, then until its device has opened or reported an error
    // (qWaitFor's default limit of 5 s).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewport));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return Viewport->DeviceOpen() || !Viewport->DeviceError.isEmpty(); }));
    ASSERT_TRUE(Viewport->DeviceOpen()) << Viewport->DeviceError.toStdString();
}

void EditorWindows::TearDown() {
    if (Dialogs) {
        EXPECT_TRUE(Dialogs->AllUsed()) << "answers left for dialogs that never opened";
    }
    // Makes the viewport's device current so that freeing engine content releases its device
    // resources on that device.
    if (Viewport) Viewport->UseDevice();
    FreeEngineContent();
    // The editor goes while Dialogs still lives, so that dialogs shown while it closes are still
    // answered.
    Editor.reset();
    Dialogs.reset();
    Folder.reset();
    Home.reset();
}

namespace {

void SendMouse(QWidget* widget, QEvent::Type type, QPoint pixel, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Local position and its global equivalent are both given, as a real event carries them.
    QMouseEvent event(type, QPointF(pixel), widget->mapToGlobal(QPointF(pixel)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void EditorWindows::Press(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // The pressed button is also the only held button.
    SendMouse(Viewport, QEvent::MouseButtonPress, pixel, button, button, modifiers);
}

void EditorWindows::Move(QPoint pixel, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    SendMouse(Viewport, QEvent::MouseMove, pixel, Qt::NoButton, buttons, modifiers);
}

void EditorWindows::Release(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // After a release no button is held, hence Qt::NoButton.
    SendMouse(Viewport, QEvent::MouseButtonRelease, pixel, button, Qt::NoButton, modifiers);
}

void EditorWindows::Drag(QPoint from, QPoint to, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    Press(from, button, modifiers);
    // Only one move is sent, so the viewport sees a jump straight to the end point.
    Move(to, button, modifiers);
    Release(to, button, modifiers);
}

void EditorWindows::Wheel(int delta) {
    const QPointF at(Viewport->width() / 2.0, Viewport->height() / 2.0);
    // The wheel turns at the viewport's centre, with a vertical angle delta (120 is one notch) and
    // no pixel delta.
    QWheelEvent event(at, Viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport, &event);
}

void EditorWindows::Key(Qt::Key key) {
    QTest::keyClick(Viewport, key);
}

TVector3D EditorWindows::GroundAt(QPoint pixel) const {
    return Viewport->ScreenToGround(pixel.x(), pixel.y(), Viewport->Camera.Eye);
}

QImage EditorWindows::Picture() {
    // Draws a frame first, so the grab shows the current state rather than the last frame the
    // timer drew.
    Viewport->RenderFrame();
    return Viewport->grabFramebuffer();
}

int EditorWindows::CloseToolPanel() {
    // The close is queued and runs only once exec below has started the loop.
    QTimer::singleShot(0, Form1, [this] { Form1->close(); });
    QTimer limit;
    limit.setSingleShot(true);
    // After 30 s with no exit, the loop ends with code -1. Otherwise exec returns the program's
    // own exit code.
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(30000);
    return QApplication::exec();
}

void EditorWindows::StopTimer() {
    Viewport->Timer1->stop();
}

std::string SolidTga(int width, int height, uint32_t rgb) {
    // An 18-byte TGA header. Byte 2 = 2 is uncompressed true colour, bytes 12–15 hold width and
    // height low byte first (300 gives 0x2C, 0x01), byte 16 is 24 bits per pixel, and 0x20 sets a
    // top-left origin.
    std::string data(18, '\0');
    data[2] = 2;
    data[12] = static_cast<char>(width & 0xFF);
    data[13] = static_cast<char>(width >> 8);
    data[14] = static_cast<char>(height & 0xFF);
    data[15] = static_cast<char>(height >> 8);
    data[16] = 24;
    data[17] = 0x20;
    // Each pixel is stored blue, green, red, so the result is 18 + 3·width·height bytes long.
    for (int i = 0; i < width * height; ++i) {
        data += static_cast<char>(rgb & 0xFF);
        data += static_cast<char>((rgb >> 8) & 0xFF);
        data += static_cast<char>((rgb >> 16) & 0xFF);
    }
    return data;
}

::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance) {
    // Each channel is checked on its own. With tolerance 3, 0x102030 against 0x112233 differs by
    // 1, 2 and 3 and passes.
    if (std::abs(Red(actual) - Red(expected)) <= tolerance &&
        std::abs(Green(actual) - Green(expected)) <= tolerance &&
        std::abs(Blue(actual) - Blue(expected)) <= tolerance)
        return ::testing::AssertionSuccess();
    char text[64];
    // Only the low 24 bits are printed.
    std::snprintf(text, sizeof text, "colour 0x%06X, expected 0x%06X", actual & 0xFFFFFF,
                  expected & 0xFFFFFF);
    return ::testing::AssertionFailure() << text;
}

} // namespace editor_test
