/*
 * Sets up the editor's Qt application and its six windows. TEditorApplication turns an exception
 * that escapes event delivery into an error box and lets the loop go on. TTrackEditor builds each
 * window with the shared Forms table and enters it there at once, so a window built later can
 * already reach the earlier ones through Forms. Teardown runs in reverse and clears each entry as
 * its window goes.
 */
#include "editor/trackedit.h"

#include "editor/controlwindow.h"
#include "editor/dialogs.h"
#include "editor/formfont.h"
#include "editor/lightswindow.h"
#include "editor/objectswindow.h"
#include "editor/terrainwindow.h"
#include "editor/toolpanel.h"
#include "editor/viewport.h"
#include "engine/core/dx8gfx.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <exception>

TEditorApplication::TEditorApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The program does not end when its windows close; the loop stops only on an explicit exit,
    // such as the device-failure handler's exit(1).
    setQuitOnLastWindowClosed(false);
}

bool TEditorApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const ED3D8Error& e) {
        ShowErrorBox(nullptr, QString::fromStdString(e.Message));
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, QString::fromLocal8Bit(e.what()));
    }
    // Reached only after a caught exception: the event counts as unhandled and the loop carries
    // on.
    return false;
}

void TTrackEditor::PrepareSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

TTrackEditor::TTrackEditor() {
    // Every window's text, unless the window sets its own.
    QApplication::setFont(FormFont(QStringLiteral("MS Sans Serif"), 11));
    Form1 = std::make_unique<TForm1>(Forms);
    Forms.Form1 = Form1.get();
    Form2 = std::make_unique<TForm2>(Forms);
    Forms.Form2 = Form2.get();
    Form4 = std::make_unique<TForm4>(Forms);
    Forms.Form4 = Form4.get();
    Form5 = std::make_unique<TForm5>(Forms);
    Forms.Form5 = Form5.get();
    Form6 = std::make_unique<TForm6>(Forms);
    Forms.Form6 = Form6.get();
    Form7 = std::make_unique<TForm7>(Forms);
    Forms.Form7 = Form7.get();

    // Form2 is the connection's context, so the handler goes with it; Form1, the error box's
    // parent, is destroyed after Form2 and so outlives the handler.
    QObject::connect(Form2.get(), &TForm2::DeviceFailed, Form2.get(), [this](const QString& message) {
        ShowErrorBox(Form1.get(), message);
        QCoreApplication::exit(1);
    });
}

// Each entry is cleared right after its window is destroyed, so a window destroyed later cannot
// reach a deleted one through Forms.
TTrackEditor::~TTrackEditor() {
    Form7.reset();
    Forms.Form7 = nullptr;
    Form6.reset();
    Forms.Form6 = nullptr;
    Form5.reset();
    Forms.Form5 = nullptr;
    Form4.reset();
    Forms.Form4 = nullptr;
    Form2.reset();
    Forms.Form2 = nullptr;
    Form1.reset();
    Forms.Form1 = nullptr;
}

void TTrackEditor::Show() {
    Form1->show();
    Form2->show();
    Form4->show();
    Form5->show();
    Form6->show();
    Form7->show();
}
