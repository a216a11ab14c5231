// The five modes' mouse tools on a track document of their own, without
// windows: press, move and release sequences with their shift states, and the
// document they leave (vertices and lines, objects' positions and rolls,
// lights' positions, heights, flare sizes and extents, terrain heights and
// colours), one table of cases per tool. Then what a tool does when the
// document changes under its gesture, and the names of the undo steps.
// Drawn on a recording device.
#include "editor/core/editorstate.h"
#include "editor/core/edittools.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Op { Press, Move, Release };

struct Step {
    Op Kind;
    TShiftState Shift;
    float X, Y;     // the ground point
    int PixelX = 0; // the mouse in client pixels
    int PixelY = 0;
};

const TShiftState None{};
const TShiftState Left{TShift::Left};
const TShiftState CtrlLeft{TShift::Ctrl, TShift::Left};
const TShiftState ShiftLeft{TShift::Shift, TShift::Left};
const TShiftState AltLeft{TShift::Alt, TShift::Left};
const TShiftState AltShiftLeft{TShift::Alt, TShift::Shift, TShift::Left};
const TShiftState Middle{TShift::Middle};
const TShiftState Right{TShift::Right};

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

class EditTools : public ::testing::Test {
protected:
    void SetUp() override { Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string(); }

    // Runs the steps through the dispatch, as the viewport does: the press's
    // ground point and pixel go with every later event.
    void Run(TEditTool* tool, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            const TToolEvent e{s.Shift, Vec3Make(s.X, s.Y, 0), {s.PixelX, s.PixelY}, PressGround, PressPixel};
            switch (s.Kind) {
            case Op::Press:
                Tools.Press(tool, e);
                PressGround = e.Ground;
                PressPixel = e.Mouse;
                break;
            case Op::Move:
                Tools.Move(tool, e);
                break;
            case Op::Release:
                Tools.Release(tool, e);
                break;
            }
        }
    }
    // A press, moves to each point and a release at the last, with one shift
    // state (the release without the buttons).
    std::vector<Step> Drag(TShiftState shift, std::vector<std::pair<float, float>> points) {
        std::vector<Step> steps{{Op::Press, shift, points[0].first, points[0].second}};
        for (size_t i = 1; i < points.size(); ++i)
            steps.push_back({Op::Move, shift, points[i].first, points[i].second});
        steps.push_back({Op::Release, None, points.back().first, points.back().second});
        return steps;
    }

    // "V (x,y) ... L a-b ..." with vertex indices.
    std::string ControlState() const {
        std::string text = "V";
        for (int i = 0; i < Control.Vertices->Count(); ++i) {
            const TVector2D p = Control.Vertices->Vertex(i)->Position;
            text += Format(" (%g,%g)", p.X, p.Y);
        }
        text += " L";
        for (int i = 0; i < Control.Lines->Count(); ++i) {
            const TLine* line = Control.Lines->Line(i);
            text += Format(" %g-%g", Control.Vertices->IndexOfObject(line->V1),
                           Control.Vertices->IndexOfObject(line->V2));
        }
        return text;
    }
    // "(x,y,z) roll r" per object.
    std::string ObjectState() const {
        std::string text;
        for (int i = 0; i < Objects.Count(); ++i) {
            const TMeshObject* o = Objects.Objects(i);
            text += Format("(%g,%g,%g)", o->Position.X, o->Position.Y, o->Position.Z);
            text += Format(" ypr %g,%g,%.2f; ", o->Rotation.X, o->Rotation.Y, o->Rotation.Z);
        }
        return text;
    }
    // "(x,y) z h flare f ext (ex,ey)" per light.
    std::string LightState() const {
        std::string text;
        for (int i = 0; i < Lights.Count(); ++i) {
            const TLight* l = Lights.Light(i);
            text += Format("(%g,%g) z %g", l->X, l->Y, l->Z);
            text += Format(" flare %g ext (%g,%g); ", l->FlareSize, l->ExtentX, l->ExtentY);
        }
        return text;
    }
    // "S (x,y) h; G (ax,ay)-(bx,by) ...; laps n; current i" for the race.
    std::string RaceState() const {
        const TRaceLayout& race = Document.Race;
        std::string text = race.HasStart
                               ? Format("S (%g,%g) %.2f;", race.Start.X, race.Start.Y, race.StartHeading)
                               : std::string("no start;");
        text += " G";
        for (const TGate& g : race.Gates)
            text += Format(" (%g,%g)", g.A.X, g.A.Y) + Format("-(%g,%g)", g.B.X, g.B.Y);
        return text + Format("; laps %g; current %g", race.Laps, Document.CurrentGateIndex());
    }
    // The terrain vertex at integer ground point (x, y) of the one tile.
    TEngineVertex At(int x, int y) const {
        const TTile& tile = *Document.Terrain().Tiles.Tile(0);
        uint8_t* data = nullptr;
        tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY);
        const TEngineVertex v = reinterpret_cast<const TEngineVertex*>(data)[y * tile.VertsX + x];
        tile.VertexBuffer->Unlock();
        return v;
    }
    // The name of the one step the case made, "" when it made none.
    std::string StepName(size_t before) const {
        if (Document.History.Count() == before) return "";
        if (Document.History.Count() != before + 1) return "more than one step";
        return Document.History.UndoName();
    }
    // Vertices A (0, 0) and B (20, 0) joined by one line.
    void AddLineAB() {
        TVertex* a = Control.Vertices->AddVertex(0, 0);
        TVertex* b = Control.Vertices->AddVertex(20, 0);
        Control.Lines->AddLine(a, b);
        Document.Changed(TLayer::Control);
    }
    // No line of the layer starts and ends at one vertex.
    bool NoZeroLengthLine() const {
        for (int i = 0; i < Control.Lines->Count(); ++i)
            if (Control.Lines->Line(i)->V1 == Control.Lines->Line(i)->V2) return false;
        return true;
    }

    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TControlLayer Control;
    TMeshObjectList Objects;
    TLightList Lights;
    TTrackDocument Document{Control, Objects, Lights};
    TEditTools Tools{Document};
    TVector3D PressGround{};
    TToolPixel PressPixel;
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    std::string State; // the document's state afterwards, as the fixture writes it
    std::string Undo;  // the undo step's name, "" for none
};

TEST_F(EditTools, ControlToolDrawsJoinsSplitsAndDragsLines) {
    const std::string start = "V (0,0) (20,0) L 0-1";
    const Case cases[] = {
        {"Ctrl-drag on empty ground 30 units: a line to a new vertex",
         Drag(CtrlLeft, {{0, 50}, {15, 50}, {30, 50}}), "V (0,0) (20,0) (0,50) (30,50) L 0-1 2-3",
         "Draw line"},
        {"Ctrl-click on empty ground: one vertex, no line", Drag(CtrlLeft, {{0, 50}, {3, 50}}),
         "V (0,0) (20,0) (0,50) L 0-1", "Draw line"},
        {"Ctrl-drag from A released near B joins them", Drag(CtrlLeft, {{1, 1}, {15, 3}}),
         "V (0,0) (20,0) L 0-1 0-1", "Draw line"},
        {"Ctrl-press on the line splits it and draws from the split", Drag(CtrlLeft, {{10, 1}, {10, 30}}),
         "V (0,0) (20,0) (10,1) (10,30) L 0-2 2-1 2-3", "Draw line"},
        {"Ctrl with Shift draws as Ctrl does",
         Drag(TShiftState{TShift::Ctrl, TShift::Shift, TShift::Left}, {{0, 50}, {0, 60}}),
         "V (0,0) (20,0) (0,50) (0,60) L 0-1 2-3", "Draw line"},
        {"Left-drag from near B moves B to each point", Drag(Left, {{20.5f, 0.5f}, {25, 5}, {30, -5}}),
         "V (0,0) (30,-5) L 0-1", "Move vertex"},
        {"Left press on empty ground drags nothing", Drag(Left, {{50, 50}, {0, 0}}), start, ""},
        {"Right press draws and drags nothing", Drag(Right, {{0, 0}, {5, 5}}), start, ""},
        {"moves without a press do nothing", {{Op::Move, Left, 0, 0}, {Op::Move, None, 9, 9}}, start, ""},
    };
    for (const Case& c : cases) {
        Control.Clear();
        AddLineAB();
        const size_t steps = Document.History.Count();
        Run(&Tools.Control, c.Steps);
        EXPECT_EQ(ControlState(), c.State) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
        EXPECT_FALSE(Tools.Control.Handler.DrawingLine || Tools.Control.Handler.Dragging) << c.Name;
    }
}

TEST_F(EditTools, ObjectToolMovesAndTurnsTheCurrentObjectWhileLeftIsHeld) {
    const Case cases[] = {
        {"Left-drag puts the object on each ground point", Drag(Left, {{1, 2}, {12, 34}}),
         "(0,0,0) ypr 0,0,0.00; (12,34,0) ypr 0,0,0.00; ", "Move object"},
        {"Shift-drag at pixel x 157 rolls it by 3.14 and keeps its place",
         {{Op::Press, ShiftLeft, 1, 2, 100, 10},
          {Op::Move, ShiftLeft, 50, 50, 157, 80},
          {Op::Release, None, 50, 50}},
         "(0,0,0) ypr 0,0,0.00; (0,0,0) ypr 0,0,3.14; ",
         "Turn object"},
        {"moves without Left move nothing",
         {{Op::Move, None, 5, 5}, {Op::Move, Right, 6, 6}},
         "(0,0,0) ypr 0,0,0.00; (0,0,0) ypr 0,0,0.00; ",
         ""},
    };
    for (const Case& c : cases) {
        Objects.Clear();
        Tools.Objects.LastObjectPos = Tools.Objects.LastObjectRot = Vec3Make(0, 0, 0);
        Tools.Objects.Place("pine.x");
        Tools.Objects.Place("rock.x");
        ASSERT_EQ(Document.CurrentObjectIndex(), 1);
        const size_t steps = Document.History.Count();
        Run(&Tools.Objects, c.Steps);
        EXPECT_EQ(ObjectState(), c.State) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
    }

    // A new object starts where the last drag left one, turned as the last
    // Shift-drag turned one; with no current object a drag moves nothing.
    Run(&Tools.Objects, Drag(Left, {{0, 0}, {7, 8}}));
    Run(&Tools.Objects,
        {{Op::Press, ShiftLeft, 0, 0}, {Op::Move, ShiftLeft, 0, 0, 50, 0}, {Op::Release, None, 0, 0}});
    Tools.Objects.Place("cabin.x");
    const TMeshObject* placed = Objects.Objects(Objects.Count() - 1);
    EXPECT_EQ(Document.CurrentObjectIndex(), Objects.Count() - 1);
    EXPECT_EQ(placed->Position.X, 7);
    EXPECT_EQ(placed->Position.Y, 8);
    EXPECT_EQ(placed->Rotation.Z, 1);
    Document.SetCurrentObject(-1);
    const std::string before = ObjectState();
    Run(&Tools.Objects, Drag(Left, {{0, 0}, {30, 30}}));
    EXPECT_EQ(ObjectState(), before);
}

TEST_F(EditTools, LightToolPicksPlacesMovesAndSizesLights) {
    const std::string start = "(0,0) z 0 flare 50 ext (25,25); ";
    const Case cases[] = {
        {"Left press on the light, drag: it follows the ground point", Drag(Left, {{1, 1}, {5, 5}, {10, 20}}),
         "(10,20) z 0 flare 50 ext (25,25); ", "Move light"},
        {"Ctrl-press on empty ground: a new light from the template", Drag(CtrlLeft, {{50, 60}}),
         start + "(50,60) z 0 flare 50 ext (25,25); ", "Add light"},
        {"Ctrl-press within 4 of a light picks it and creates none", Drag(CtrlLeft, {{3, 0}}), start, ""},
        {"Ctrl-press then drag: the new light follows", Drag(CtrlLeft, {{50, 60}, {70, 80}}),
         start + "(70,80) z 0 flare 50 ext (25,25); ", "Add light"},
        {"Alt-drag 30 pixels right and 40 down: flare size 100",
         {{Op::Press, AltLeft, 0, 0, 100, 100},
          {Op::Move, AltLeft, 9, 9, 130, 140},
          {Op::Release, None, 9, 9}},
         "(0,0) z 0 flare 100 ext (25,25); ",
         "Size flare"},
        {"a middle-drag sizes the flare as Alt with Left does",
         {{Op::Press, Middle, 0, 0, 100, 100}, {Op::Move, Middle, 9, 9, 100, 130}, {Op::Release, None, 9, 9}},
         "(0,0) z 0 flare 60 ext (25,25); ",
         "Size flare"},
        {"Shift-drag 12.5 units down the picture: height 12.5", Drag(ShiftLeft, {{0, 0}, {3, 12.5f}}),
         "(0,0) z 12.5 flare 50 ext (25,25); ", "Raise light"},
        {"Shift-drag up: a negative height", Drag(ShiftLeft, {{0, 1}, {0, -4}}),
         "(0,0) z -5 flare 50 ext (25,25); ", "Raise light"},
        {"Alt and Shift drag: extents twice the travel from the press", Drag(AltShiftLeft, {{0, 0}, {5, -3}}),
         "(0,0) z 0 flare 50 ext (10,-6); ", "Size light"},
        {"Left press on empty ground deselects: the drag moves nothing", Drag(Left, {{30, 30}, {0, 9}}),
         start, ""},
        {"a drag without a press moves the current light",
         {{Op::Move, Left, 4, 4}},
         "(4,4) z 0 flare 50 ext (25,25); ",
         "Move light"},
        {"moves without Left move nothing", {{Op::Move, None, 4, 4}, {Op::Move, Right, 5, 5}}, start, ""},
    };
    for (const Case& c : cases) {
        Lights.Clear();
        TLight* light = Lights.AddLight();
        light->Color = 0xFFFFFFFF;
        light->ExtentX = light->ExtentY = 25;
        light->FlareSize = 50;
        Document.SetCurrentLight(0);
        Tools.Lights.TemplateLight = *light;
        const size_t steps = Document.History.Count();
        Run(&Tools.Lights, c.Steps);
        EXPECT_EQ(LightState(), c.State) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
    }

    // The template follows a sized light but not a merely moved one, and a
    // new light copies it.
    Run(&Tools.Lights,
        {{Op::Press, AltLeft, 0, 0, 0, 0}, {Op::Move, AltLeft, 0, 0, 0, 40}, {Op::Release, None, 0, 0}});
    Run(&Tools.Lights, Drag(Left, {{0, 0}, {-9, -9}}));
    EXPECT_EQ(Tools.Lights.TemplateLight.FlareSize, 80);
    EXPECT_EQ(Tools.Lights.TemplateLight.X, 0) << "a plain move leaves the template";
    Run(&Tools.Lights, Drag(CtrlLeft, {{100, 100}}));
    ASSERT_EQ(Lights.Count(), 2);
    EXPECT_EQ(Lights.Light(1)->FlareSize, 80);
    EXPECT_EQ(Document.CurrentLightIndex(), 1);
}

// The race tool from a start at (50, 50) facing +x and two gates across x = 10
// and x = 30 (from y 0 to 20).
TEST_F(EditTools, RaceToolPlacesTurnsAndDrawsTheStartAndGates) {
    struct RaceCase {
        const char* Name;
        int Current; // the current gate before
        std::vector<Step> Steps;
        std::string State;
        std::string Undo;
    };
    const std::string gates = " G (10,0)-(10,20) (30,0)-(30,20); laps 3; current ";
    const RaceCase cases[] = {
        {"a drag from the start moves it", -1, Drag(Left, {{51, 49}, {60, 55}, {61, 56}}),
         "S (61,56) 0.00;" + gates + "-1", "Move start"},
        {"Shift-drag anywhere turns the start to face the mouse", -1, Drag(ShiftLeft, {{0, 0}, {50, 60}}),
         "S (50,50) 1.57;" + gates + "-1", "Turn start"},
        {"Shift-drag behind it: heading pi", -1, Drag(ShiftLeft, {{0, 0}, {20, 50}}),
         "S (50,50) 3.14;" + gates + "-1", "Turn start"},
        {"Ctrl-drag with no gate current: a new last gate, current", -1,
         Drag(CtrlLeft, {{70, 0}, {70, 5}, {70, 20}}),
         "S (50,50) 0.00; G (10,0)-(10,20) (30,0)-(30,20) (70,0)-(70,20); laps 3; current 2", "Add gate"},
        {"Ctrl-drag with gate 1 current: the new gate comes second", 0, Drag(CtrlLeft, {{20, 0}, {20, 20}}),
         "S (50,50) 0.00; G (10,0)-(10,20) (20,0)-(20,20) (30,0)-(30,20); laps 3; current 1", "Add gate"},
        {"a Ctrl-click without a drag makes no gate", -1, Drag(CtrlLeft, {{70, 0}, {70.2f, 0}}),
         "S (50,50) 0.00;" + gates + "-1", ""},
        {"a drag from a gate's end moves that end", -1, Drag(Left, {{10.5f, 19}, {15, 25}}),
         "S (50,50) 0.00; G (10,0)-(15,25) (30,0)-(30,20); laps 3; current 0", "Move gate end"},
        {"a drag from a gate's middle moves the whole gate", -1, Drag(Left, {{31, 10}, {36, 12}}),
         "S (50,50) 0.00; G (10,0)-(10,20) (35,2)-(35,22); laps 3; current 1", "Move gate"},
        {"an end does not go onto the other end", -1, Drag(Left, {{10, 0}, {10, 19.8f}}),
         "S (50,50) 0.00;" + gates + "0", ""},
        {"a click on empty ground leaves no gate current", 1, Drag(Left, {{80, 80}}),
         "S (50,50) 0.00;" + gates + "-1", ""},
        {"moves without Left do nothing",
         -1,
         {{Op::Move, None, 4, 4}, {Op::Move, Right, 5, 5}},
         "S (50,50) 0.00;" + gates + "-1",
         ""},
    };
    for (const RaceCase& c : cases) {
        TTrackContent race;
        race.Race = std::make_unique<TRaceLayout>();
        race.Race->HasStart = true;
        race.Race->Start = Vec2Make(50, 50);
        race.Race->Gates = {{Vec2Make(10, 0), Vec2Make(10, 20)}, {Vec2Make(30, 0), Vec2Make(30, 20)}};
        Document.Replace(race);
        Document.SetCurrentGate(c.Current);
        const size_t steps = Document.History.Count();
        // The layout without the current gate, which undo does not restore.
        const auto layout = [this] {
            const std::string state = RaceState();
            return state.substr(0, state.rfind("; current"));
        };
        const std::string before = layout();
        Run(&Tools.Race, c.Steps);
        EXPECT_EQ(RaceState(), c.State) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
        if (c.Undo.empty()) continue;
        // One step, which undo takes back whole.
        Document.Undo();
        EXPECT_EQ(layout(), before) << c.Name;
    }
}

// Without a start, a click places it; Delete, reordering and the laps are one
// step each, and undo brings back what they changed.
TEST_F(EditTools, RaceToolDeletesReordersAndSetsLaps) {
    ASSERT_FALSE(Document.Race.HasStart);
    Run(&Tools.Race, Drag(Left, {{5, 6}, {7, 8}}));
    EXPECT_EQ(RaceState(), "S (7,8) 0.00; G; laps 3; current -1");
    EXPECT_EQ(Document.History.UndoName(), "Place start");
    Run(&Tools.Race, Drag(CtrlLeft, {{10, 0}, {10, 20}}));
    Run(&Tools.Race, Drag(CtrlLeft, {{30, 0}, {30, 20}}));
    Run(&Tools.Race, Drag(CtrlLeft, {{50, 0}, {50, 20}}));
    ASSERT_EQ(Document.CurrentGateIndex(), 2);
    const std::string three =
        "S (7,8) 0.00; G (10,0)-(10,20) (30,0)-(30,20) (50,0)-(50,20); laps 3; current ";

    TEditorState state(Tools);
    state.SetMode(TEditMode::Race);
    EXPECT_EQ(state.CurrentTool(), &Tools.Race);
    EXPECT_FALSE(Tools.Race.MoveCurrentGate(1)) << "the last gate goes no later";
    EXPECT_TRUE(Tools.Race.MoveCurrentGate(-5));
    EXPECT_EQ(RaceState(), "S (7,8) 0.00; G (50,0)-(50,20) (10,0)-(10,20) (30,0)-(30,20); laps 3; current 0");
    EXPECT_EQ(Document.History.UndoName(), "Gate earlier");
    EXPECT_TRUE(Tools.Race.MoveCurrentGate(1));
    EXPECT_EQ(RaceState(), "S (7,8) 0.00; G (10,0)-(10,20) (50,0)-(50,20) (30,0)-(30,20); laps 3; current 1");
    Document.Undo();
    Document.Undo();
    EXPECT_EQ(RaceState(), three + "1") << "undo keeps the current index as it is";

    EXPECT_TRUE(state.DeleteCurrent());
    EXPECT_EQ(RaceState(), "S (7,8) 0.00; G (10,0)-(10,20) (50,0)-(50,20); laps 3; current -1");
    EXPECT_EQ(Document.History.UndoName(), "Delete gate");
    EXPECT_FALSE(state.DeleteCurrent()) << "no gate is current now";
    Document.Undo();
    EXPECT_EQ(Document.Race.Gates.size(), 3u);

    const size_t steps = Document.History.UndoCount();
    EXPECT_TRUE(Tools.Race.SetLaps(7));
    EXPECT_FALSE(Tools.Race.SetLaps(7));
    EXPECT_TRUE(Tools.Race.SetLaps(500));
    EXPECT_EQ(Document.Race.Laps, MaxRaceLaps);
    EXPECT_TRUE(Tools.Race.SetLaps(-2));
    EXPECT_EQ(Document.Race.Laps, 1);
    EXPECT_EQ(Document.History.UndoCount(), steps + 3);
    EXPECT_EQ(Document.History.UndoName(), "Set laps");
    Document.Undo();
    Document.Undo();
    EXPECT_EQ(Document.Race.Laps, 7);

    // What the tool made is what race.txt says.
    EXPECT_NE(FormatRace(Document.Race).find("gate:50.00,0.00,50.00,20.00"), std::string::npos);
}

TEST_F(EditTools, TerrainToolRaisesLowersAndPaintsOneStepPerStroke) {
    struct TerrainCase {
        const char* Name;
        std::vector<Step> Steps;
        float CentreZ, HalfwayZ; // at (10, 10) and (15, 10)
        uint32_t CentreColor;
        const char* Undo;
    };
    const uint32_t white = 0xFFFFFFFF;
    // Start values: radius 10, height 0.01 and colour 0.001 per unit of weight.
    const TerrainCase cases[] = {
        {"Ctrl-drag raises 0.1 at the centre per move", Drag(CtrlLeft, {{10, 10}, {10, 10}, {10, 10}}), 0.2f,
         0.1f, white, "Raise terrain"},
        {"Ctrl and Shift lower",
         Drag(TShiftState{TShift::Ctrl, TShift::Shift, TShift::Left}, {{10, 10}, {10, 10}}), -0.1f, -0.05f,
         white, "Lower terrain"},
        // Green 255 blended 1 % toward 0: 0.99 * 255 truncates to 252.
        {"a plain drag paints toward the paint colour", Drag(Left, {{10, 10}, {10, 10}}), 0, 0, 0xFFFFFCFF,
         "Paint terrain"},
        {"Shift paints toward white", Drag(ShiftLeft, {{10, 10}, {10, 10}}), 0, 0, white, "Paint terrain"},
        {"a press alone changes nothing", Drag(CtrlLeft, {{10, 10}}), 0, 0, white, ""},
        {"moves without Left change nothing",
         {{Op::Move, TShiftState{TShift::Ctrl}, 10, 10}},
         0,
         0,
         white,
         ""},
    };
    for (const TerrainCase& c : cases) {
        TTrackContent fresh;
        fresh.Terrain = std::make_unique<TTerrain>();
        // One tile of 20 x 20 cells, one world unit each, at the origin.
        fresh.Terrain->Tiles.AddTile()->Build(0, 0, 20, 20, 20, 20);
        Document.Replace(fresh);
        const size_t steps = Document.History.Count();
        Run(&Tools.Terrain, c.Steps);
        EXPECT_NEAR(At(10, 10).Z, c.CentreZ, 1e-6f) << c.Name;
        EXPECT_NEAR(At(15, 10).Z, c.HalfwayZ, 1e-6f) << c.Name;
        EXPECT_EQ(At(0, 10).Z, 0) << c.Name << ": a vertex a radius away";
        EXPECT_EQ(At(10, 10).Color, c.CentreColor) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
    }
}

// The shaping brushes on one tile of 20 x 20 cells whose heights rise by 0.1
// a column (x): flatten works toward the height under the press, set height
// toward the window's value, smooth toward the neighbours' mean (a sloped
// plane keeps its slope, a spike sinks); the tile texture brush swaps the
// tile's texture. Each stroke is one step, and its undo brings back every
// height and the texture.
TEST_F(EditTools, ShapingBrushesFlattenSmoothSetHeightAndPaintTheTileTexture) {
    const gfx::TexturePtr rock =
        TextureManager.GetTexture((fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2/rock.bmp").string());
    ASSERT_NE(rock, nullptr);
    struct ShapeCase {
        const char* Name;
        TTerrainBrushKind Kind;
        float Target; // for SetHeight
        std::vector<Step> Steps;
        float CentreZ, EdgeZ; // at (10, 10), and at (15, 10) halfway out
        bool Spike;           // (10, 10) raised to 5 before the stroke
        bool Textured;        // the tile has rock.bmp afterwards
        const char* Undo;
    };
    // With radius 10 and height strength 0.01 a dab moves the centre all the
    // way (t = min(1, 10 * 0.01 * 10)) and a vertex 5 units out half way.
    const ShapeCase cases[] = {
        {"flatten to the press height 0.5", TTerrainBrushKind::Flatten, 0, Drag(Left, {{5, 10}, {10, 10}}),
         0.5f, 1.5f + (0.5f - 1.5f) * 0.5f, false, false, "Flatten terrain"},
        {"set height 3", TTerrainBrushKind::SetHeight, 3, Drag(Left, {{10, 10}, {10, 10}}), 3,
         1.5f + (3 - 1.5f) * 0.5f, false, false, "Set terrain height"},
        {"smooth keeps a slope", TTerrainBrushKind::Smooth, 0, Drag(Left, {{10, 10}, {10, 10}}), 1.0f, 1.5f,
         false, false, "Smooth terrain"},
        {"smooth sinks a spike to the mean of five", TTerrainBrushKind::Smooth, 0,
         Drag(Left, {{10, 10}, {10, 10}}), (5 + 0.9f + 1.1f + 1.0f + 1.0f) / 5, 1.5f, true, false,
         "Smooth terrain"},
        {"a click paints the tile's texture", TTerrainBrushKind::Texture, 0, Drag(Left, {{3, 3}}), 1.0f, 1.5f,
         false, true, "Paint tile texture"},
    };
    for (const ShapeCase& c : cases) {
        TTrackContent fresh;
        fresh.Terrain = std::make_unique<TTerrain>();
        TTile* tile = fresh.Terrain->Tiles.AddTile();
        tile->Build(0, 0, 20, 20, 20, 20);
        fresh.Terrain->TileSizeX = fresh.Terrain->TileSizeY = 20;
        fresh.Terrain->CellsX = fresh.Terrain->CellsY = 20;
        uint8_t* data = nullptr;
        ASSERT_TRUE(gfx::Succeeded(tile->VertexBuffer->Lock(0, 0, data, 0)));
        auto* v = reinterpret_cast<TEngineVertex*>(data);
        for (int k = 0; k < tile->VertexCount(); ++k) v[k].Z = v[k].X * 0.1f;
        if (c.Spike) v[10 * 21 + 10].Z = 5;
        tile->VertexBuffer->Unlock();
        tile->UpdateBounds();
        Document.Replace(fresh);
        const std::string before = FormatTerrain(Document.Terrain(), "/");
        Tools.Terrain.Brush.Kind = c.Kind;
        Tools.Terrain.Brush.TargetHeight = c.Target;
        Tools.Terrain.Brush.PaintTexture = rock;
        Tools.Terrain.Brush.PaintTextureName = TextureManager.NameOf(rock.get());
        const size_t steps = Document.History.Count();
        Run(&Tools.Terrain, c.Steps);
        EXPECT_NEAR(At(10, 10).Z, c.CentreZ, 1e-5f) << c.Name;
        EXPECT_NEAR(At(15, 10).Z, c.EdgeZ, 1e-5f) << c.Name;
        EXPECT_NEAR(At(0, 10).Z, 0, 1e-6f) << c.Name << ": a vertex a radius away";
        EXPECT_EQ(Document.Terrain().Tiles.Tile(0)->Texture == rock, c.Textured) << c.Name;
        EXPECT_EQ(StepName(steps), c.Undo) << c.Name;
        Document.Undo();
        EXPECT_EQ(FormatTerrain(Document.Terrain(), "/"), before) << c.Name << ": undone";
    }
    Tools.Terrain.Brush = TTerrainBrushSettings{};
}

// An undo while a line is drawn takes the line away with the rest of the
// press, and the gesture's later moves and release draw nothing: no line is
// left half made, now or after a redo.
TEST_F(EditTools, AnUndoWhileALineIsDrawnCancelsItCleanly) {
    AddLineAB();
    const std::string before = ControlState();
    for (const Op last : {Op::Move, Op::Release}) {
        Run(&Tools.Control, {{Op::Press, CtrlLeft, 0, 50}, {Op::Move, CtrlLeft, 18, 2}});
        ASSERT_EQ(ControlState(), "V (0,0) (20,0) (0,50) L 0-1 2-1") << "snapped to B";
        Document.Undo();
        EXPECT_EQ(ControlState(), before);
        EXPECT_FALSE(Tools.Control.Handler.DrawingLine);
        // The rest of the gesture: it must not touch the lines now there.
        Run(&Tools.Control, {{last, CtrlLeft, 1, 1}, {Op::Release, None, 40, 40}});
        EXPECT_EQ(ControlState(), before);
        EXPECT_TRUE(NoZeroLengthLine());
        ASSERT_TRUE(Document.CanRedo());
        EXPECT_EQ(Document.History.RedoName(), "Draw line");
        Document.Redo();
        EXPECT_EQ(ControlState(), "V (0,0) (20,0) (0,50) L 0-1") << "the press's vertex without the line";
        Document.Undo();
    }
    // The next gesture draws as usual.
    Run(&Tools.Control, Drag(CtrlLeft, {{0, 50}, {0, 80}}));
    EXPECT_EQ(ControlState(), "V (0,0) (20,0) (0,50) (0,80) L 0-1 2-3");
}

TEST_F(EditTools, ADocumentChangeUnderAGestureEndsItForEveryTool) {
    struct Interruption {
        const char* Name;
        std::function<void(TTrackDocument&)> Change;
    };
    const Interruption interruptions[] = {
        {"undo", [](TTrackDocument& d) { d.Undo(); }},
        {"clear",
         [](TTrackDocument& d) {
             TTrackContent empty;
             empty.Control = std::make_unique<TControlLayer>();
             d.Replace(empty, "Clear");
         }},
    };
    TTrackContent fresh;
    fresh.Terrain = std::make_unique<TTerrain>();
    fresh.Terrain->Tiles.AddTile()->Build(0, 0, 20, 20, 20, 20);
    Document.Replace(fresh);
    Tools.Objects.Place("pine.x");
    TLight* light = Lights.AddLight();
    light->X = light->Y = 10;
    Document.Changed(TLayer::Lights);
    for (const Interruption& i : interruptions) {
        for (TEditTool* tool : std::initializer_list<TEditTool*>{
                 &Tools.Control, &Tools.Objects, &Tools.Lights, &Tools.Terrain, &Tools.Race}) {
            // Each tool edits something in this gesture (the light tool picks
            // the light at the press point and moves it).
            Run(tool, {{Op::Press, CtrlLeft, 10, 10}, {Op::Move, CtrlLeft, 11, 11}});
            ASSERT_TRUE(Document.CanUndo());
            i.Change(Document);
            const size_t steps = Document.History.Count();
            const uint64_t change = Document.ChangeNumber();
            Run(tool, {{Op::Move, CtrlLeft, 12, 12}, {Op::Move, Left, 14, 14}, {Op::Release, None, 14, 14}});
            EXPECT_EQ(Document.ChangeNumber(), change) << i.Name << ": the gesture's moves edit nothing";
            EXPECT_EQ(Document.History.Count(), steps) << i.Name;
            EXPECT_FALSE(Document.GestureOpen()) << i.Name;
            // The next press works again.
            Run(tool, {{Op::Press, Left, 0, 0}, {Op::Release, None, 0, 0}});
        }
    }
}

// A mode change between press and release ends the press's tool: the line it
// was drawing goes, and the new mode's tool takes the moves.
TEST_F(EditTools, AMoveForAnotherToolEndsThePressOfTheFirst) {
    Tools.Objects.Place("pine.x");
    Run(&Tools.Control, {{Op::Press, CtrlLeft, 0, 50}});
    ASSERT_EQ(Control.Lines->Count(), 1);
    Run(&Tools.Objects, {{Op::Move, Left, 5, 6}, {Op::Release, None, 5, 6}});
    EXPECT_EQ(ControlState(), "V (0,50) L");
    EXPECT_FALSE(Tools.Control.Handler.DrawingLine);
    EXPECT_EQ(Objects.Objects(0)->Position.X, 5);
}

// Steps carry the name of what the user did, also when one gesture touched
// several layers; an edit nobody named is called after its layer.
TEST_F(EditTools, AStepIsNamedAfterTheActionThatMadeIt) {
    Tools.Objects.Place("pine.x");
    Lights.AddLight();
    Document.Changed(TLayer::Lights);
    EXPECT_EQ(Document.History.UndoName(), "Light edit");

    // A drag of the object during which a key deletes the light: one step.
    const size_t steps = Document.History.Count();
    Run(&Tools.Objects, {{Op::Press, Left, 0, 0}, {Op::Move, Left, 3, 3}});
    Lights.Delete(0);
    Document.Changed(TLayer::Lights, "Delete light");
    Run(&Tools.Objects, {{Op::Move, Left, 4, 4}, {Op::Release, None, 4, 4}});
    ASSERT_EQ(Document.History.Count(), steps + 1);
    EXPECT_EQ(Document.History.UndoName(), "Move object");
    Document.Undo();
    EXPECT_EQ(Lights.Count(), 1);
    EXPECT_EQ(Objects.Objects(0)->Position.X, 0);
}

// The Delete key goes to the editor state, which hands it to the mode's tool:
// each mode deletes its own current item as one undo step, and only that.
TEST_F(EditTools, DeleteRemovesTheCurrentItemOfTheModeOnly) {
    TEditorState state(Tools);
    const auto fill = [this] {
        AddLineAB();
        Document.SelectedVertex = 1;
        Tools.Objects.Place("pine.x");
        Run(&Tools.Lights, {{Op::Press, CtrlLeft, 50, 50}, {Op::Release, None, 50, 50}});
        Run(&Tools.Race, Drag(CtrlLeft, {{0, 80}, {10, 80}}));
    };
    struct DeleteCase {
        TEditMode Mode;
        bool Deletes;
        int Vertices, Objects, Lights, Gates; // left afterwards
        const char* Step;
    };
    const DeleteCase cases[] = {
        {TEditMode::None, false, 2, 1, 1, 1, ""},
        {TEditMode::Control, true, 1, 1, 1, 1, "Delete vertex"},
        {TEditMode::Meshes, true, 2, 0, 1, 1, "Delete object"},
        {TEditMode::Lights, true, 2, 1, 0, 1, "Delete light"},
        {TEditMode::Terrain, false, 2, 1, 1, 1, ""},
        {TEditMode::Race, true, 2, 1, 1, 0, "Delete gate"},
    };
    for (const DeleteCase& c : cases) {
        TTrackContent empty;
        empty.Control = std::make_unique<TControlLayer>();
        empty.Objects = std::make_unique<TMeshObjectList>();
        empty.Lights = std::make_unique<TLightList>();
        empty.Race = std::make_unique<TRaceLayout>();
        Document.Replace(empty, "Clear");
        fill();
        state.SetMode(c.Mode);
        const size_t steps = Document.History.Count();
        EXPECT_EQ(state.DeleteCurrent(), c.Deletes) << ModeName(c.Mode);
        EXPECT_EQ(Control.Vertices->Count(), c.Vertices) << ModeName(c.Mode);
        EXPECT_EQ(Objects.Count(), c.Objects) << ModeName(c.Mode);
        EXPECT_EQ(Lights.Count(), c.Lights) << ModeName(c.Mode);
        EXPECT_EQ(static_cast<int>(Document.Race.Gates.size()), c.Gates) << ModeName(c.Mode);
        EXPECT_EQ(StepName(steps), c.Step) << ModeName(c.Mode);
        EXPECT_FALSE(state.DeleteCurrent()) << ModeName(c.Mode) << ": nothing current is left";
    }
}

// Listeners hear of a change of mode once, and of the camera only when it
// moves; the mode names its tool.
TEST_F(EditTools, TheEditorStateAnnouncesModeAndViewChanges) {
    struct Counter : TEditorStateListener {
        int Modes = 0, Views = 0;
        void ModeChanged() override { ++Modes; }
        void ViewChanged() override { ++Views; }
    } counter;
    TEditorState state(Tools);
    state.AddListener(&counter);
    EXPECT_EQ(state.CurrentTool(), nullptr);
    state.SetMode(TEditMode::Terrain);
    state.SetMode(TEditMode::Terrain);
    EXPECT_EQ(counter.Modes, 1);
    EXPECT_EQ(state.CurrentTool(), &Tools.Terrain);
    state.SetMode(TEditMode::Meshes);
    EXPECT_EQ(state.CurrentTool(), &Tools.Objects);

    state.Camera.Eye = Vec3Make(100, 100, 60);
    state.BringIntoView(Vec3Make(105, 95, 0)); // in the picture already
    EXPECT_EQ(counter.Views, 0);
    state.BringIntoView(Vec3Make(400, -300, 0));
    EXPECT_EQ(counter.Views, 1);
    EXPECT_EQ(state.Camera.Eye.X, 400);
    EXPECT_EQ(state.Camera.Eye.Y, -300);
    EXPECT_EQ(state.Camera.Eye.Z, 60);
    state.RemoveListener(&counter);
    state.SetMode(TEditMode::Lights);
    EXPECT_EQ(counter.Modes, 2);
}

} // namespace
