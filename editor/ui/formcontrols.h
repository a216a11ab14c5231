// formcontrols: the plain controls of the editor's windows, made as their
// layout tables give them: placed in pixels (left, top, width, height) inside
// their parent, captions as written.
//
// Scroll bars behave as the form library's the windows were laid out for: a
// click in the trough moves the position by one, as the arrows do (the bars
// have no page of their own), and every change of position emits valueChanged.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QScrollBar;
class QWidget;

// A label sized to its text.
QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top);
// Sets the text and sizes the label to it.
void SetLabelText(QLabel* label, const QString& text);
QPushButton* AddButton(QWidget* parent, const QString& text, int left, int top, int width, int height);
// A horizontal bar over min..max at position.
QScrollBar* AddScrollBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
                         int position);
