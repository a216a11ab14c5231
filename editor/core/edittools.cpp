/*
 * Implements the mouse tools of the editing modes and the dispatch of viewport events to them.
 * Each tool edits the document's layers directly, then calls Document.Changed with the layer and
 * an action name. TEditTools brackets each press-to-release with BeginGesture and EndGesture, so
 * those changes form one step. It also keeps the pressing tool in Active, so that a mode switch or
 * a document interruption cancels that tool once. The race tool keeps its drag state from Press to
 * Move and clears it on Release or Cancel.
 */
#include "editor/core/edittools.h"

#include "editor/core/statusline.h"

#include <algorithm>
#include <cmath>

TControlTool::TControlTool(TTrackDocument& document)
    : Handler(document.Control, document.SelectedVertex), Document(document) {}

// The handler's mouse calls return whether they changed the control layer; only then is a change
// reported, under the name chosen at the last press.
void TControlTool::Edited(bool changed) {
    if (changed) Document.Changed(TLayer::Control, Action);
}

void TControlTool::Press(const TToolEvent& e) {
    // A press of another button while a line is drawn keeps the line's name.
    if (e.Shift.Contains(TShift::Ctrl))
        Action = "Draw line";
    else if (!Handler.DrawingLine)
        Action = "Move vertex";
    // The name is chosen before the handler runs because the press itself may already change the
    // layer and report it through Edited.
    Edited(Handler.MouseDown(e.Shift, e.Ground));
}

void TControlTool::Move(const TToolEvent& e) {
    Edited(Handler.MouseMove(e.Ground));
}

void TControlTool::Release(const TToolEvent& e) {
    Edited(Handler.MouseUp(e.Ground));
}

void TControlTool::Cancel() {
    // Abandoning may take away a line being drawn; that change is reported under the last press's
    // action name.
    Edited(Handler.AbandonStroke());
}

bool TControlTool::DeleteSelectedVertex() {
    // An unfinished stroke is abandoned before the deletion, and its change, if any, is reported
    // separately from "Delete vertex".
    Cancel();
    if (!Handler.DeleteSelectedVertex()) return false;
    Document.Changed(TLayer::Control, "Delete vertex");
    return true;
}

void TObjectTool::Move(const TToolEvent& e) {
    TMeshObject* object = Document.CurrentObjectPtr();
    if (!object || !e.Shift.Contains(TShift::Left)) return;
    const char* action;
    if (e.Shift.Contains(TShift::Shift)) {
        // The roll is the absolute client x, not the travel since the press: at x = 100 the roll
        // is 100 / 50 = 2 radians, whatever it was before.
        object->Rotation = Vec3Make(0, 0, static_cast<float>(e.Mouse.X) / PixelsPerRadian);
        LastObjectRot = object->Rotation;
        action = "Turn object";
    } else {
        object->Position = e.Ground;
        LastObjectPos = object->Position;
        action = "Move object";
    }
    object->UpdateMatrix();
    Document.Changed(TLayer::Objects, action);
}

bool TObjectTool::DeleteCurrent() {
    // The index is read before SetCurrentObject(-1) clears the current object, because the
    // deletion still needs it.
    const int index = Document.CurrentObjectIndex();
    if (!Document.CurrentObjectPtr()) return false;
    Document.UseDevice();
    Document.SetCurrentObject(-1);
    Document.Objects.Delete(index);
    Document.Changed(TLayer::Objects, "Delete object");
    return true;
}

int TObjectTool::Place(const std::string& meshFile) {
    Document.UseDevice();
    TMeshObject* object = Document.Objects.AddMeshObject(meshFile);
    object->Rotation = LastObjectRot;
    object->Position = LastObjectPos;
    object->UpdateMatrix();
    Document.Changed(TLayer::Objects, "Place object");
    // The new object's index is taken as Count() - 1 after AddMeshObject, and it is made current
    // only after the change is reported.
    const int index = Document.Objects.Count() - 1;
    Document.SetCurrentObject(index);
    return index;
}

TShiftState LightEditShift(TShiftState shift) {
    // Middle without Left becomes Left with Alt, keeping only Shift, Ctrl and Right. For example,
    // Middle with Shift becomes Left, Alt and Shift, which Move reads as sizing the extents. Any
    // other state, including Middle with Left, passes unchanged.
    if (!shift.Contains(TShift::Middle) || shift.Contains(TShift::Left)) return shift;
    TShiftState edit;
    for (TShift flag : {TShift::Shift, TShift::Ctrl, TShift::Right})
        if (shift.Contains(flag)) edit.Include(flag);
    edit.Include(TShift::Left);
    edit.Include(TShift::Alt);
    return edit;
}

TLightTool::TLightTool(TTrackDocument& document) : Document(document) {
    TemplateLight.Color = 0xFFFFFFFF;
    TemplateLight.ExtentX = 25;
    TemplateLight.ExtentY = 25;
    TemplateLight.FlareSize = 50;
}

int TLightTool::FindLightAt(const TVector3D& g, float radius) const {
    const TLightList& lights = Document.Lights;
    for (int i = 0; i < lights.Count(); ++i) {
        const TLight* light = lights.Light(i);
        const float dx = light->X - g.X, dy = light->Y - g.Y;
        if (std::sqrt(dx * dx + dy * dy) < radius) return i;
    }
    return -1;
}

void TLightTool::SelectLight(int index) {
    Document.SetCurrentLight(index);
    if (const TLight* light = Document.CurrentLightPtr()) CopyToTemplate(*light);
}

bool TLightTool::DeleteCurrent() {
    const int index = Document.CurrentLightIndex();
    if (!Document.CurrentLightPtr()) return false;
    Document.UseDevice();
    Document.SetCurrentLight(-1);
    Document.Lights.Delete(index);
    Document.Changed(TLayer::Lights, "Delete light");
    return true;
}

void TLightTool::Press(const TToolEvent& e) {
    const TShiftState shift = LightEditShift(e.Shift);
    if (!shift.Contains(TShift::Left)) return;
    // A light picked by a plain click becomes current and leaves the template.
    Document.SetCurrentLight(FindLightAt(e.Ground, PickRadius));
    // An existing light under the click returns here, and only Ctrl on empty ground adds one. A
    // plain click on empty ground has already cleared the current light, because FindLightAt gave
    // -1.
    if (Document.CurrentLightPtr() || !shift.Contains(TShift::Ctrl)) return;
    TLight* light = Document.Lights.AddLight();
    *light = TemplateLight;
    // The new light copies the template but starts with Visibility 0 and the click's x and y; its
    // Z stays the template's.
    light->Visibility = 0;
    light->X = e.Ground.X;
    light->Y = e.Ground.Y;
    Document.Changed(TLayer::Lights, "Add light");
    // Selecting it also copies it back, so the template takes its position and Visibility 0.
    SelectLight(Document.Lights.Count() - 1);
}

void TLightTool::Move(const TToolEvent& e) {
    const TShiftState shift = LightEditShift(e.Shift);
    TLight* current = Document.CurrentLightPtr();
    if (!current || !shift.Contains(TShift::Left)) return;
    const bool alt = shift.Contains(TShift::Alt), withShift = shift.Contains(TShift::Shift);
    const TVector3D& g = e.Ground;
    const TVector3D& pg = e.PressGround;
    TLight& light = *current;
    const char* action;
    if (alt && withShift) {
        // The extents are twice the ground travel from the press, signs kept: a drag from (0,0) to
        // (5,-3) gives ExtentX 10 and ExtentY -6.
        light.ExtentX = 2 * (g.X - pg.X);
        light.ExtentY = 2 * (g.Y - pg.Y);
        action = "Size light";
    } else if (alt) {
        const float dx = static_cast<float>(e.Mouse.X - e.PressMouse.X);
        const float dy = static_cast<float>(e.Mouse.Y - e.PressMouse.Y);
        // The flare is sized in pixels, not ground units: a drag of 30 by 40 pixels gives 2 * 50 =
        // 100.
        light.FlareSize = 2 * std::sqrt(dx * dx + dy * dy);
        action = "Size flare";
    } else if (withShift) {
        // The height is the ground y travel since the press, not an absolute value: dragging 4
        // units toward +y sets Z to 4.
        light.Z = g.Y - pg.Y;
        action = "Raise light";
    } else {
        light.X = g.X;
        light.Y = g.Y;
        action = "Move light";
    }
    // Only the Alt and Shift edits feed the template, so a plain move does not change what new
    // lights copy.
    if (alt || withShift) CopyToTemplate(light);
    Document.Changed(TLayer::Lights, action);
}

void TTerrainTool::Press(const TToolEvent& e) {
    // Flatten keeps the height under the press for the whole stroke (0 off
    // the terrain); a texture is painted by a click as well as a drag.
    PressHeight = 0;
    TerrainHeightAt(Document.Terrain(), e.Ground.X, e.Ground.Y, PressHeight);
    // Texture is applied on the press through Move, which still needs Left held; the other brushes
    // wait for the first move.
    if (Brush.Kind == TTerrainBrushKind::Texture) Move(e);
}

void TTerrainTool::Move(const TToolEvent& e) {
    TTerrain& terrain = Document.Terrain();
    // Nothing happens without Left, on an empty terrain, or when UseDevice fails. The document's
    // stroke is passed on so the old values of touched vertices are kept for undo.
    if (!e.Shift.Contains(TShift::Left) || terrain.Tiles.Count() == 0 || !Document.UseDevice()) return;
    TTerrainBrushSettings brush = Brush;
    // Flatten aims at the press's height instead of the stored target, working on a copy so that
    // Brush keeps its own setting.
    if (brush.Kind == TTerrainBrushKind::Flatten) brush.TargetHeight = PressHeight;
    std::string error;
    const int changed = TerrainBrushApply(terrain, e.Shift, e.Ground, brush, &Document.Stroke(), &error);
    // A negative count means the brush failed; the refusal, with error's reason, is shown instead
    // of a change being reported.
    if (changed < 0) {
        Document.Refuse("The brush changed nothing here: " + error + ".");
        return;
    }
    const char* action = "";
    switch (brush.Kind) {
    case TTerrainBrushKind::Standard:
        // The Standard brush's name follows the keys: without Ctrl it paints, Ctrl raises, and
        // Ctrl with Shift lowers.
        action = !e.Shift.Contains(TShift::Ctrl)   ? "Paint terrain"
                 : e.Shift.Contains(TShift::Shift) ? "Lower terrain"
                                                   : "Raise terrain";
        break;
    case TTerrainBrushKind::Flatten:
        action = "Flatten terrain";
        break;
    case TTerrainBrushKind::Smooth:
        action = "Smooth terrain";
        break;
    case TTerrainBrushKind::SetHeight:
        action = "Set terrain height";
        break;
    case TTerrainBrushKind::Texture:
        if (changed == 0) return; // the tile has that texture already
        action = "Paint tile texture";
        break;
    }
    // Every brush but Texture reports a change even when it altered zero vertices.
    Document.Changed(TLayer::Terrain, action);
}

namespace {

TVector2D Ground2(const TVector3D& g) {
    return Vec2Make(g.X, g.Y);
}

float Distance(const TVector2D& a, const TVector2D& b) {
    return Vec2Length(Vec2Sub(a, b));
}

// The distance from p to the segment from a to b.
float SegmentDistance(const TVector2D& p, const TVector2D& a, const TVector2D& b) {
    const TVector2D ab = Vec2Sub(b, a);
    const float lengthSq = Vec2LengthSq(ab);
    // t projects p onto ab, clamped to the segment, so points beyond an end measure to that end; a
    // zero-length segment measures to a. For a (0,0), b (10,0) and p (13,4): t = 130/100 is
    // clamped to 1, and the distance from (10,0) is 5.
    const float t = lengthSq > 0 ? std::clamp(Vec2Dot(Vec2Sub(p, a), ab) / lengthSq, 0.0f, 1.0f) : 0.0f;
    return Distance(p, Vec2Add(a, Vec2Scale(ab, t)));
}

} // namespace

void TRaceTool::Press(const TToolEvent& e) {
    // The drag state is reset at each press, so a press without Left, or one that picks nothing,
    // leaves no drag for Move.
    Dragging = TDrag::None;
    DragGate = -1;
    if (!e.Shift.Contains(TShift::Left)) return;
    TRaceLayout& race = Document.Race;
    const TVector2D p = Ground2(e.Ground);
    PressPoint = p;
    if (e.Shift.Contains(TShift::Ctrl)) {
        Dragging = TDrag::NewGate; // made once the drag is long enough
        return;
    }
    if (e.Shift.Contains(TShift::Shift)) {
        // Turning needs a start; without one the Shift press does nothing.
        if (race.HasStart) Dragging = TDrag::Turn;
        return;
    }
    const int count = static_cast<int>(race.Gates.size());
    // The current gate's ends first, so its end wins where two gates meet.
    const int current = Document.CurrentGateIndex();
    // k = -1 visits the current gate first, and the later pass skips it, or k = -1 is skipped when
    // no gate is current. The first gate with an end within PickRadius wins, and its nearer end is
    // dragged, A on a tie.
    for (int k = -1; k < count; ++k) {
        const int i = k < 0 ? current : k;
        if (i < 0 || (k >= 0 && i == current)) continue;
        const TGate& gate = race.Gates[static_cast<size_t>(i)];
        const float toA = Distance(p, gate.A), toB = Distance(p, gate.B);
        if (std::min(toA, toB) < PickRadius) {
            Dragging = TDrag::GateEnd;
            DragGate = i;
            DragEnd = toA <= toB ? 0 : 1;
            Document.SetCurrentGate(i);
            return;
        }
    }
    // The start is tried after the gate ends but before the gate segments, so an end lying on the
    // start picks the end.
    if (race.HasStart && Distance(p, race.Start) < PickRadius) {
        Dragging = TDrag::Start;
        return;
    }
    for (int i = 0; i < count; ++i) {
        const TGate& gate = race.Gates[static_cast<size_t>(i)];
        if (SegmentDistance(p, gate.A, gate.B) < PickRadius) {
            Dragging = TDrag::Gate;
            DragGate = i;
            PressGate = gate;
            Document.SetCurrentGate(i);
            return;
        }
    }
    // Empty ground places a start only when there is none, and the same press goes on to drag it.
    if (!race.HasStart) {
        race.HasStart = true;
        race.Start = p;
        Document.Changed(TLayer::Race, "Place start");
        Dragging = TDrag::Start;
        return;
    }
    Document.SetCurrentGate(-1);
}

void TRaceTool::Move(const TToolEvent& e) {
    if (Dragging == TDrag::None || !e.Shift.Contains(TShift::Left)) return;
    TRaceLayout& race = Document.Race;
    const TVector2D p = Ground2(e.Ground);
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    // gate() gives nullptr for an index outside the list, including the -1 of a new gate not yet
    // made.
    const auto gate = [&]() -> TGate* {
        return DragGate >= 0 && DragGate < static_cast<int>(race.Gates.size())
                   ? &race.Gates[static_cast<size_t>(DragGate)]
                   : nullptr;
    };
    switch (Dragging) {
    case TDrag::None:
        break;
    case TDrag::Start:
        // An unchanged position returns early, so no empty change is reported.
        if (p.X == race.Start.X && p.Y == race.Start.Y) return;
        race.Start = p;
        Document.Changed(TLayer::Race, "Move start");
        break;
    case TDrag::Turn: {
        const TVector2D d = Vec2Sub(p, race.Start);
        // Within 0.01 units of the start the heading is left unchanged.
        if (Vec2Length(d) < 0.01f) return;
        race.StartHeading = std::atan2(d.Y, d.X);
        Document.Changed(TLayer::Race, "Turn start");
        break;
    }
    case TDrag::GateEnd:
        if (TGate* g = gate()) {
            TVector2D& end = DragEnd == 0 ? g->A : g->B;
            const TVector2D& other = DragEnd == 0 ? g->B : g->A;
            // The end does not follow the mouse where the gate would become shorter than
            // MinGateLength; it stays at its last position.
            if (Distance(p, other) < MinGateLength) return;
            end = p;
            Document.Changed(TLayer::Race, "Move gate end");
        }
        break;
    case TDrag::Gate:
        if (TGate* g = gate()) {
            // The gate moves by the total travel from the press, applied to PressGate. Pressing at
            // (2,2) on a gate from (0,0) to (4,0) and moving to (5,3) puts it at (3,1) to (7,1).
            const TVector2D by = Vec2Sub(p, PressPoint);
            // Reporting is skipped only when there is no travel and the gate is still where the
            // press found it.
            if (by.X == 0 && by.Y == 0 && g->A.X == PressGate.A.X && g->A.Y == PressGate.A.Y) return;
            g->A = Vec2Add(PressGate.A, by);
            g->B = Vec2Add(PressGate.B, by);
            Document.Changed(TLayer::Race, "Move gate");
        }
        break;
    case TDrag::NewGate:
        if (TGate* g = gate()) {
            // Once the gate is made, B follows the mouse, but never closer to A than
            // MinGateLength.
            if (Distance(p, g->A) < MinGateLength) return;
            g->B = p;
            Document.Changed(TLayer::Race, "Add gate");
        } else if (Distance(p, PressPoint) >= MinGateLength && race.Gates.size() < MaxRaceGates) {
            const int current = Document.CurrentGateIndex();
            // The gate goes right after the current one, or last when none is current. With gate 2
            // current it becomes gate 3, and the later gates shift up.
            DragGate = current >= 0 ? current + 1 : static_cast<int>(race.Gates.size());
            race.Gates.insert(race.Gates.begin() + DragGate, TGate{PressPoint, p});
            Document.Changed(TLayer::Race, "Add gate");
            Document.SetCurrentGate(DragGate);
        }
        break;
    }
}

void TRaceTool::Release(const TToolEvent&) {
    Dragging = TDrag::None;
    DragGate = -1;
}

void TRaceTool::Cancel() {
    // Every edit of a drag leaves a whole start or gate (a new gate is made
    // only once it is long enough), so ending the drag leaves nothing half made.
    Dragging = TDrag::None;
    DragGate = -1;
}

bool TRaceTool::DeleteCurrent() {
    // The drag ends first, so a later move cannot edit a gate through an index that the erase has
    // shifted.
    Cancel();
    const int index = Document.CurrentGateIndex();
    if (index < 0) return false;
    Document.SetCurrentGate(-1);
    Document.Race.Gates.erase(Document.Race.Gates.begin() + index);
    Document.Changed(TLayer::Race, "Delete gate");
    return true;
}

bool TRaceTool::MoveCurrentGate(int places) {
    std::vector<TGate>& gates = Document.Race.Gates;
    const int index = Document.CurrentGateIndex();
    if (index < 0 || places == 0) return false;
    // The target is clamped to the list's ends: index 1 moved by -5 goes to 0, and moving the last
    // gate later gives to == index and returns false.
    const int to = std::clamp(index + places, 0, static_cast<int>(gates.size()) - 1);
    if (to == index) return false;
    // The gate is copied before the erase, which would invalidate a reference into the vector.
    const TGate gate = gates[static_cast<size_t>(index)];
    gates.erase(gates.begin() + index);
    gates.insert(gates.begin() + to, gate);
    Document.Changed(TLayer::Race, places < 0 ? "Gate earlier" : "Gate later");
    Document.SetCurrentGate(to);
    return true;
}

bool TRaceTool::SetLaps(int laps) {
    // Out-of-range requests are clamped, so SetLaps(0) asks for 1 lap.
    laps = std::clamp(laps, 1, static_cast<int>(MaxRaceLaps));
    if (laps == Document.Race.Laps) return false;
    Document.Race.Laps = laps;
    Document.Changed(TLayer::Race, "Set laps");
    return true;
}

TEditTools::TEditTools(TTrackDocument& document)
    : Control(document), Objects(document), Lights(document), Terrain(document), Race(document),
      Document(document) {
    // Registering as the document's listener lets GestureInterrupted cancel the open gesture; the
    // destructor unregisters.
    Document.AddListener(this);
}

TEditTools::~TEditTools() {
    Document.RemoveListener(this);
}

void TEditTools::CancelGesture() {
    // Cancel reaches the tool at most once per gesture. Cancelled is set whenever a gesture is
    // open, so Reaches drops the gesture's remaining moves and its release.
    if (Active && !Cancelled) Active->Cancel();
    Cancelled = Active != nullptr;
}

bool TEditTools::Reaches(TEditTool* tool) {
    if (Active && tool != Active) {
        // The mode changed since the press: its tool ends there.
        if (!Cancelled) Active->Cancel();
        Active = nullptr;
        Cancelled = false;
    }
    // With no press open, a move goes straight to the given tool; during a cancelled gesture it
    // reaches nothing.
    return tool && !(Active && Cancelled);
}

void TEditTools::Press(TEditTool* tool, const TToolEvent& e) {
    // A press for another tool while a gesture is still open cancels that gesture's tool first; a
    // press for the same tool does not.
    if (Active && tool != Active && !Cancelled) Active->Cancel();
    // The gesture opens before the tool's Press, so edits made by the press itself fall inside it.
    Document.BeginGesture();
    Active = tool;
    Cancelled = false;
    if (tool) tool->Press(e);
}

void TEditTools::Move(TEditTool* tool, const TToolEvent& e) {
    if (Reaches(tool)) tool->Move(e);
}

void TEditTools::Release(TEditTool* tool, const TToolEvent& e) {
    if (Reaches(tool)) tool->Release(e);
    // Active and Cancelled are reset and the gesture is closed even when the release reached no
    // tool.
    Active = nullptr;
    Cancelled = false;
    Document.EndGesture();
}
