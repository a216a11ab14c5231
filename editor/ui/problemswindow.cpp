/*
 * Shows the shared problem list as one list row per problem and rebuilds the rows whenever the
 * list reports a change; activating a row goes to that problem through GoTo.
 */
#include "editor/ui/problemswindow.h"

#include "editor/core/editorstate.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TProblemsWindow::TProblemsWindow(TEditorContext& context) : Context(context) {
    setWindowTitle(QStringLiteral("Problems"));
    move(185, 762);
    resize(800, 180);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    CountLabel = new QLabel(this);
    layout->addWidget(CountLabel);
    List = new QListWidget(this);
    List->setToolTip(QStringLiteral("Double-click a problem to go there"));
    layout->addWidget(List, 1);
    connect(List, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { GoTo(List->row(item)); });
    // The window first registers as a listener and is then filled once by hand, so it is current
    // before any change arrives; the destructor unregisters it.
    Context.Problems->AddListener(this);
    ProblemsChanged();
}

TProblemsWindow::~TProblemsWindow() {
    Context.Problems->RemoveListener(this);
}

void TProblemsWindow::ProblemsChanged() {
    const std::vector<TTrackProblem>& problems = Context.Problems->Problems();
    CountLabel->setText(QString::fromStdString(ProblemCountText(problems.size())));
    // The selected row number is kept across the rebuild and restored only if the new list still
    // has that many rows, so it may then name a different problem.
    const int row = List->currentRow();
    List->clear();
    for (const TTrackProblem& problem : problems) List->addItem(QString::fromStdString(problem.Text));
    if (row >= 0 && row < List->count()) List->setCurrentRow(row);
}

bool TProblemsWindow::GoTo(int row) {
    // The list may be older than the track: look again first.
    TProblemList& problems = *Context.Problems;
    if (problems.Stale()) problems.Refresh();
    // The bounds check comes after Refresh, since a refresh can shorten the list below the row
    // that was clicked.
    if (row < 0 || row >= static_cast<int>(problems.Problems().size())) return false;
    return GoToProblem(problems.Problems()[static_cast<size_t>(row)], *Context.Document, *Context.State);
}
