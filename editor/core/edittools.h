// edittools: the mouse logic of the five editing modes, one tool per mode
// behind one interface, and the dispatch of the viewport's presses, moves and
// releases to the tool of the current mode.
//
// A tool sees the shift state (keys and buttons at the event, shiftstate.h),
// the ground point under the mouse (world units on the plane z = 0) and, for
// the tools that size things by the mouse's travel, the client pixel position
// of the event and of the last press. Tools edit the track document and tell
// it what changed under the name of the action, which the Edit menu shows.
// A press opens a gesture of the document and its release closes it, so what
// one press-to-release changes is one undo step.
//
// When the document changes under an open gesture (undo, redo, load, clear,
// open), the gesture's tool cancels what the press began: a line being drawn
// is taken away, a drag ends, and the rest of that gesture's moves and its
// release do nothing.
//
// Plain C++ on the engine and the track document, no Qt: the editor state
// (editorstate.h) names the mode's tool, the viewport hands it each event
// through TEditTools; the windows forward their named handlers (EditObject,
// LightMouseDown, LightMouseMove, TerrainBrush, the delete buttons) to the
// tools and keep their settings here.
#pragma once

#include "editor/core/shiftstate.h"
#include "editor/core/terrainbrush.h"
#include "editor/core/trackdocument.h"
#include "editor/core/ucontrolgui.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_lights.h"

#include <string>

// A client pixel position of the viewport.
struct TToolPixel {
    int X = 0;
    int Y = 0;
};

struct TToolEvent {
    TShiftState Shift;
    TVector3D Ground;      // the ground point under the mouse
    TToolPixel Mouse;      // where the mouse is
    TVector3D PressGround; // the ground point of the last press
    TToolPixel PressMouse; // and its pixel
};

class TEditTool {
public:
    virtual ~TEditTool() = default;
    virtual void Press(const TToolEvent&) {}
    // Every move, buttons or not (a right-drag pans instead and never comes).
    virtual void Move(const TToolEvent&) {}
    // The release of any button.
    virtual void Release(const TToolEvent&) {}
    // Ends what the last press began, leaving no half-made edit behind.
    virtual void Cancel() {}
    // Deletes the mode's current item (undoable); false when there is none.
    virtual bool DeleteCurrent() { return false; }
};

// "Control": pick and drag vertices, draw, join and split lines (the mouse
// logic itself is TControlGUIHandler's).
class TControlTool : public TEditTool {
public:
    explicit TControlTool(TTrackDocument& document);
    void Press(const TToolEvent& e) override;
    void Move(const TToolEvent& e) override;
    void Release(const TToolEvent& e) override;
    void Cancel() override;
    // Deletes the selected vertex and its lines; false when none is selected.
    bool DeleteSelectedVertex();
    bool DeleteCurrent() override { return DeleteSelectedVertex(); }

    TControlGUIHandler Handler; // its selection is the document's

private:
    void Edited(bool changed);
    TTrackDocument& Document;
    const char* Action = "";
};

// "Meshes": with Left held, each move puts the current object on the ground
// point, or with Shift turns it to a roll of the mouse's client x / 50
// radians (yaw and pitch 0). A press does nothing.
class TObjectTool : public TEditTool {
public:
    // Pixels of mouse x per radian of roll in a Shift-drag.
    static constexpr float PixelsPerRadian = 50.0f;

    explicit TObjectTool(TTrackDocument& document) : Document(document) {}
    void Move(const TToolEvent& e) override;
    // Deletes the current object.
    bool DeleteCurrent() override;
    // Places an object of the model meshFile at LastObjectPos with
    // LastObjectRot and makes it current; returns its index.
    int Place(const std::string& meshFile);

    // Where the last drag left an object and how the last Shift-drag turned
    // one: a new object starts there.
    TVector3D LastObjectPos{};
    TVector3D LastObjectRot{};

private:
    TTrackDocument& Document;
};

// The shift state the lights' editing reads: the middle button held without
// the left one counts as the left button with Alt (window managers take
// Alt-drags for themselves on most Linux desktops).
TShiftState LightEditShift(TShiftState shift);

// "lights": a Left press picks the light under the mouse, or with Ctrl makes
// one there from the template; a Left drag moves the current light, with Alt
// sizes its flare by twice the mouse's pixel distance from the press, with
// Shift sets its height and with Alt and Shift its extents from the ground
// distance to the press point. A release does nothing.
class TLightTool : public TEditTool {
public:
    // A press picks a light whose centre is closer than this, world units.
    static constexpr float PickRadius = 4.0f;

    explicit TLightTool(TTrackDocument& document);
    void Press(const TToolEvent& e) override;
    void Move(const TToolEvent& e) override;
    // Deletes the current light.
    bool DeleteCurrent() override;

    // The index of the first light of the list whose x, y lie strictly closer
    // than radius to g, or -1.
    int FindLightAt(const TVector3D& g, float radius) const;
    // Makes the light at index (-1 for none) current and copies it to the
    // template.
    void SelectLight(int index);
    void CopyToTemplate(const TLight& light) { TemplateLight = light; }

    // What new lights copy: white, extents 25 by 25, flare size 50, height 0
    // and no textures until a light is selected or edited.
    TLight TemplateLight;

private:
    TTrackDocument& Document;
};

// "terrain": every move with Left held applies the brush of Brush.Kind once at
// the ground point (terrainbrush.h); the stroke from press to release is one
// step. Flatten works toward the height under the press; Texture paints the
// tile under a click too.
class TTerrainTool : public TEditTool {
public:
    explicit TTerrainTool(TTrackDocument& document) : Document(document) {}
    void Press(const TToolEvent& e) override;
    void Move(const TToolEvent& e) override;
    TTerrainBrushSettings Brush; // BrushRadius, ColorStrength, HeightStrength, PaintColor, Kind...
    float PressHeight = 0;       // the terrain's height under the last press

private:
    TTrackDocument& Document;
};

// "race": the start and the gates of the track's race (e_race.h). With Left:
// - Ctrl-drag draws a new gate from the press to the mouse, put after the
//   current gate in the driving order (last when none is current); a drag
//   shorter than MinGateLength makes none;
// - a press on a gate's end (within PickRadius) makes the gate current and
//   the drag moves that end; a press on the start moves the start; a press on
//   a gate's segment makes it current and the drag moves the whole gate;
// - Shift-drag turns the start to face the mouse (heading in radians, a
//   positive angle turns +x toward +y, as the car's body);
// - a press on empty ground places the start there when the track has none,
//   and otherwise leaves no gate current.
// Deleting removes the current gate; MoveCurrentGate reorders it; SetLaps
// sets the laps. Each is one undo step.
class TRaceTool : public TEditTool {
public:
    // World units: a press this close to an end, the start or a gate picks it.
    static constexpr float PickRadius = 3.0f;
    // The shortest gate a drag makes or leaves (the reader refuses gates of
    // zero length).
    static constexpr float MinGateLength = 0.5f;

    explicit TRaceTool(TTrackDocument& document) : Document(document) {}
    void Press(const TToolEvent& e) override;
    void Move(const TToolEvent& e) override;
    void Release(const TToolEvent& e) override;
    void Cancel() override;
    // Deletes the current gate.
    bool DeleteCurrent() override;
    // Moves the current gate places earlier (negative) or later in the
    // driving order, staying current; false when there is none or it is
    // already first or last. The first gate is the start/finish line.
    bool MoveCurrentGate(int places);
    // The laps of a race, clamped to 1..MaxRaceLaps; false when unchanged.
    bool SetLaps(int laps);

private:
    enum class TDrag { None, Start, Turn, GateEnd, Gate, NewGate };
    TTrackDocument& Document;
    TDrag Dragging = TDrag::None;
    int DragGate = -1; // the gate dragged or drawn (-1: a new one not made yet)
    int DragEnd = 0;   // 0: the gate's A end, 1: its B end
    TGate PressGate{}; // the dragged gate as the press found it
    TVector2D PressPoint{};
};

// The five tools and the dispatch of the viewport's mouse events to one of
// them (nullptr: no mode, the event edits nothing).
class TEditTools : private TDocumentListener {
public:
    explicit TEditTools(TTrackDocument& document);
    ~TEditTools() override;
    TEditTools(const TEditTools&) = delete;
    TEditTools& operator=(const TEditTools&) = delete;

    // A press opens the document's gesture, a release closes it. A move or
    // release for another tool than the press's cancels the press's tool
    // first (the mode changed in between); after a cancel the gesture's
    // moves and release reach no tool.
    void Press(TEditTool* tool, const TToolEvent& e);
    void Move(TEditTool* tool, const TToolEvent& e);
    void Release(TEditTool* tool, const TToolEvent& e);
    // Cancels the tool of the open gesture, if any.
    void CancelGesture();

    TControlTool Control;
    TObjectTool Objects;
    TLightTool Lights;
    TTerrainTool Terrain;
    TRaceTool Race;

private:
    void GestureInterrupted() override { CancelGesture(); }
    // A move or release for tool: false when it must not reach it.
    bool Reaches(TEditTool* tool);

    TTrackDocument& Document;
    TEditTool* Active = nullptr; // the tool of the last press
    bool Cancelled = false;      // the last press's gesture was cancelled
};
