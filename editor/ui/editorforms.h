// editorforms: the six windows of the editor and the track document, as each
// of them finds the others. TTrackEditor (trackedit.h) owns them all and fills
// this in the order it creates them; every pointer is borrowed.
#pragma once

class TEditTools;
class TTrackDocument;
class TTrackEditor;
class TForm1;
class TForm2;
class TForm4;
class TForm5;
class TForm6;
class TForm7;

struct TEditorForms {
    TTrackEditor* Editor = nullptr;
    TTrackDocument* Document = nullptr; // lives longer than every window
    TEditTools* Tools = nullptr;        // the modes' mouse tools, as long
    TForm1* Form1 = nullptr;            // tool panel, the main window
    TForm2* Form2 = nullptr;            // viewport
    TForm4* Form4 = nullptr;            // objects
    TForm5* Form5 = nullptr;            // control vertices and lines
    TForm6* Form6 = nullptr;            // lights
    TForm7* Form7 = nullptr;            // terrain
};

// The outer size of a window as the layout tables give it, and the client area
// inside it: the frame takes 8 pixels across and 27 down (the viewport's
// 808 by 627 window has an 800 by 600 client area).
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 27;
