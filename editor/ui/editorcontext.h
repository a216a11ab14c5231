// editorcontext: what every editor window is given: the track document, the
// modes' tools, the editor state and the track's problem list. A window edits the track through the
// document and the tools and learns of changes as a listener of the document
// and of the state; it never knows another window. The program's assembly
// (TTrackEditor, trackedit.h) fills this in before it makes the windows; every
// pointer is borrowed and lives longer than every window.
#pragma once

class TEditTools;
class TEditorState;
class TProblemList;
class TTrackDocument;

struct TEditorContext {
    TTrackDocument* Document = nullptr;
    TEditTools* Tools = nullptr;
    TEditorState* State = nullptr;
    TProblemList* Problems = nullptr; // the track's problems, kept current
};

// The outer size of a window as the layout tables give it, and the client area
// inside it: the frame takes 8 pixels across and 27 down (the viewport's
// 808 by 627 window has an 800 by 600 client area).
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 27;
