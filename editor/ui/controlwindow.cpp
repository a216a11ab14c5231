/*
 * Builds the control layer's window and maps its four buttons to document operations. Delete goes
 * through the control tool, and Save writes both text files as one set. Load reads a pair of files
 * into new content, and Clear makes an empty layer. Load and Clear hand that content to the
 * document's Replace rather than editing the layer in place.
 */
#include "editor/ui/controlwindow.h"

#include "editor/core/trackdocument.h"
#include "editor/core/trackproblems.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/formcontrols.h"
#include "engine/world/e_control.h"

#include <QPushButton>

TForm5::TForm5(TEditorContext& context) : Handler(&context.Tools->Control.Handler), Context(context) {
    setWindowTitle(QStringLiteral("Form5"));
    move(0, 468);
    // resize sets the client area, so the frame is taken off the outer size of 167 by 242.
    resize(167 - FrameWidth, 242 - FrameHeight);
    Button1 = AddButton(this, QStringLiteral("Delete Vertex"), 8, 8, 75, 25);
    Button4 = AddButton(this, QStringLiteral("Clear!"), 8, 152, 75, 25);
    Button3 = AddButton(this, QStringLiteral("Load"), 8, 184, 73, 25);
    Button2 = AddButton(this, QStringLiteral("Save"), 80, 184, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
}

TForm5::~TForm5() = default;

void TForm5::Button1Click() {
    Context.Tools->Control.DeleteSelectedVertex();
}

void TForm5::Button2Click() {
    SaveControlFiles();
}

// The pair only makes sense together: neither file is replaced unless both are written.
void TForm5::SaveControlFiles() {
    const TControlLayer& layer = Context.Document->Control;
    const std::string vertices = FormatVertices(layer);
    const std::string lines = FormatLines(layer);
    SaveAndOpenTrackFiles(this, {{"vertices.txt", vertices}, {"lines.txt", lines}});
}

void TForm5::Button3Click() {
    // A Cancel or an empty choice at any step returns with the layer untouched; the
    // unusable-content check looks only at the vertices file.
    if (!ConfirmWarning(this, QStringLiteral("sure?"))) return;
    const QString vertices = ChooseOpenFile(this, QStringLiteral("LOAD VERTICES.TXT!!"));
    if (vertices.isEmpty()) return;
    const QString lines = ChooseOpenFile(this, QStringLiteral("LOAD LINES.TXT"));
    if (lines.isEmpty()) return;
    if (!ConfirmUnusableFile(this, TLayer::Control, vertices.toStdString())) return;
    TTrackContent content;
    TLoadWarnings warnings;
    Context.Document->ReadControlFiles(vertices.toStdString(), lines.toStdString(), content, &warnings);
    Context.Document->Replace(content);
    // The reader's warnings go both to the problems list and to a box that names the vertices
    // file.
    Context.Problems->AddReaderWarnings(warnings.All());
    ShowLoadWarnings(this, vertices, warnings);
}

void TForm5::Button4Click() {
    if (!ConfirmWarning(this, QStringLiteral("Delete ALL vertices and lines?"))) return;
    TTrackContent content;
    // Only the Control member is filled, with an empty layer, and Replace receives it under the
    // name "Clear".
    content.Control = std::make_unique<TControlLayer>();
    Context.Document->Replace(content, "Clear");
}
