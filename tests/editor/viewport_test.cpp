// The editor's windows as the program opens them, and the viewport: the
// device on its OpenGL context, picking, panning, keys, the wheel and frames.
#include "tests/editor/editor_fixture.h"

#include "editor/core/groundmap.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_video.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace {

using editor_test::ColorNear;
using editor_test::EditorWindows;

// Converts degrees to radians, for the field of view that ScrollBar1 holds in the picking test.
constexpr float Degrees = 3.14159265358979f / 180;

// All the state used below (Form1, Viewport, GroundAt, Move, Press, Dialogs and the rest) comes
// from EditorWindows.
class ViewportWindow : public EditorWindows {};

TEST_F(ViewportWindow, SixWindowsOpenAtTheirPlacesWithTheirCaptions) {
    struct Case {
        QWidget* Window;
        const char* Caption;
        int Left, Top, Width, Height;
    };
    // The tool panel's controls keep their 807 by 100 window's client area,
    // with the menu bar above them.
    EXPECT_EQ(Form1->Panel->size(), QSize(807 - FrameWidth, 100 - FrameHeight));
    EXPECT_EQ(Form1->Panel->pos().y(), Form1->menuBar()->height());
    // Each case gives the outer window's left, top, width and height; the widget inside must
    // measure that size less FrameWidth and FrameHeight.
    const Case cases[] = {{Form1->Panel, "Form1", 187, 5, 807, 100}, {Viewport, "Form2", 185, 131, 808, 627},
                          {Form4, "Form4", 10, 4, 154, 292},         {Form5, "Form5", 0, 468, 167, 242},
                          {Form6, "Form6", 996, 5, 168, 396},        {Form7, "Terrain", 995, 401, 168, 329}};
    for (const Case& c : cases) {
        // window() climbs to the top-level window, because a case's widget can be a child (Form1's
        // Panel) whose position and caption belong to the window around it.
        QWidget* window = c.Window->window();
        EXPECT_TRUE(window->isVisible()) << c.Caption;
        EXPECT_EQ(window->windowTitle().toStdString(), c.Caption);
        EXPECT_EQ(window->pos(), QPoint(c.Left, c.Top)) << c.Caption;
        EXPECT_EQ(c.Window->size(), QSize(c.Width - FrameWidth, c.Height - FrameHeight)) << c.Caption;
    }
    // The viewport's 800 by 600 matches the back buffer width checked in the device test.
    EXPECT_EQ(Viewport->size(), QSize(800, 600));
    EXPECT_EQ(Form1->Mode(), TEditMode::None);
}

TEST_F(ViewportWindow, TheDeviceDrawsOnTheViewportWithAPlainDepthBufferSoFlaresNeverShow) {
    const gfx::DevicePtr device = GetDevice();
    ASSERT_NE(device, nullptr);
    gfx::SurfacePtr depth;
    ASSERT_TRUE(gfx::Succeeded(device->GetDepthStencilSurface(depth)));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->GetDesc().Format, gfx::Format::D16);
    EXPECT_EQ(D3D8Instance().PresentParams.BackBufferWidth, 800u);

    // A light with a flare in the middle of the view: its flare never gains visibility.
    TLight* light = LightList.AddLight();
    light->X = Viewport->Camera.Eye.X;
    light->Y = Viewport->Camera.Eye.Y;
    light->Z = 2;
    light->FlareSize = 50;
    light->Color = 0xFFFFFFFF;
    // Several frames give a visibility that is updated per frame room to rise; it must still be 0.
    for (int i = 0; i < 3; ++i) Viewport->RenderFrame();
    EXPECT_EQ(light->Visibility, 0);
}

TEST_F(ViewportWindow, TheCentrePixelMapsToTheCameraPointAndTheEdgeHalfTheGroundWidthAway) {
    // Wide, middle and narrow views, each at two heights: the centre pixel must lie under the eye
    // whatever the camera.
    for (int fov : {60, 90, 25}) {
        Form1->ScrollBar1->setValue(fov);
        for (float height : {60.0f, 7.5f}) {
            Viewport->Camera.Eye.Z = height;
            const TVector3D centre = GroundAt(QPoint(400, 300));
            EXPECT_FLOAT_EQ(centre.X, Viewport->Camera.Eye.X) << fov << " " << height;
            EXPECT_FLOAT_EQ(centre.Y, Viewport->Camera.Eye.Y) << fov << " " << height;
            // Half the ground width is tan(fov/2) times the height, times the 800/600 aspect; for
            // 60 degrees at height 60: 0.57735 * 60 * 4/3 = 46.19.
            const float expected = std::tan(fov * Degrees / 2) * height * 4 / 3;
            EXPECT_NEAR(GroundAt(QPoint(800, 300)).X - Viewport->Camera.Eye.X, expected, 1e-3f);
        }
    }
    // After a resize picking follows the stretched picture.
    Form1->ScrollBar1->setValue(60);
    Viewport->Camera.Eye.Z = 60;
    Viewport->resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Viewport->size() == QSize(400, 300); }));
    // At 400 by 300 the right edge is x 400 and the aspect is still 4/3, so the edge lies the same
    // 46.19 from the eye as at 800 wide.
    EXPECT_NEAR(GroundAt(QPoint(400, 150)).X - Viewport->Camera.Eye.X, 46.19f, 0.01f);
    EXPECT_FLOAT_EQ(GroundAt(QPoint(200, 150)).Y, Viewport->Camera.Eye.Y);
}

TEST_F(ViewportWindow, WithNoModeMovesOnlyMoveTheCursorLight) {
    // A vertex under the centre gives the Ctrl drag below something to grab, if any mode were
    // active.
    ControlLayer.Vertices->AddVertex(Viewport->Camera.Eye.X, Viewport->Camera.Eye.Y);
    const TVector3D g = GroundAt(QPoint(600, 100));
    // With no mode, a left-button move only places the cursor light on the ground point under the
    // mouse, 10 units up.
    Move(QPoint(600, 100), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Viewport->CursorLight.Position.x, g.X);
    EXPECT_FLOAT_EQ(Viewport->CursorLight.Position.y, g.Y);
    EXPECT_FLOAT_EQ(Viewport->CursorLight.Position.z, 10);
    // A Ctrl drag starting on the vertex neither moves it nor adds a line.
    Drag(QPoint(400, 300), QPoint(500, 300), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(ControlLayer.Vertices->Count(), 1);
    EXPECT_EQ(ControlLayer.Lines->Count(), 0);
}

TEST_F(ViewportWindow, ARightDragPansSoThePressedPointStaysUnderTheMouseAndNoModeSeesIt) {
    // In light mode a left drag on a picked light would move it, so the light's unchanged position
    // shows the pan reached no mode.
    Form1->RadioButton3->click(); // lights
    TLight* light = LightList.AddLight();
    const TVector3D start = GroundAt(QPoint(300, 200));
    light->X = start.X;
    light->Y = start.Y;

    // Placing the cursor light first lets the test see that panning leaves it where it was.
    Move(QPoint(310, 210), Qt::NoButton);
    const gfx::Vector3 cursor = Viewport->CursorLight.Position;
    Press(QPoint(300, 200), Qt::LeftButton); // picks the light
    ASSERT_EQ(Form6->CurrentLight(), light);
    // The right press records the ground point under the mouse, the point panning keeps under it.
    Press(QPoint(300, 200), Qt::RightButton);
    const TVector3D pressed = Viewport->PressGroundPoint;
    // After each move with both buttons the ground point under the mouse must still be the pressed
    // one, so the camera moved and not the light.
    for (QPoint p : {QPoint(350, 260), QPoint(520, 90)}) {
        Move(p, Qt::LeftButton | Qt::RightButton);
        const TVector3D now = GroundAt(p);
        EXPECT_NEAR(now.X, pressed.X, 1e-3f);
        EXPECT_NEAR(now.Y, pressed.Y, 1e-3f);
    }
    Release(QPoint(520, 90), Qt::RightButton);
    EXPECT_FLOAT_EQ(light->X, start.X) << "the light mode saw no move";
    EXPECT_FLOAT_EQ(light->Y, start.Y);
    EXPECT_EQ(Viewport->CursorLight.Position.x, cursor.x) << "the cursor light stayed";
    EXPECT_EQ(Viewport->CursorLight.Position.y, cursor.y);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, 60);
}

TEST_F(ViewportWindow, WheelAndKeysMoveTheCameraAndEveryOneDrawsAFrame) {
    // With the timer stopped, only the steps draw, so FrameCount rises by exactly one per step.
    StopTimer();
    struct Step {
        std::function<void()> Do;
        float X, Y, Z;
    };
    // From (100, 100, 60): each 120 of wheel delta changes the height by 6 (66, then 54 after
    // -240), PageUp and PageDown by 10, and each arrow moves x or y by 10, Up toward smaller y.
    const std::vector<Step> steps = {
        {[this] { Wheel(120); }, 100, 100, 66},          {[this] { Wheel(-240); }, 100, 100, 54},
        {[this] { Key(Qt::Key_PageUp); }, 100, 100, 44}, {[this] { Key(Qt::Key_PageDown); }, 100, 100, 54},
        {[this] { Key(Qt::Key_Left); }, 90, 100, 54},    {[this] { Key(Qt::Key_Up); }, 90, 90, 54},
        {[this] { Key(Qt::Key_Right); }, 100, 90, 54},   {[this] { Key(Qt::Key_Down); }, 100, 100, 54},
        {[this] { Key(Qt::Key_Home); }, 100, 100, 54},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const uint64_t frames = Viewport->FrameCount;
        steps[i].Do();
        EXPECT_EQ(Viewport->FrameCount, frames + 1) << "step " << i;
        const TVector3D eye = Viewport->Camera.Eye;
        EXPECT_FLOAT_EQ(eye.X, steps[i].X) << "step " << i;
        EXPECT_FLOAT_EQ(eye.Y, steps[i].Y) << "step " << i;
        EXPECT_FLOAT_EQ(eye.Z, steps[i].Z) << "step " << i;
    }
    // Ten PageUps from 54 would take the eye 46 below the ground; the height must stop at
    // MinCameraHeight.
    for (int i = 0; i < 10; ++i) Key(Qt::Key_PageUp);
    EXPECT_FLOAT_EQ(Viewport->Camera.Eye.Z, MinCameraHeight) << "the camera stays above the ground";
    // Even at the lowest height a pick near the corner gives finite ground coordinates.
    const TVector3D g = GroundAt(QPoint(700, 500));
    EXPECT_TRUE(std::isfinite(g.X) && std::isfinite(g.Y));
}

TEST_F(ViewportWindow, PressAndReleaseWithoutMovingOnlyChangeThePressState) {
    // With the timer stopped, an unchanged FrameCount shows the press and release drew nothing.
    StopTimer();
    const TVector3D eye = Viewport->Camera.Eye;
    const uint64_t frames = Viewport->FrameCount;
    Press(QPoint(123, 456), Qt::RightButton);
    Release(QPoint(123, 456), Qt::RightButton);
    EXPECT_EQ(Viewport->FrameCount, frames);
    EXPECT_EQ(Viewport->Camera.Eye.X, eye.X);
    EXPECT_EQ(Viewport->Camera.Eye.Y, eye.Y);
    // The press records the mouse position, the ground point under it and the camera position.
    EXPECT_EQ(Viewport->PressMousePos, QPoint(123, 456));
    const TVector3D g = GroundAt(QPoint(123, 456));
    EXPECT_FLOAT_EQ(Viewport->PressGroundPoint.X, g.X);
    EXPECT_FLOAT_EQ(Viewport->PressGroundPoint.Y, g.Y);
    EXPECT_FLOAT_EQ(Viewport->PressCameraPos.Z, 60);
}

TEST_F(ViewportWindow, TheTimerDrawsAFrameEveryTenthOfASecond) {
    const uint64_t frames = Viewport->FrameCount;
    QTest::qWait(550);
    // The 550 ms wait covers about five periods of 100 ms, but only three frames are required.
    EXPECT_GE(Viewport->FrameCount, frames + 3);
}

TEST_F(ViewportWindow, ControlVerticesShowWhiteOverTheDarkGround) {
    // In this mode a Ctrl-click adds a control vertex at the clicked ground point.
    Form1->RadioButton1->click();
    Press(QPoint(200, 150), Qt::LeftButton, Qt::ControlModifier);
    Release(QPoint(200, 150), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(ControlLayer.Vertices->Count(), 1);
    const QImage picture = Picture();
    ASSERT_EQ(picture.size(), QSize(800, 600));
    // The vertex's pixel must be white and a far pixel black, within 8 per channel.
    EXPECT_TRUE(ColorNear(picture.pixel(200, 150), 0xFFFFFF, 8));
    EXPECT_TRUE(ColorNear(picture.pixel(600, 450), 0x000000, 8));
}

TEST_F(ViewportWindow, ClosingTheToolPanelEndsTheProgramAndOtherWindowsOnlyHide) {
    // Closing these windows only hides them; the device stays open for the next show.
    Form5->close();
    Viewport->close();
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_FALSE(Viewport->isVisible());
    EXPECT_TRUE(Viewport->DeviceOpen());
    EXPECT_EQ(CloseToolPanel(), 0);
}

// A failure escaping an event handler shows in the error box; the program goes on.
TEST_F(ViewportWindow, AFailureInAHandlerShowsItsMessage) {
    class Failing : public QObject {
    public:
        // Every event sent to this object throws.
        bool event(QEvent*) override { throw std::runtime_error("disk on fire"); }
    };
    Failing failing;
    // Queues the OK answer for the error box that the caught failure opens.
    Dialogs->ClickOk();
    QEvent event(QEvent::User);
    // sendEvent returns false rather than letting the exception escape, and the box's text is the
    // exception's message.
    EXPECT_FALSE(QApplication::sendEvent(&failing, &event));
    ASSERT_EQ(Dialogs->Texts.size(), 1u);
    EXPECT_EQ(Dialogs->Texts[0], "disk on fire");
    EXPECT_TRUE(Viewport->DeviceOpen());
}

} // namespace
