// UControlGUI: the mouse logic of "Control" mode, which draws the control
// layer (vertices joined by lines, see e_control.h) on the viewport: pick and
// drag vertices, draw a line from a vertex or a line to a vertex or to empty
// ground, split lines, delete the selected vertex.
//
// Points are ground-plane world units; only x and y are used. The selection is
// an index into the vertex list, not a reference: deleting, clearing or
// loading vertices does not adjust it, and an index past the end of the list
// selects nothing. The line being drawn is always the last line of the list.
// Plain C++ on the engine, no Qt: the control tool (edittools.h) owns one
// handler, which the viewport reaches in "Control" mode.
#pragma once

#include "editor/core/shiftstate.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_control.h"

class TControlGUIHandler {
public:
    // Picking radii, world units.
    static constexpr float PickRadius = 2.0f;    // press on a vertex or a line
    static constexpr float SnapRadius = 8.0f;    // end of the line being drawn
    static constexpr float MinLineLength = 5.0f; // a line released on empty ground

    // Edits layer, which must outlive the handler; the selection is the
    // handler's own, or selectedVertex (the track document's) when given.
    explicit TControlGUIHandler(TControlLayer& layer = ControlLayer)
        : Layer(layer), SelectedVertex(Selection) {}
    TControlGUIHandler(TControlLayer& layer, int& selectedVertex)
        : Layer(layer), SelectedVertex(selectedVertex) {}
    TControlGUIHandler(const TControlGUIHandler&) = delete;
    TControlGUIHandler& operator=(const TControlGUIHandler&) = delete;

    // Each of the three returns whether the layer changed (a selection or a
    // drag that moved nothing does not change it).
    // Ctrl (any button) starts a line; otherwise Left picks the vertex to drag.
    bool MouseDown(TShiftState shift, const TVector3D& g);
    // Every move, buttons or not: drags the selected vertex, snaps the line
    // being drawn to a nearby vertex.
    bool MouseMove(const TVector3D& g);
    // Any release: completes, keeps or drops the line being drawn, ends a drag
    // and recomputes every line's normal.
    bool MouseUp(const TVector3D& g);
    // Ends the line being drawn, taking it out of the layer, and the drag:
    // for when the layer is about to change under a press whose release has
    // not come (delete, clear, load, undo). The vertex the line started from
    // stays; the selection keeps its index. Returns whether the layer changed.
    bool AbandonStroke();
    // Deletes the selected vertex and every line touching it; the selection
    // keeps its index. false when nothing is selected.
    bool DeleteSelectedVertex();
    // Cuts line at (x, y): a new vertex there ends line, and a new line runs
    // from it to line's old end. Returns the new vertex (owned by the layer).
    TVertex* SplitLine(TLine* line, float x, float y);

private:
    TControlLayer& Layer;
    int Selection = -1;

public:
    int& SelectedVertex; // -1 for none
    bool DrawingLine = false;
    bool Dragging = false;
};
