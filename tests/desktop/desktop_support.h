// Real input for the editor's desktop tests: keys and mouse made by xdotool
// through the X server's XTEST extension, as a user's keyboard and mouse make
// them, and delivered by the X server past the window manager the tests run
// under (openbox, see with_window_manager.sh): it takes what it binds for
// itself (Alt-drags, Alt+F4) before any window sees it.
//
// Pixels are the given widget's own coordinates. Each call waits for xdotool,
// then lets Qt take what the X server delivered.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace desktop_test {

// How long a test waits for something the window manager or the X server
// delivers when it gets round to it. Only a hang meets it: waits end as soon
// as their condition holds, and on a machine busy with other jobs a window
// manager's answer can take seconds.
constexpr int EventWaitMs = 30000;

// Runs xdotool with args and returns its output, trimmed; a failure of
// xdotool fails the test.
std::string Xdo(const QStringList& args);
// The X window of w's window, as xdotool names it.
QString WindowOf(const QWidget* w);
// Makes w's window the active one through the window manager; true once Qt
// agrees.
bool Activate(QWidget* w);
// Keys as xdotool names them ("ctrl+s", "Delete"), typed into w's window.
void PressKeys(QWidget* w, const QString& keys);
// A press, two moves and a release of button (1 left, 2 middle, 3 right)
// from one pixel of w to another, with modifier keys ("ctrl", "shift",
// "alt") held around it.
void Drag(QWidget* w, QPoint from, QPoint to, int button, const QStringList& keys = {});
// A click of button at a pixel of w, with modifier keys held around it.
void Click(QWidget* w, QPoint at, int button = 1, const QStringList& keys = {}, int repeat = 1);
// Moves the pointer to a pixel of w, no button held.
void MoveMouse(QWidget* w, QPoint at);
// Lets Qt handle what the X server has delivered.
void Settle();

} // namespace desktop_test
