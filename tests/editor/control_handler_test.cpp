// The mouse logic of "Control" mode on a control layer of its own, without
// windows: drawing, joining and splitting lines, dragging and deleting vertices.
#include "editor/core/ucontrolgui.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TVector3D G(float x, float y) {
    return Vec3Make(x, y, 0);
}

const TShiftState CtrlLeft{TShift::Ctrl, TShift::Left};
const TShiftState Left{TShift::Left};

class ControlHandler : public ::testing::Test {
protected:
    int VertexCount() const { return Layer.Vertices->Count(); }
    int LineCount() const { return Layer.Lines->Count(); }
    TVertex* V(int i) const { return Layer.Vertices->Vertex(i); }
    TLine* L(int i) const { return Layer.Lines->Line(i); }
    // A Ctrl press at from, one move to, release at to.
    void DrawLine(TVector3D from, TVector3D to) {
        Handler.MouseDown(CtrlLeft, from);
        Handler.MouseMove(to);
        Handler.MouseUp(to);
    }

    TControlLayer Layer;
    TControlGUIHandler Handler{Layer};
};

TEST_F(ControlHandler, CtrlPressOnEmptyGroundKeepsTheLineOnlyWhenReleasedFiveOrMoreAway) {
    struct Case {
        float ReleaseX;
        int Vertices, Lines;
    };
    const Case cases[] = {{5.0f, 2, 1}, {4.99f, 1, 0}, {30.0f, 2, 1}, {0.0f, 1, 0}};
    for (const Case& c : cases) {
        Layer.Clear();
        DrawLine(G(0, 0), G(c.ReleaseX, 0));
        EXPECT_EQ(VertexCount(), c.Vertices) << c.ReleaseX;
        EXPECT_EQ(LineCount(), c.Lines) << c.ReleaseX;
        EXPECT_FALSE(Handler.DrawingLine);
        if (c.Lines == 1) {
            EXPECT_EQ(L(0)->V1, V(0));
            EXPECT_EQ(L(0)->V2, V(1));
            EXPECT_FLOAT_EQ(V(1)->Position.X, c.ReleaseX);
        }
    }
}

TEST_F(ControlHandler, TheLineInProgressOnlyReachesAVertexNearTheMouse) {
    Layer.Vertices->AddVertex(20, 0);
    Handler.MouseDown(CtrlLeft, G(0, 0));
    ASSERT_TRUE(Handler.DrawingLine);
    ASSERT_EQ(LineCount(), 1);
    EXPECT_EQ(L(0)->V2, L(0)->V1); // zero length at first

    Handler.MouseMove(G(14, 0)); // 6 from the vertex at (20, 0)
    EXPECT_EQ(L(0)->V2, V(0));
    Handler.MouseMove(G(11, 0)); // 9 away: no longer snapped
    EXPECT_EQ(L(0)->V2, L(0)->V1);
}

TEST_F(ControlHandler, CtrlPressOnAVertexReleasedOverAnotherJoinsThem) {
    TVertex* a = Layer.Vertices->AddVertex(0, 0);
    TVertex* b = Layer.Vertices->AddVertex(40, 0);
    Handler.MouseDown(CtrlLeft, G(1, 1));
    Handler.MouseMove(G(35, 3)); // within 8 of b
    Handler.MouseUp(G(35, 3));
    EXPECT_EQ(VertexCount(), 2);
    ASSERT_EQ(LineCount(), 1);
    EXPECT_EQ(L(0)->V1, a);
    EXPECT_EQ(L(0)->V2, b);
    // Derived data is fresh after the release: (40, 0) turned by +90 degrees.
    EXPECT_NEAR(L(0)->Normal.X, 0, 1e-6);
    EXPECT_NEAR(L(0)->Normal.Y, 1, 1e-6);
}

TEST_F(ControlHandler, CtrlPressOnALineSplitsItAndStartsFromTheSplitVertex) {
    TVertex* a = Layer.Vertices->AddVertex(0, 0);
    TVertex* b = Layer.Vertices->AddVertex(20, 0);
    TLine* ab = Layer.Lines->AddLine(a, b);

    DrawLine(G(10, 0.5f), G(10, 20));
    ASSERT_EQ(VertexCount(), 4); // a, b, the split vertex, the new end
    ASSERT_EQ(LineCount(), 3);   // two halves and the new line
    TVertex* split = V(2);
    EXPECT_FLOAT_EQ(split->Position.X, 10);
    EXPECT_FLOAT_EQ(split->Position.Y, 0.5f);
    // The halves keep the direction of the old line.
    EXPECT_EQ(ab->V1, a);
    EXPECT_EQ(ab->V2, split);
    EXPECT_EQ(L(1)->V1, split);
    EXPECT_EQ(L(1)->V2, b);
    EXPECT_EQ(L(2)->V1, split);
    EXPECT_EQ(L(2)->V2, V(3));
}

TEST_F(ControlHandler, APressNearAVertexAndALineUsesTheVertexAndTheEarlierOfTwoVerticesWins) {
    TVertex* a = Layer.Vertices->AddVertex(0, 0);
    TVertex* b = Layer.Vertices->AddVertex(1, 0);
    Layer.Vertices->AddVertex(30, 0);
    Layer.Lines->AddLine(a, Layer.Vertices->Vertex(2));

    Handler.MouseDown(CtrlLeft, G(0.8f, 0.5f)); // within 2 of a, b and the line
    EXPECT_EQ(VertexCount(), 3) << "no split, no new vertex";
    EXPECT_EQ(Layer.Lines->LastLine()->V1, a);
    Handler.MouseUp(G(0.8f, 0.5f));
    EXPECT_EQ(LineCount(), 1) << "the zero-length line was dropped";

    Handler.MouseDown(Left, G(0.9f, 0));
    EXPECT_EQ(Handler.SelectedVertex, 0) << "a, first in the list, though b is nearer";
    (void)b;
}

TEST_F(ControlHandler, LeftPressSelectsAndDragsOrDeselectsAndRightPressKeepsTheSelection) {
    Layer.Vertices->AddVertex(0, 0);
    TVertex* b = Layer.Vertices->AddVertex(10, 0);
    TLine* line = Layer.Lines->AddLine(Layer.Vertices->Vertex(0), b);
    Layer.Lines->UpdateNormals();

    Handler.MouseDown(Left, G(10.5f, 0.5f));
    EXPECT_EQ(Handler.SelectedVertex, 1);
    EXPECT_TRUE(Handler.Dragging);
    Handler.MouseMove(G(0, 10));
    EXPECT_FLOAT_EQ(b->Position.X, 0);
    EXPECT_FLOAT_EQ(b->Position.Y, 10);
    Handler.MouseUp(G(0, 10));
    EXPECT_FALSE(Handler.Dragging);
    // The dragged line now points along +y; its normal follows at the release.
    EXPECT_NEAR(line->Normal.X, -1, 1e-6);
    EXPECT_NEAR(line->Normal.Y, 0, 1e-6);

    Handler.MouseDown(TShiftState{TShift::Right}, G(50, 50));
    EXPECT_EQ(Handler.SelectedVertex, 1);
    EXPECT_FALSE(Handler.Dragging);

    Handler.MouseDown(Left, G(50, 50));
    EXPECT_EQ(Handler.SelectedVertex, -1);
    EXPECT_FALSE(Handler.Dragging);
    Handler.MouseMove(G(60, 60));
    EXPECT_FLOAT_EQ(b->Position.X, 0);
    EXPECT_FLOAT_EQ(b->Position.Y, 10);
}

TEST_F(ControlHandler, DeletingTheSelectedVertexTakesItsLinesAndKeepsTheIndex) {
    TVertex* a = Layer.Vertices->AddVertex(0, 0);
    TVertex* b = Layer.Vertices->AddVertex(10, 0);
    TVertex* c = Layer.Vertices->AddVertex(20, 0);
    Layer.Lines->AddLine(a, b);
    Layer.Lines->AddLine(b, c);
    TLine* ca = Layer.Lines->AddLine(c, a);

    Handler.DeleteSelectedVertex(); // nothing selected
    EXPECT_EQ(VertexCount(), 3);
    EXPECT_EQ(LineCount(), 3);

    Handler.SelectedVertex = 1;
    Handler.DeleteSelectedVertex();
    EXPECT_EQ(VertexCount(), 2);
    ASSERT_EQ(LineCount(), 1);
    EXPECT_EQ(L(0), ca);
    EXPECT_EQ(Handler.SelectedVertex, 1);

    Handler.DeleteSelectedVertex(); // c moved into index 1
    EXPECT_EQ(VertexCount(), 1);
    EXPECT_EQ(V(0), a);
    EXPECT_EQ(LineCount(), 0);
    Handler.DeleteSelectedVertex(); // index past the end selects nothing
    EXPECT_EQ(VertexCount(), 1);
}

TEST_F(ControlHandler, ASecondCtrlPressWhileDrawingEndsTheFirstLineFirst) {
    Handler.MouseDown(CtrlLeft, G(0, 0));
    Handler.MouseMove(G(2, 0));
    // Another button goes down far from the start: the first line ends there.
    Handler.MouseDown(TShiftState{TShift::Ctrl, TShift::Left, TShift::Right}, G(20, 0));
    Handler.MouseUp(G(40, 0));
    EXPECT_FALSE(Handler.DrawingLine);
    ASSERT_EQ(LineCount(), 2);
    for (int i = 0; i < LineCount(); ++i) EXPECT_NE(L(i)->V1, L(i)->V2) << "line " << i << " has zero length";
}

} // namespace
