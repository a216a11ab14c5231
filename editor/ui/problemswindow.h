// problemswindow: the Problems window, the track's problem list
// (trackproblems.h) kept current as the track changes: the readers' warnings
// of the last open and the track's own checks, one line each. A double-click
// (or Enter) on a line selects its object, light, vertex or gate in the mode
// that edits it and centres the viewport's camera there, through the document
// and the editor state. Closing it only hides it; the Window menu shows it
// again.
#pragma once

#include "editor/core/trackproblems.h"
#include "editor/ui/editorcontext.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

class TProblemsWindow : public QWidget, private TProblemListener {
    Q_OBJECT
public:
    explicit TProblemsWindow(TEditorContext& context);
    ~TProblemsWindow() override;

    QLabel* CountLabel; // "3 problems", "No problems"
    QListWidget* List;  // one line a problem, in the list's order

    // Goes to the problem of row (as a double-click does); false when it names
    // nothing that is there.
    bool GoTo(int row);

private:
    void ProblemsChanged() override;

    TEditorContext& Context;
};
