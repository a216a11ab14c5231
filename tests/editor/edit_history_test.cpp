// The track document's undo history without windows, on a copy of test2: for
// every kind of edit, undo brings back the exact bytes Save Track writes and
// redo the edited ones; a gesture is one step; the unsaved-changes state
// follows undo to the saved state; a stroke's step holds only what it
// touched; and the history stays within its memory limit. Drawn on a
// recording device.
#include "editor/core/terrainbrush.h"
#include "editor/core/trackdocument.h"
#include "editor/core/ucontrolgui.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"
#include "engine/world/e_content.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Each test works on its own copy of test2 in a temporary folder, so edits and saves never touch
// the build's data.
class EditHistory : public ::testing::Test {
public: // the table's edits take the fixture
    void SetUp() override {
        // Set before Open, so the document already has the object folder while it loads.
        Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string();
        Folder = (Temp.Path() / "test2").string();
        // The copy creates Folder itself; it runs once per test because each test gets a fresh
        // TempDir.
        fs::copy(fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2", Folder, fs::copy_options::recursive);
        TTrackReport report;
        std::string error;
        // An ASSERT in SetUp stops the test with Open's error text before any edit runs.
        ASSERT_TRUE(Document.Open(Folder, report, error)) << error;
    }
    // The five files as Save Track writes them, one after another.
    std::string Saved() const {
        std::string all;
        // Comparing these strings compares the bytes Save Track would write, without touching the
        // disk.
        for (const TTrackFile& file : Document.FormatTrack(Folder)) all += file.Name + "\n" + file.Text;
        return all;
    }
    // Each move steps 0.5 units in x, so 30 moves span x0 to x0 + 14.5, and 200 moves span 99.5
    // units. Every dab records what it touches into the document's stroke, and Changed comes
    // before EndGesture so the whole stroke closes as one step.
    void Stroke(TShiftState shift, float x0, float y0, int moves) {
        Document.BeginGesture();
        for (int i = 0; i < moves; ++i)
            TerrainBrushApply(Document.Terrain(), shift, Vec3Make(x0 + static_cast<float>(i) * 0.5f, y0, 0),
                              Brush, &Document.Stroke());
        Document.Changed(TLayer::Terrain);
        Document.EndGesture();
    }

    // Members are built in this order and destroyed in reverse, so the device and content exist
    // before the document is built and are still there when it is destroyed.
    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Temp;
    TTrackDocument Document;
    std::string Folder;
    TTerrainBrushSettings Brush;
};

// Left alone paints colour with the brush; adding Ctrl turns it into a height stroke, as the first
// two cases show.
const TShiftState Left{TShift::Left};

TEST_F(EditHistory, EveryKindOfEditUndoesToTheSavedBytesAndRedoesToTheEdited) {
    struct Case {
        const char* Kind;
        std::function<void(EditHistory&)> Edit;
    };
    // Changed is called only for the events that report a change, and all three events sit inside
    // one gesture, so a drag makes a single step.
    const auto drag = [&](EditHistory& t, TShiftState shift, TVector3D from, TVector3D to) {
        TControlGUIHandler h(t.Document.Control, t.Document.SelectedVertex);
        t.Document.BeginGesture();
        if (h.MouseDown(shift, from)) t.Document.Changed(TLayer::Control);
        if (h.MouseMove(to)) t.Document.Changed(TLayer::Control);
        if (h.MouseUp(to)) t.Document.Changed(TLayer::Control);
        t.Document.EndGesture();
    };
    // Edits light 3 outside any gesture; the loop checks that the Changed call alone still adds
    // exactly one step.
    const auto light = [](EditHistory& t, const std::function<void(TLight&)>& change) {
        change(*t.Document.Lights.Light(3));
        t.Document.Changed(TLayer::Lights);
    };
    const auto object = [](EditHistory& t, const std::function<void(TMeshObject&)>& change) {
        TMeshObject& o = *t.Document.Objects.Objects(5);
        change(o);
        // The object's matrix is rebuilt from its new position or rotation before the layer is
        // reported changed.
        o.UpdateMatrix();
        t.Document.Changed(TLayer::Objects);
    };
    const Case cases[] = {
        {"terrain height stroke",
         [](EditHistory& t) {
             t.Stroke(TShiftState{TShift::Left, TShift::Ctrl}, 40, 60, 30);
         }},
        {"terrain colour stroke", [](EditHistory& t) { t.Stroke(Left, 40, 60, 30); }},
        {"vertex added with a line",
         [&](EditHistory& t) {
             // Ctrl with Left draws a 20-unit line from a newly added vertex.
             drag(t, TShiftState{TShift::Left, TShift::Ctrl}, Vec3Make(-500, -500, 0),
                  Vec3Make(-480, -500, 0));
         }},
        {"vertex moved",
         [&](EditHistory& t) {
             const TVector2D p = t.Document.Control.Vertices->Vertex(10)->Position;
             // Vertex 10 is dragged by (3, 1) from its own position, so the press lands on it and
             // the drag moves it.
             drag(t, Left, Vec3Make(p.X, p.Y, 0), Vec3Make(p.X + 3, p.Y + 1, 0));
         }},
        {"vertex deleted",
         [&](EditHistory& t) {
             TControlGUIHandler h(t.Document.Control, t.Document.SelectedVertex);
             t.Document.SelectedVertex = 12;
             ASSERT_TRUE(h.DeleteSelectedVertex());
             t.Document.Changed(TLayer::Control);
         }},
        {"line split",
         [&](EditHistory& t) {
             TControlGUIHandler h(t.Document.Control, t.Document.SelectedVertex);
             const TLine* line = t.Document.Control.Lines->Line(7);
             h.SplitLine(t.Document.Control.Lines->Line(7), (line->V1->Position.X + line->V2->Position.X) / 2,
                         (line->V1->Position.Y + line->V2->Position.Y) / 2);
             t.Document.Changed(TLayer::Control);
         }},
        {"object placed",
         [](EditHistory& t) {
             // The new object is moved off the origin before Changed, so the placement and its
             // position land in one step.
             t.Document.Objects.AddMeshObject(t.Document.MeshFolder + "/pine.x")->Position =
                 Vec3Make(1, 2, 0);
             t.Document.Changed(TLayer::Objects);
         }},
        {"object moved", [&](EditHistory& t) { object(t, [](TMeshObject& o) { o.Position.X += 7.25f; }); }},
        {"object rolled", [&](EditHistory& t) { object(t, [](TMeshObject& o) { o.Rotation.Z += 0.5f; }); }},
        {"object deleted",
         [](EditHistory& t) {
             t.Document.Objects.Delete(5);
             t.Document.Changed(TLayer::Objects);
         }},
        {"light added",
         [](EditHistory& t) {
             TLight* added = t.Document.Lights.AddLight();
             *added = *t.Document.Lights.Light(0);
             // The copy of light 0 is shifted 20 units, so the added light is not identical to its
             // source.
             added->X += 20;
             t.Document.Changed(TLayer::Lights);
         }},
        {"light moved", [&](EditHistory& t) { light(t, [](TLight& l) { l.X += 4, l.Y -= 2; }); }},
        {"flare size", [&](EditHistory& t) { light(t, [](TLight& l) { l.FlareSize = 77; }); }},
        {"extents", [&](EditHistory& t) { light(t, [](TLight& l) { l.ExtentX = 30, l.ExtentY = 12; }); }},
        {"light colour", [&](EditHistory& t) { light(t, [](TLight& l) { l.Color = 0xFF102030; }); }},
        {"light texture",
         [&](EditHistory& t) {
             light(t, [&](TLight& l) {
                 // Light 3 takes light 0's light texture as its flare texture, by name and by
                 // texture.
                 l.FlareTextureName = t.Document.Lights.Light(0)->LightTextureName;
                 l.FlareTexture = t.Document.Lights.Light(0)->LightTexture;
             });
         }},
        {"light deleted",
         [](EditHistory& t) {
             t.Document.Lights.Delete(3);
             t.Document.Changed(TLayer::Lights);
         }},
        {"objects cleared",
         [](EditHistory& t) {
             TTrackContent content;
             // Only the Objects member is filled, so only that layer is handed to Replace, under
             // the step name "Clear".
             content.Objects = std::make_unique<TMeshObjectList>();
             t.Document.Replace(content, "Clear");
         }},
        {"control cleared",
         [](EditHistory& t) {
             TTrackContent content;
             content.Control = std::make_unique<TControlLayer>();
             t.Document.Replace(content, "Clear");
         }},
        {"terrain loaded",
         [](EditHistory& t) {
             TTrackContent content;
             std::string error;
             const std::string path =
                 t.Temp.Write("small/terrain.txt", "size:20|20|2|2\r\ntile:grass.tga|5|5\r\n");
             ASSERT_TRUE(t.Document.ReadTerrainFile(path, content, error)) << error;
             // Replace is called without a step name here, unlike the two clearing cases.
             t.Document.Replace(content);
         }},
    };
    // Each case starts from the opened state, because the previous case ended with an undo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        const std::string before = Saved();
        const size_t steps = Document.History.UndoCount();
        c.Edit(*this);
        const std::string edited = Saved();
        // ASSERT leaves the whole test when an edit changes nothing, since an undo check on such a
        // case would prove nothing.
        ASSERT_NE(edited, before) << "the edit changed nothing";
        EXPECT_EQ(Document.History.UndoCount(), steps + 1) << "one step";
        Document.Undo();
        EXPECT_EQ(Saved(), before);
        Document.Redo();
        EXPECT_EQ(Saved(), edited);
        // The final undo leaves the case's step on the redo side, and the next case's edit drops
        // it.
        Document.Undo();
        EXPECT_EQ(Saved(), before);
    }
    // Each case was undone back to the opened bytes, so the document ends up unmodified.
    EXPECT_FALSE(Document.Modified()) << "undone to the opened track";
}

TEST_F(EditHistory, TheUnsavedStateFollowsUndoToTheSavedStateAndANewEditDropsRedo) {
    Stroke(Left, 0, 0, 5);
    EXPECT_TRUE(Document.Modified());
    Document.Undo();
    EXPECT_FALSE(Document.Modified());
    Document.Redo();
    EXPECT_TRUE(Document.Modified());
    std::string error;
    // Saving moves the saved state to after the stroke, so from here on the earlier state counts
    // as modified.
    ASSERT_TRUE(Document.Save(Folder, error)) << error;
    EXPECT_FALSE(Document.Modified());
    Document.Undo();
    EXPECT_TRUE(Document.Modified()) << "before the saved state";
    Document.Redo();
    EXPECT_FALSE(Document.Modified()) << "back at the saved state";

    Document.Undo();
    ASSERT_TRUE(Document.CanRedo());
    // A new edit after an undo drops the redo side, and with it the saved state that was the
    // stroke.
    Document.Lights.Light(0)->X += 1;
    Document.Changed(TLayer::Lights);
    EXPECT_FALSE(Document.CanRedo());
    EXPECT_TRUE(Document.Modified());
    Document.Undo();
    // Undoing the light edit brings back the opened bytes, yet the document stays modified because
    // the saved state can no longer be reached.
    EXPECT_TRUE(Document.Modified()) << "the saved state was the stroke, now gone";
}

TEST_F(EditHistory, AStrokeIsOneStepHoldingOnlyTheVerticesItTouched) {
    const std::string before = Saved();
    // 200 moves of 0.5 units take the brush from x 30 to x 129.5.
    Stroke(TShiftState{TShift::Left, TShift::Ctrl}, 30, 50, 200);
    ASSERT_EQ(Document.History.Count(), 1u);
    const TEditStep& step = Document.History.UndoStep();
    // A stroke step keeps only the touched vertices in Stroke, not a copy of the layers.
    EXPECT_EQ(step.Layers, nullptr) << "no copy of the terrain";
    // A brush of radius 10 dragged 100 units covers at most 120 x 20 units of
    // vertices, at test2's spacing well under a tenth of the terrain's.
    size_t terrainVertices = 0;
    for (int i = 0; i < Document.Terrain().Tiles.Count(); ++i)
        terrainVertices += static_cast<size_t>(Document.Terrain().Tiles.Tile(i)->VertexCount());
    EXPECT_GT(step.Stroke.Count(), 0u);
    EXPECT_LT(step.Stroke.Count(), terrainVertices / 10);
    // Allows 16 bytes per recorded vertex plus 4096 bytes of overhead for the whole history.
    EXPECT_LT(Document.History.Bytes(), step.Stroke.Count() * 16 + 4096);
    Document.Undo();
    EXPECT_EQ(Saved(), before);
}

// A tile whose vertices cannot be locked refuses an undo whole: no other tile
// of the stroke changes, the step stays where it was, and the reason is told.
TEST_F(EditHistory, AnUndoThatCannotLockATileChangesNothing) {
    // Collects every reason the document reports for a refused edit.
    struct Refusals : TDocumentListener {
        std::vector<std::string> Reasons;
        void EditRefused(const std::string& reason) override { Reasons.push_back(reason); }
    } refusals;
    Document.AddListener(&refusals);
    const std::string before = Saved();
    Stroke(TShiftState{TShift::Left, TShift::Ctrl}, 30, 50, 200);
    const std::string edited = Saved();
    ASSERT_NE(edited, before);
    // The tile under the stroke's end, which it reached after another tile.
    const auto tileAt = [this](float x, float y) {
        for (int i = 0; i < Document.Terrain().Tiles.Count(); ++i) {
            const TTile& t = *Document.Terrain().Tiles.Tile(i);
            if (x >= t.OriginX && x < t.OriginX + t.SizeX && y >= t.OriginY && y < t.OriginY + t.SizeY)
                return i;
        }
        return -1;
    };
    // 129.5 is the last move's x (30 + 199 × 0.5), and 30 is the first move's.
    const int last = tileAt(129.5f, 50), first = tileAt(30, 50);
    ASSERT_GE(last, 0);
    ASSERT_NE(last, first) << "the stroke crosses two tiles";
    TTile& tile = *Document.Terrain().Tiles.Tile(last);
    // The real buffer is kept aside and the tile gets a new buffer made by the test, one vertex
    // long, on which the undo is expected to be refused.
    const gfx::VertexBufferPtr kept = tile.VertexBuffer;
    ASSERT_TRUE(gfx::Succeeded(GetDevice()->CreateVertexBuffer(EngineVertexSize, 0, EngineVertexFormat,
                                                               gfx::Pool::Managed, tile.VertexBuffer)));
    Document.Undo();
    // The real buffer is put back before Saved reads the tiles.
    tile.VertexBuffer = kept;
    EXPECT_EQ(Saved(), edited) << "no tile of the step changed";
    // The refused step stays on the undo side, and nothing moves to redo.
    EXPECT_TRUE(Document.CanUndo());
    EXPECT_FALSE(Document.CanRedo());
    ASSERT_EQ(refusals.Reasons.size(), 1u);
    // The reason has to name the tile that could not be locked, by its index.
    EXPECT_NE(refusals.Reasons[0].find("tile " + std::to_string(last)), std::string::npos)
        << refusals.Reasons[0];
    // With the real buffer back, the same step now undoes to the opened bytes.
    Document.Undo();
    EXPECT_EQ(Saved(), before);
    // Removed before refusals goes out of scope, while Document is a fixture member that lives
    // longer.
    Document.RemoveListener(&refusals);
}

TEST_F(EditHistory, TheOldestStepsGoPastTheMemoryLimit) {
    // 64 KiB, far below the default limit.
    Document.History.MemoryLimit = 64 * 1024;
    // 200 short strokes of 4 moves each, their x starting at 0, 20, ..., 380 in turn.
    for (int i = 0; i < 200; ++i) Stroke(Left, static_cast<float>(i % 20) * 20, 40, 4);
    EXPECT_LE(Document.History.Bytes(), Document.History.MemoryLimit);
    EXPECT_GT(Document.History.Count(), 1u);
    EXPECT_LT(Document.History.Count(), 200u);
    // Everything kept still undoes.
    while (Document.CanUndo()) Document.Undo();
    // The oldest steps were dropped, so undo cannot reach the opened state and the document stays
    // modified.
    EXPECT_TRUE(Document.Modified()) << "the opened state was dropped";
    // 256 << 20 is 256 MiB.
    EXPECT_EQ(TEditHistory::DefaultMemoryLimit, size_t{256} << 20);
}

} // namespace
