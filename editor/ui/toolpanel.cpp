/*
 * Builds the main tool panel window. It holds fixed-position controls for the camera (field of
 * view, Y offset, eye height), radio buttons for the edit modes, the race's laps, the ambient
 * light colour, a status area and the menus. It listens to the document, the editor state and the
 * problem list, and each notification refreshes the part of the window it concerns. Mode flows
 * both ways: the radio buttons set the state's mode, and ModeChanged checks the button for a mode
 * chosen elsewhere. Closing asks MayClose and then quits the application.
 */
#include "editor/ui/toolpanel.h"

#include "editor/core/bindings.h"
#include "editor/core/editorstate.h"
#include "editor/core/edittools.h"
#include "editor/core/groundmap.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "editor/ui/formfont.h"
#include "engine/core/fields.h"
#include "engine/world/e_lights.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <clocale>

namespace {

// pi / 180, so 60 on the FOV bar becomes about 1.047 radians.
constexpr double DegreesToRadians = 0.017453292519943295769;
// The status area: the panel right of its controls.
constexpr int StatusLeft = 560;

QRadioButton* AddRadioButton(QWidget* parent, const QString& text, int left, int top) {
    auto* button = new QRadioButton(text, parent);
    // Every mode button gets the same 113 by 17 size; the race button is narrowed afterwards.
    button->setGeometry(left, top, 113, 17);
    return button;
}

QAction* AddAction(QMenu* menu, const QString& text) {
    return menu->addAction(text);
}

// A menu command with the shortcuts the binding table gives it.
QAction* AddAction(QMenu* menu, const QString& text, TCommand command) {
    QAction* action = menu->addAction(text);
    QList<QKeySequence> shortcuts;
    // Each key string from the binding table is parsed in Qt's portable text form, such as
    // "Ctrl+Z"; a command without keys gets an empty list, and so no shortcut.
    for (const std::string& keys : KeysOf(command))
        shortcuts << QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText);
    action->setShortcuts(shortcuts);
    // The application-wide context lets the shortcut fire while any of the editor's windows has
    // focus, not just this one.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

} // namespace

TForm1::TForm1(TEditorContext& context) : Context(context) {
    setWindowTitle(QStringLiteral("Form1"));
    setFont(FormFont(QStringLiteral("MS Sans Serif"), 11));
    move(187, 5);

    Panel = new QWidget(this);
    Panel->setFixedSize(PanelWidth, PanelHeight);
    setCentralWidget(Panel);
    QWidget* const p = Panel;
    AddLabel(p, QStringLiteral("Cam Y-pos"), 8, 8);
    // The ranges are: Y offset 0 to 100 starting at 0, FOV 1 to 180 degrees starting at 60, and
    // eye height 1 to 200 starting at 40. The labels are given the same start numbers by hand,
    // because the Change slots do not run during construction.
    ScrollBar2 = AddScrollBar(p, 62, 8, 121, 16, 0, 100, 0);
    AddLabel(p, QStringLiteral("Cam FOV"), 8, 32);
    ScrollBar1 = AddScrollBar(p, 62, 32, 121, 16, 1, 180, 60);
    Label3 = AddLabel(p, QStringLiteral("60"), 192, 32);
    AddLabel(p, QStringLiteral("Cam Z-Pos"), 8, 56);
    ScrollBar3 = AddScrollBar(p, 64, 56, 121, 16, 1, 200, 40);
    Label5 = AddLabel(p, QStringLiteral("40"), 192, 56);
    Button1 = AddButton(p, QStringLiteral("reset"), 216, 48, 75, 25);
    RadioButton2 = AddRadioButton(p, QStringLiteral("Meshes"), 296, 8);
    RadioButton1 = AddRadioButton(p, QStringLiteral("Control"), 296, 24);
    RadioButton3 = AddRadioButton(p, QStringLiteral("lights"), 296, 40);
    RadioButton4 = AddRadioButton(p, QStringLiteral("terrain"), 296, 56);
    RadioButton5 = AddRadioButton(p, QStringLiteral("race"), 448, 34);
    RadioButton5->resize(100, 17);
    AddLabel(p, QStringLiteral("laps"), 448, 55);
    LapsEdit = new QSpinBox(p);
    LapsEdit->setGeometry(478, 51, 48, 21);
    // The spin box accepts 1 to MaxRaceLaps laps.
    LapsEdit->setRange(1, MaxRaceLaps);
    // A typed number counts once it is complete (Enter or leaving the field):
    // one undo step, not one per digit.
    LapsEdit->setKeyboardTracking(false);
    // Holds the ambient colour as "$" followed by six hex digits, the form Button2Click writes;
    // Edit1Change parses it through ReadInteger with a default of 0.
    Edit1 = new QLineEdit(QStringLiteral("$DDDDDD"), p);
    Edit1->setGeometry(448, 8, 73, 21);
    Button2 = AddButton(p, QStringLiteral("LC"), 520, 8, 27, 22);

    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm1::ScrollBar1Change);
    connect(ScrollBar2, &QScrollBar::valueChanged, this, &TForm1::ScrollBar2Change);
    connect(ScrollBar3, &QScrollBar::valueChanged, this, &TForm1::ScrollBar3Change);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(RadioButton1, &QRadioButton::clicked, this, &TForm1::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TForm1::RadioButton2Click);
    // textChanged also fires on setText, so Button2Click reaches the ambient colour through this
    // slot.
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    CreateMenus();
    TrackLabel = new QLabel(p);
    // The status labels fill the panel right of StatusLeft, leaving 4 pixels spare: the track name
    // at the top, a message of up to two lines below it, then the mode and ground point.
    TrackLabel->setGeometry(StatusLeft, 4, PanelWidth - StatusLeft - 4, 16);
    MessageLabel = new QLabel(p);
    MessageLabel->setGeometry(StatusLeft, 20, PanelWidth - StatusLeft - 4, 34);
    MessageLabel->setWordWrap(true);
    MessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MessageTimer = new QTimer(this);
    MessageTimer->setSingleShot(true);
    // The single-shot timer clears the message; ShowMessage restarts it, so each new message gets
    // its full time.
    connect(MessageTimer, &QTimer::timeout, MessageLabel, &QLabel::clear);
    GroundLabel = new QLabel(p);
    GroundLabel->setGeometry(StatusLeft, 54, PanelWidth - StatusLeft - 4, 16);
    HintLabel = new QLabel;
    // A hint wider than the window is cut rather than widening it; its tool tip has it whole.
    HintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(HintLabel, 1);
    ProblemsLabel = new QLabel;
    statusBar()->addPermanentWidget(ProblemsLabel);
    statusBar()->setSizeGripEnabled(false);
    // With keyboard tracking off, this fires only for a complete number; ShowLaps blocks it, so
    // showing the document's laps does not feed them back.
    connect(LapsEdit, &QSpinBox::valueChanged, this, [this](int laps) { Context.Tools->Race.SetLaps(laps); });
    // toggled fires both for the button turned off and for the one turned on; each call reads the
    // whole group through CheckedMode instead of using the sender.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5})
        connect(button, &QRadioButton::toggled, this, [this] { Context.State->SetMode(CheckedMode()); });
    ShowMode();
    // The window's height adds the menu bar's and status bar's heights to the fixed panel's
    // height, so the panel fits.
    resize(PanelWidth, PanelHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    Context.Document->AddListener(this);
    Context.State->AddListener(this);
    Context.Problems->AddListener(this);
    // The listeners do not fire until something changes, so each display is filled once by hand
    // after registering; FormCreate sets the numeric locale last.
    ProblemsChanged();
    DocumentStateChanged();
    ShowLaps();
    FormCreate();
}

TForm1::~TForm1() {
    Context.Problems->RemoveListener(this);
    Context.State->RemoveListener(this);
    Context.Document->RemoveListener(this);
}

void TForm1::CreateMenus() {
    // The menus draw in the window on every desktop, so the panel keeps its place.
    menuBar()->setNativeMenuBar(false);
    QMenu* track = menuBar()->addMenu(QStringLiteral("&Track"));
    NewTrackAction = AddAction(track, QStringLiteral("&New Track…"), TCommand::NewTrack);
    OpenTrackAction = AddAction(track, QStringLiteral("&Open Track…"), TCommand::OpenTrack);
    SaveTrackAction = AddAction(track, QStringLiteral("&Save Track"), TCommand::SaveTrack);
    SaveTrackAsAction = AddAction(track, QStringLiteral("Save Track &As…"), TCommand::SaveTrackAs);
    track->addSeparator();
    DriveAction = AddAction(track, QStringLiteral("&Drive"), TCommand::Drive);
    track->addSeparator();
    QuitAction = AddAction(track, QStringLiteral("&Quit"), TCommand::Quit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    UndoAction = AddAction(edit, QStringLiteral("&Undo"), TCommand::Undo);
    RedoAction = AddAction(edit, QStringLiteral("&Redo"), TCommand::Redo);
    edit->addSeparator();
    DeleteAction = AddAction(edit, QStringLiteral("&Delete"), TCommand::Delete);
    edit->addSeparator();
    GateEarlierAction = AddAction(edit, QStringLiteral("Gate &Earlier"), TCommand::GateEarlier);
    GateLaterAction = AddAction(edit, QStringLiteral("Gate &Later"), TCommand::GateLater);

    QMenu* modes = menuBar()->addMenu(QStringLiteral("&Mode"));
    const auto addMode = [&](const QString& text, TCommand command, QRadioButton* button) {
        QAction* action = AddAction(modes, text, command);
        // As a click on the button: "Meshes" and "Control" show their windows too.
        connect(action, &QAction::triggered, button, &QRadioButton::click);
        return action;
    };
    MeshesModeAction = addMode(QStringLiteral("&Meshes"), TCommand::MeshesMode, RadioButton2);
    ControlModeAction = addMode(QStringLiteral("&Control"), TCommand::ControlMode, RadioButton1);
    LightsModeAction = addMode(QStringLiteral("&lights"), TCommand::LightsMode, RadioButton3);
    TerrainModeAction = addMode(QStringLiteral("&terrain"), TCommand::TerrainMode, RadioButton4);
    RaceModeAction = addMode(QStringLiteral("&race"), TCommand::RaceMode, RadioButton5);

    // The Window actions get no shortcuts and are not connected here.
    QMenu* windows = menuBar()->addMenu(QStringLiteral("&Window"));
    ShowViewportAction = AddAction(windows, QStringLiteral("&Viewport"));
    ShowObjectsAction = AddAction(windows, QStringLiteral("&Objects"));
    ShowControlAction = AddAction(windows, QStringLiteral("&Control"));
    ShowLightsAction = AddAction(windows, QStringLiteral("&Lights"));
    ShowTerrainAction = AddAction(windows, QStringLiteral("&Terrain"));
    ShowProblemsAction = AddAction(windows, QStringLiteral("&Problems"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpAction = AddAction(help, QStringLiteral("&Keys and Mouse…"), TCommand::Help);
    // Quit closes the window, so quitting goes through closeEvent and its MayClose check.
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);
}

void TForm1::ShowMessage(const QString& text) {
    MessageLabel->setText(text);
    // A message stays for 10000 ms unless a newer one restarts the timer.
    MessageTimer->start(10000);
}

void TForm1::ShowGroundPoint(const QString& text) {
    // The ground text is kept so that ShowMode can rebuild the label on mode changes too.
    GroundText = text;
    ShowMode();
}

void TForm1::GroundPointChanged() {
    ShowGroundPoint(QString::fromStdString(Context.State->GroundPoint()));
}

void TForm1::ProblemsChanged() {
    ProblemsLabel->setText(QString::fromStdString(ProblemCountText(Context.Problems->Problems().size())));
}

void TForm1::ModeChanged() {
    // The buttons show the state's mode, however it was chosen.
    if (QRadioButton* button = ModeButton(Mode()); button && !button->isChecked()) button->setChecked(true);
    ShowMode();
}

void TForm1::ShowMode() {
    const QString mode = QString::fromLatin1(ModeName(Mode()));
    // The label shows "<mode>: <ground text>", or just the mode name while the ground text is
    // empty.
    GroundLabel->setText(GroundText.isEmpty() ? mode : mode + QStringLiteral(": ") + GroundText);
    const QString hint = QString::fromUtf8(ModeHint(Mode()));
    // The hint is set only when it differs, so frequent ground-point updates do not reset the
    // label and its tool tip.
    if (HintLabel->text() == hint) return;
    HintLabel->setText(hint);
    HintLabel->setToolTip(hint);
}

void TForm1::DocumentStateChanged() {
    const TTrackDocument& document = *Context.Document;
    QString text = QString::fromStdString(document.TrackName());
    if (document.Modified()) text += QStringLiteral(" - unsaved changes");
    TrackLabel->setText(text);
    TrackLabel->setToolTip(QString::fromStdString(document.Folder()));
    // Undo and Redo carry the name of the step they would take: "&Undo Move" when UndoName gives
    // "Move", or just "&Undo" when the name is empty.
    const auto named = [](const char* verb, const std::string& step) {
        return step.empty() ? QString::fromLatin1(verb)
                            : QStringLiteral("%1 %2").arg(QLatin1String(verb), QString::fromStdString(step));
    };
    UndoAction->setEnabled(document.CanUndo());
    UndoAction->setText(named("&Undo", document.History.UndoName()));
    RedoAction->setEnabled(document.CanRedo());
    RedoAction->setText(named("&Redo", document.History.RedoName()));
}

void TForm1::DocumentChanged(const TDocumentChange& change) {
    // Only changes that touch the race layer refresh the laps box.
    if (change.Layers.Contains(TLayer::Race)) ShowLaps();
}

void TForm1::ShowLaps() {
    // Blocking valueChanged stops the shown value from going back through SetLaps.
    const QSignalBlocker blocker(LapsEdit);
    LapsEdit->setValue(Context.Document->Race.Laps);
}

void TForm1::EditRefused(const std::string& reason) {
    ShowMessage(QString::fromStdString(reason));
}

void TForm1::FormCreate() {
    // Every number the editor shows, writes or reads uses a point.
    std::setlocale(LC_NUMERIC, "C");
    // Both the C library's and Qt's default locales are set, so formatting and parsing through
    // either one uses a point.
    QLocale::setDefault(QLocale::c());
}

TEditMode TForm1::Mode() const {
    return Context.State->Mode();
}

TEditMode TForm1::CheckedMode() const {
    // The buttons are read in a fixed order; None means no button is checked yet.
    if (RadioButton1->isChecked()) return TEditMode::Control;
    if (RadioButton2->isChecked()) return TEditMode::Meshes;
    if (RadioButton3->isChecked()) return TEditMode::Lights;
    if (RadioButton4->isChecked()) return TEditMode::Terrain;
    if (RadioButton5->isChecked()) return TEditMode::Race;
    return TEditMode::None;
}

// The inverse of CheckedMode: each mode maps to its button, and None maps to null.
QRadioButton* TForm1::ModeButton(TEditMode mode) const {
    switch (mode) {
    case TEditMode::Control:
        return RadioButton1;
    case TEditMode::Meshes:
        return RadioButton2;
    case TEditMode::Lights:
        return RadioButton3;
    case TEditMode::Terrain:
        return RadioButton4;
    case TEditMode::Race:
        return RadioButton5;
    case TEditMode::None:
        break;
    }
    return nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // With no MayClose set, the window always closes; one that returns false keeps it open.
    // Accepting quits the whole application, not only this window.
    if (MayClose && !MayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TForm1::ScrollBar1Change() {
    TCamera& camera = Context.State->Camera;
    // The bar's degrees become radians, so 90 gives about 1.571; SetProjection rebuilds the
    // projection before the view is told to redraw.
    camera.Fov = static_cast<float>(ScrollBar1->value() * DegreesToRadians);
    camera.SetProjection();
    Context.State->ViewChanged();
    SetLabelText(Label3, QString::number(ScrollBar1->value()));
}

void TForm1::ScrollBar2Change() {
    // The bar value is used directly as the camera's Y offset; there is no label for it.
    Context.State->Camera.Offset.Y = static_cast<float>(ScrollBar2->value());
    Context.State->ViewChanged();
}

void TForm1::ScrollBar3Change() {
    // The eye height goes through ClampCameraHeight, while the label shows the bar's raw value.
    Context.State->Camera.Eye.Z = ClampCameraHeight(static_cast<float>(ScrollBar3->value()));
    Context.State->ViewChanged();
    SetLabelText(Label5, QString::number(ScrollBar3->value()));
}

void TForm1::Button1Click() {
    // Each setValue runs its Change slot only when the value actually changes, updating the camera
    // and the labels; a value that is already set fires nothing.
    ScrollBar2->setValue(0);
    ScrollBar1->setValue(60);
    ScrollBar3->setValue(60);
}

void TForm1::RadioButton1Click() {
    // Connected to clicked, not toggled, so only a user click or the Mode menu's click() shows the
    // window; the mode itself is set through toggled.
    Context.State->ShowWindow(TEditorWindow::Control);
}

void TForm1::RadioButton2Click() {
    Context.State->ShowWindow(TEditorWindow::Objects);
}

void TForm1::Edit1Change() {
    // Every keystroke re-parses the whole text, stores the result as the ambient colour and
    // redraws.
    LightList.Ambient = static_cast<uint32_t>(ReadInteger(Edit1->text().toStdString(), 0));
    Context.State->ViewChanged();
}

void TForm1::Button2Click() {
    // The dialog starts from the ambient's low 24 bits. The choice is written back as "$RRGGBB",
    // so red 255, green 128 and blue 0 give "$FF8000", and setText then runs Edit1Change.
    QColor color = QColor::fromRgb(LightList.Ambient & 0xFFFFFF);
    if (!ChooseColor(this, color)) return;
    Edit1->setText(QString::asprintf("$%02X%02X%02X", color.red(), color.green(), color.blue()));
}
