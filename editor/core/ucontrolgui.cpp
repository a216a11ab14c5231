/*
 * Turns viewport mouse events into edits of the control layer's vertices and lines. A press starts
 * either a drag of a picked vertex or a new line. Moves then drag that vertex or re-aim the line's
 * free end, and the release completes or drops the line. DrawingLine, Dragging and SelectedVertex
 * carry the stroke from one call to the next. The drawn line is always the last in the list, so
 * AbandonStroke must end a stroke before anything else reshapes the layer.
 */
#include "editor/core/ucontrolgui.h"

#include <cmath>

// Clearing Dragging first means a press that picks nothing, or has no Left button, never continues
// an earlier drag.
bool TControlGUIHandler::MouseDown(TShiftState shift, const TVector3D& g) {
    Dragging = false;
    TVertexList& vertices = *Layer.Vertices;
    TLineList& lines = *Layer.Lines;
    if (shift.Contains(TShift::Ctrl)) {
        // A second button pressed while a line is drawn would leave that line
        // behind half made: it ends here first, as a release would end it.
        if (DrawingLine) MouseUp(g);
        // The line starts from a vertex within PickRadius, else from a new vertex splitting a line
        // under the cursor, else from a new vertex on empty ground.
        TVertex* start = vertices.Vertex(vertices.FindVertex(g.X, g.Y, PickRadius));
        if (!start) {
            TLine* line = lines.Line(lines.FindLine(g.X, g.Y, PickRadius));
            start = line ? SplitLine(line, g.X, g.Y) : vertices.AddVertex(g.X, g.Y);
        }
        DrawingLine = true;
        // The new line begins with zero length (start to start), so MouseMove and MouseUp can
        // recognise and re-aim its free end V2.
        lines.AddLine(start, start);
        return true;
    }
    if (shift.Contains(TShift::Left)) {
        SelectedVertex = vertices.FindVertex(g.X, g.Y, PickRadius);
        Dragging = SelectedVertex >= 0;
    }
    return false;
}

bool TControlGUIHandler::MouseMove(const TVector3D& g) {
    bool changed = false;
    if (Dragging && SelectedVertex >= 0) {
        if (TVertex* vertex = Layer.Vertices->Vertex(SelectedVertex)) {
            const TVector2D to = Vec2Make(g.X, g.Y);
            // Compared by coordinates, so a move to the same point reports no change.
            changed = vertex->Position.X != to.X || vertex->Position.Y != to.Y;
            vertex->Position = to;
        }
    }
    if (DrawingLine) {
        if (TLine* line = Layer.Lines->LastLine()) {
            TVertex* snapped = Layer.Vertices->Vertex(Layer.Vertices->FindVertex(g.X, g.Y, SnapRadius));
            // With no vertex within SnapRadius, the end falls back to V1. For example, from (0,0)
            // with the cursor at (20,0) and a vertex at (24,0), that vertex is 4 units away and
            // becomes V2.
            TVertex* end = snapped ? snapped : line->V1;
            changed |= line->V2 != end;
            line->V2 = end;
        }
    }
    return changed;
}

bool TControlGUIHandler::MouseUp(const TVector3D& g) {
    bool changed = false;
    if (DrawingLine) {
        TLine* line = Layer.Lines->LastLine();
        // Only a line still at zero length is finished here. A release at (3,4) from (0,0) gives
        // length 5 and keeps the line with a new vertex, while (3,3) gives about 4.24 and removes
        // it.
        if (line && line->V2 == line->V1) {
            const float dx = line->V1->Position.X - g.X, dy = line->V1->Position.Y - g.Y;
            if (std::sqrt(dx * dx + dy * dy) >= MinLineLength)
                line->V2 = Layer.Vertices->AddVertex(g.X, g.Y);
            else
                Layer.Lines->Remove(line);
            changed = true;
        }
        DrawingLine = false;
    }
    Dragging = false;
    // Normals are recomputed on every release, even when nothing changed.
    Layer.Lines->UpdateNormals();
    return changed;
}

bool TControlGUIHandler::AbandonStroke() {
    bool changed = false;
    if (DrawingLine) {
        // The line being drawn is always the last one.
        if (TLine* line = Layer.Lines->LastLine()) {
            Layer.Lines->Remove(line);
            changed = true;
        }
        DrawingLine = false;
    }
    Dragging = false;
    return changed;
}

bool TControlGUIHandler::DeleteSelectedVertex() {
    const TVertex* vertex = Layer.Vertices->Vertex(SelectedVertex);
    if (!vertex) return false;
    TLineList& lines = *Layer.Lines;
    // Walking back to front keeps Delete(i) from shifting lines not yet visited.
    for (int i = lines.Count() - 1; i >= 0; --i) {
        const TLine* line = lines.Line(i);
        if (line->V1 == vertex || line->V2 == vertex) lines.Delete(i);
    }
    Layer.Vertices->Delete(SelectedVertex);
    return true;
}

TVertex* TControlGUIHandler::SplitLine(TLine* line, float x, float y) {
    TVertex* middle = Layer.Vertices->AddVertex(x, y);
    // The new line takes the old end before line is cut short to the middle vertex.
    Layer.Lines->AddLine(middle, line->V2);
    line->V2 = middle;
    return middle;
}
