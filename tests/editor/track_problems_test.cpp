// The track's problem list without windows: each check against a small track
// with exactly that problem (and the same track without it lists nothing),
// the jump to a problem's item, the list kept current as the track changes,
// and files of another kind under a track file's name reported when the
// folder opens. Drawn on a recording device.
#include "editor/core/editorstate.h"
#include "editor/core/edittools.h"
#include "editor/core/trackproblems.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

class TrackProblems : public ::testing::Test {
protected:
    void SetUp() override {
        // MakeTrack opens the track on this document, so the mesh folder must already be set; each
        // object case then joins its model name onto it.
        Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string();
        MakeTrack();
    }

    // A terrain of one tile over (0, 0)-(100, 100); a road between walls at
    // x = 20 and x = 40 from y = 10 to 90; the start on it and two gates
    // across it from wall to wall. Nothing wrong with it.
    void MakeTrack() {
        TTrackContent content;
        content.Terrain = std::make_unique<TTerrain>();
        content.Terrain->Tiles.AddTile()->Build(0, 0, 4, 4, 100, 100);
        content.Control = std::make_unique<TControlLayer>();
        // The vertices are added in order (0, 1) for the wall at x = 20 and (2, 3) for the one at
        // x = 40, so a wall added later is wall 3 and starts at vertex index 4.
        for (const float x : {20.0f, 40.0f}) {
            TVertex* a = content.Control->Vertices->AddVertex(x, 10);
            TVertex* b = content.Control->Vertices->AddVertex(x, 90);
            content.Control->Lines->AddLine(a, b);
        }
        content.Objects = std::make_unique<TMeshObjectList>();
        content.Lights = std::make_unique<TLightList>();
        content.Race = std::make_unique<TRaceLayout>();
        content.Race->HasStart = true;
        content.Race->Start = Vec2Make(30, 50);
        // Both gates run from x = 15 to 45, past the walls at 20 and 40, so each crosses two
        // walls; the start at (30, 50) lies between the walls.
        content.Race->Gates = {{Vec2Make(15, 30), Vec2Make(45, 30)}, {Vec2Make(15, 70), Vec2Make(45, 70)}};
        Document.OpenTrack(content, Temp.Path().string());
    }

    // Members are built in declaration order and destroyed in reverse, so the device and content
    // scopes exist before the document and outlive it.
    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Temp;
    TControlLayer Control;
    TMeshObjectList Objects;
    TLightList Lights;
    // The document holds the three layers declared above it, which must therefore come first;
    // Tools and State are built from it in turn.
    TTrackDocument Document{Control, Objects, Lights};
    TEditTools Tools{Document};
    TEditorState State{Tools};
};

TEST_F(TrackProblems, EachCheckFindsExactlyItsProblem) {
    struct Case {
        const char* Name;
        std::function<void(TTrackDocument&)> Break;
        std::string Text; // the start of the one problem's text
        TProblemItem Item;
        // -1 where the item has no index, as for the start and the terrain.
        int Index;
    };
    const auto addObject = [](TTrackDocument& d, const char* model, float x, float y) {
        TMeshObject* object = d.Objects.AddMeshObject((fs::path(d.MeshFolder) / model).string());
        object->Position = Vec3Make(x, y, 0);
        object->UpdateMatrix();
    };
    const auto addLight = [](TTrackDocument& d, float x, float y) {
        TLight* light = d.Lights.AddLight();
        light->X = x;
        light->Y = y;
        return light;
    };
    // Normalised so the expected text matches the stored name exactly; the picture lies in another
    // track's folder, not in the temporary one the track was opened in.
    const std::string outsidePicture =
        (fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2/frozen_grass.bmp").lexically_normal().string();
    const Case cases[] = {
        {"an object off the terrain", [&](TTrackDocument& d) { addObject(d, "pine.x", 150, 50); },
         "Object 1 lies off the terrain at (150.00, 50.00).", TProblemItem::Object, 0},
        {"a model that does not load", [&](TTrackDocument& d) { addObject(d, "nothing.x", 50, 50); },
         "The model \"nothing.x\" did not load", TProblemItem::Object, 0},
        {"a light off the terrain", [&](TTrackDocument& d) { addLight(d, -10, 5); },
         "Light 1 lies off the terrain at (-10.00, 5.00).", TProblemItem::Light, 0},
        {"a light's texture that does not load",
         [&](TTrackDocument& d) {
             addLight(d, 50, 50);
             // Texts count from 1 and indices from 0: the second light is "light 2" and index 1;
             // the first light has no problem, so it proves only the broken one is listed.
             addLight(d, 60, 50)->FlareTextureName = "gone.tga";
         },
         "The texture \"gone.tga\" did not load (light 2).", TProblemItem::Light, 1},
        {"a tile's texture that does not load",
         [](TTrackDocument& d) { d.Terrain().Tiles.Tile(0)->TextureName = "gone.bmp"; },
         "The texture \"gone.bmp\" did not load (tile 1).", TProblemItem::Tile, 0},
        {"a texture outside the track's folder",
         [&](TTrackDocument& d) {
             TTile* tile = d.Terrain().Tiles.Tile(0);
             // The texture is really loaded, so the only problem left is where it lies, not that
             // it failed to load.
             tile->Texture = TextureManager.GetTexture(outsidePicture);
             tile->TextureName = outsidePicture;
         },
         "The texture \"" + outsidePicture + "\" lies outside the track's folder", TProblemItem::Tile, 0},
        {"a wall of zero length",
         [](TTrackDocument& d) {
             TVertex* v = d.Control.Vertices->AddVertex(60, 60);
             // Both ends at (60, 60) are vertices 4 and 5, giving a third wall of zero length
             // reported at vertex index 4.
             d.Control.Lines->AddLine(v, d.Control.Vertices->AddVertex(60, 60));
         },
         "Wall 3 has zero length at (60.00, 60.00).", TProblemItem::Vertex, 4},
        {"the start off the terrain", [](TTrackDocument& d) { d.Race.Start = Vec2Make(-5, 50); },
         "The start lies off the terrain at (-5.00, 50.00)", TProblemItem::Start, -1},
        {"a gate reaching off the terrain", [](TTrackDocument& d) { d.Race.Gates[1].B = Vec2Make(130, 70); },
         "Gate 2 reaches off the terrain.", TProblemItem::Gate, 1},
        {"a gate across one wall only", [](TTrackDocument& d) { d.Race.Gates[0].B = Vec2Make(30, 30); },
         "Gate 1 crosses only one wall", TProblemItem::Gate, 0},
        {"a gate in the road touching no wall",
         [](TTrackDocument& d) {
             // From x = 25 to 35 the gate stays between the walls at 20 and 40 and meets neither.
             d.Race.Gates[1] = {Vec2Make(25, 70), Vec2Make(35, 70)};
         },
         "Gate 2 crosses no wall", TProblemItem::Gate, 1},
        {"a gate of zero length", [](TTrackDocument& d) { d.Race.Gates[1].B = d.Race.Gates[1].A; },
         "Gate 2 has zero length", TProblemItem::Gate, 1},
        {"a race of one gate", [](TTrackDocument& d) { d.Race.Gates.pop_back(); }, "The race has one gate",
         TProblemItem::Gate, 0},
        {"no terrain",
         [](TTrackDocument& d) {
             TTrackContent none;
             none.Terrain = std::make_unique<TTerrain>();
             // The replacement has a terrain object with no tiles, which counts as no terrain.
             d.Replace(none);
         },
         "The track has no terrain", TProblemItem::Terrain, -1},
    };
    // The message is built only when the assertion fails, so [0] is read only when the list is not
    // empty.
    ASSERT_TRUE(FindTrackProblems(Document).empty()) << FindTrackProblems(Document)[0].Text;
    for (const Case& c : cases) {
        // Rebuilt for each case so every break starts from the clean track, not from the previous
        // case's break.
        MakeTrack();
        c.Break(Document);
        const std::vector<TTrackProblem> problems = FindTrackProblems(Document);
        ASSERT_EQ(problems.size(), 1u) << c.Name << (problems.empty() ? "" : ": " + problems[0].Text);
        // Only the start of the text is fixed; the rest may add detail.
        EXPECT_EQ(problems[0].Text.substr(0, c.Text.size()), c.Text) << c.Name;
        EXPECT_EQ(problems[0].Item, c.Item) << c.Name;
        EXPECT_EQ(problems[0].Index, c.Index) << c.Name;
    }

    // Ends that stop short of the walls by less than a unit still reach them.
    MakeTrack();
    // Each end stops 0.6 short of its wall (20.6 against 20, 39.4 against 40), inside the
    // tolerance.
    Document.Race.Gates[0] = {Vec2Make(20.6f, 30), Vec2Make(39.4f, 30)};
    EXPECT_TRUE(FindTrackProblems(Document).empty());
    // The readers' warnings come first.
    const std::vector<TTrackProblem> withWarning = FindTrackProblems(Document, {"objects.txt(3): no model"});
    ASSERT_EQ(withWarning.size(), 1u);
    EXPECT_EQ(withWarning[0].Item, TProblemItem::None);
}

// A double-click's jump: the item current in the mode that edits it, the
// camera over it.
TEST_F(TrackProblems, GoingToAProblemSelectsItsItemAndCentresTheCamera) {
    // At x = 150 the object lies off the (0, 0)-(100, 100) terrain.
    Document.Objects.AddMeshObject((fs::path(Document.MeshFolder) / "pine.x").string())->Position =
        Vec3Make(150, 50, 0);
    TLight* light = Document.Lights.AddLight();
    light->X = -10;
    light->Y = 5;
    // Gate 2 now runs from (15, 70) to (130, 70); its jump centres on the midpoint, x = (15 + 130)
    // / 2 = 72.5.
    Document.Race.Gates[1].B = Vec2Make(130, 70);
    TVertex* v = Document.Control.Vertices->AddVertex(60, 60);
    Document.Control.Lines->AddLine(v, Document.Control.Vertices->AddVertex(60, 60));
    // Only X and Y follow a jump; the height of 80 is checked after each one.
    State.Camera.Eye = Vec3Make(0, 0, 80);
    struct Jump {
        TProblemItem Item;
        TEditMode Mode;
        std::function<bool()> Selected;
        float X, Y;
    };
    const Jump jumps[] = {
        {TProblemItem::Object, TEditMode::Meshes, [&] { return Document.CurrentObjectIndex() == 0; }, 150,
         50},
        {TProblemItem::Light, TEditMode::Lights, [&] { return Document.CurrentLightIndex() == 0; }, -10, 5},
        {TProblemItem::Vertex, TEditMode::Control, [&] { return Document.SelectedVertex == 4; }, 60, 60},
        {TProblemItem::Gate, TEditMode::Race, [&] { return Document.CurrentGateIndex() == 1; }, 72.5f, 70},
    };
    const std::vector<TTrackProblem> problems = FindTrackProblems(Document);
    // One problem per break above: the object, the light, gate 2 and the zero-length wall.
    ASSERT_EQ(problems.size(), 4u);
    for (const Jump& jump : jumps) {
        const auto found = std::find_if(problems.begin(), problems.end(),
                                        [&](const TTrackProblem& p) { return p.Item == jump.Item; });
        ASSERT_NE(found, problems.end());
        // The jump switches to the item's edit mode, makes the item current and moves the camera
        // over it.
        EXPECT_TRUE(GoToProblem(*found, Document, State)) << found->Text;
        EXPECT_EQ(State.Mode(), jump.Mode) << found->Text;
        EXPECT_TRUE(jump.Selected()) << found->Text;
        EXPECT_FLOAT_EQ(State.Camera.Eye.X, jump.X) << found->Text;
        EXPECT_FLOAT_EQ(State.Camera.Eye.Y, jump.Y) << found->Text;
        EXPECT_FLOAT_EQ(State.Camera.Eye.Z, 80) << "the camera keeps its height";
    }
    // A problem whose item went since the list was made goes nowhere.
    Document.Objects.Clear();
    // The list was made before the clear, so its entry names an item that no longer exists.
    EXPECT_FALSE(GoToProblem(problems[0], Document, State));
}

// The list follows edits: at once without a schedule, else when the editor
// gets round to it; listeners hear of a change of the list only.
TEST_F(TrackProblems, TheListIsKeptCurrentAsTheTrackChanges) {
    // Counts notifications, to tell a change of the list from a mere change of the track.
    struct Counter : TProblemListener {
        int Changes = 0;
        void ProblemsChanged() override { ++Changes; }
    } counter;
    TProblemList list(Document);
    list.AddListener(&counter);
    // The list is empty until the first refresh.
    list.Refresh();
    EXPECT_TRUE(list.Problems().empty());

    Document.Race.Start = Vec2Make(-5, 50);
    // With no Schedule set, Changed refreshes the list at once, so the problem is there on the
    // next line.
    Document.Changed(TLayer::Race, "Move start");
    ASSERT_EQ(list.Problems().size(), 1u);
    EXPECT_EQ(counter.Changes, 1);
    Document.Race.Start = Vec2Make(-6, 50);
    // Still one problem, but its text holds the start's place, which changed from -5 to -6, so
    // listeners hear again.
    Document.Changed(TLayer::Race, "Move start");
    EXPECT_EQ(counter.Changes, 2) << "a new text: the start's place";
    Document.Undo();
    // Two undos take back both moves and bring the start back to (30, 50).
    Document.Undo();
    EXPECT_TRUE(list.Problems().empty()) << "undo follows too";

    int scheduled = 0;
    // Once Schedule is set, a change only calls it and marks the list stale; the refresh waits for
    // the caller.
    list.Schedule = [&] { ++scheduled; };
    Document.Race.Gates.pop_back();
    Document.Changed(TLayer::Race, "Delete gate");
    EXPECT_EQ(scheduled, 1);
    EXPECT_TRUE(list.Stale());
    // Until the refresh the old, empty list stays.
    EXPECT_TRUE(list.Problems().empty()) << "not yet looked at";
    list.Refresh();
    EXPECT_FALSE(list.Stale());
    // One gate left gives the single "one gate" problem.
    ASSERT_EQ(list.Problems().size(), 1u);

    list.SetReaderWarnings({"lights.txt(2): bad colour"});
    // Warnings set take effect on the next refresh, ahead of the track's own problems.
    list.Refresh();
    ASSERT_EQ(list.Problems().size(), 2u);
    EXPECT_EQ(list.Problems()[0].Text, "lights.txt(2): bad colour");
    list.RemoveListener(&counter);
}

// A picture renamed terrain.txt, and garbage in the other files: the open
// says so instead of giving an empty track silently.
TEST_F(TrackProblems, FilesOfAnotherKindUnderTrackNamesAreReportedAtOpen) {
    const fs::path folder = Temp.Path() / "garbage";
    fs::create_directories(folder);
    std::string picture = "\x89PNG\r\n\x1a\n";
    // A PNG signature followed by 2000 bytes that cycle through 0 to 250, written unchanged to
    // each of the four track names.
    for (int i = 0; i < 2000; ++i) picture += static_cast<char>((i * 37) % 251);
    for (const char* name : {"terrain.txt", "vertices.txt", "objects.txt", "lights.txt"})
        std::ofstream((folder / name).string(), std::ios::binary) << picture;
    TTrackReport report;
    std::string error;
    // Either outcome counts: a refused open whose error names terrain.txt, or an open whose
    // warnings name each file.
    if (!Document.Open(folder.string(), report, error)) {
        // Refusing the folder with the reason is a report too.
        EXPECT_NE(error.find("terrain.txt"), std::string::npos) << error;
        return;
    }
    const std::vector<std::string>& warnings = report.Warnings.All();
    for (const char* name : {"terrain.txt", "vertices.txt", "objects.txt", "lights.txt"}) {
        // A file counts as reported only when one warning both names it and says it may not be a
        // track file.
        const bool said = std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
            return w.find(name) != std::string::npos &&
                   w.find("it may not be a track file") != std::string::npos;
        });
        EXPECT_TRUE(said) << name;
    }
    // test2 as generated is not garbage: no such warning there.
    TTrackReport clean;
    ASSERT_TRUE(Document.Open((fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2").string(), clean, error));
    // The same document opens the bundled test2 folder, which gives no warnings at all, so the
    // warnings above come from the garbage files.
    EXPECT_TRUE(clean.Warnings.All().empty());
}

} // namespace
