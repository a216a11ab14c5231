/*
 * Drives the editor's windows with real X input by running xdotool as a child process, then
 * letting Qt's event loop take what the X server delivered. Each input call builds one xdotool
 * argument list, with pointer moves mapped into the top-level window and modifier keydowns before
 * and keyups after, and runs it as a single process so the whole gesture arrives in order.
 * PressKeys activates the window first because keys reach only the active window.
 */
#include "tests/desktop/desktop_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace desktop_test {

std::string Xdo(const QStringList& args) {
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), args);
    // A timeout, crash or nonzero exit only records a failure; the test goes on with whatever
    // output there was.
    const bool done = xdo.waitForFinished(20000);
    EXPECT_TRUE(done && xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0)
        << "xdotool " << args.join(QLatin1Char(' ')).toStdString() << ": "
        << xdo.readAllStandardError().toStdString();
    return xdo.readAllStandardOutput().trimmed().toStdString();
}

QString WindowOf(const QWidget* w) {
    return QString::number(w->window()->winId());
}

void Settle() {
    // Events arrive asynchronously; a short quiet spell takes them all.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(25);
    }
}

bool Activate(QWidget* w) {
    QWidget* window = w->window();
    // Already active: no round trip through the window manager.
    if (QApplication::activeWindow() == window) return true;
    Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), WindowOf(window)});
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, EventWaitMs);
}

void PressKeys(QWidget* w, const QString& keys) {
    EXPECT_TRUE(Activate(w)) << w->window()->windowTitle().toStdString() << " did not become active";
    Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    Settle();
}

namespace {

QStringList MoveTo(QWidget* w, QPoint p) {
    // xdotool's --window coordinates count from the top-level window, so a widget at (10,20) in it
    // turns point (5,5) into (15,25).
    const QPoint at = w->mapTo(w->window(), p);
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), WindowOf(w), QString::number(at.x()),
            QString::number(at.y())};
}

QStringList Hold(const QStringList& keys, const QString& how) {
    QStringList args;
    // Keys {"ctrl","shift"} with "keydown" give "keydown ctrl keydown shift".
    for (const QString& key : keys) args << how << key;
    return args;
}

} // namespace

void Drag(QWidget* w, QPoint from, QPoint to, int button, const QStringList& keys) {
    const QString b = QString::number(button);
    const QPoint middle = (from + to) / 2;
    // A hand takes its time between the steps; a window manager that starts a
    // move on the press looks at the pointer when it gets to it.
    const QStringList pause = {QStringLiteral("sleep"), QStringLiteral("0.05")};
    // One xdotool run keeps the modifiers held from before the press until after the release.
    Xdo(MoveTo(w, from) + Hold(keys, QStringLiteral("keydown")) +
        QStringList{QStringLiteral("mousedown"), b} + pause + MoveTo(w, middle) + pause + MoveTo(w, to) +
        pause + QStringList{QStringLiteral("mouseup"), b} + Hold(keys, QStringLiteral("keyup")));
    Settle();
}

void MoveMouse(QWidget* w, QPoint at) {
    Xdo(MoveTo(w, at));
    Settle();
}

void Click(QWidget* w, QPoint at, int button, const QStringList& keys, int repeat) {
    Xdo(MoveTo(w, at) + Hold(keys, QStringLiteral("keydown")) +
        QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                    QString::number(button)} +
        Hold(keys, QStringLiteral("keyup")));
    Settle();
}

} // namespace desktop_test
