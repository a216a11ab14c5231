#include "editor/ui/formcontrols.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

QPushButton* AddButton(QWidget* parent, const QString& text, int left, int top, int width, int height) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(left, top, width, height);
    return button;
}

QScrollBar* AddScrollBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
                         int position) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setGeometry(left, top, width, height);
    bar->setRange(min, max);
    // Qt's page step is both the trough's step and the thumb's share of the
    // bar: one keeps the trough live and the thumb at its smallest.
    bar->setPageStep(1);
    bar->setValue(position);
    return bar;
}
