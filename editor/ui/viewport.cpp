/*
 * Draws the editor's 3D view of the track and turns mouse and key input on it into camera moves
 * and tool events. The device opens on the widget's own OpenGL context in initializeGL and closes
 * in CloseDevice, before that context goes. RenderFrame draws at once and lets the next paint only
 * show the result. RequestFrame merges many requests into one queued RenderFrame. paintGL draws
 * when no frame is waiting. Each mouse event becomes a ground point and goes to the tool of the
 * editor state's mode.
 */
#include "editor/ui/viewport.h"

#include "editor/core/editorstate.h"
#include "editor/core/edittools.h"
#include "editor/core/groundmap.h"
#include "editor/core/selectionmarks.h"
#include "editor/core/statusline.h"
#include "editor/core/ucontrolgui.h"
#include "editor/ui/qtinput.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_video.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTimer>
#include <QWheelEvent>

// Camera refers to the editor state's camera, so moves made here and by the state act on the same
// object. The timer starts after FormCreate, and the listeners are added last.
TForm2::TForm2(TEditorContext& context) : Camera(context.State->Camera), Context(context) {
    setWindowTitle(QStringLiteral("Form2"));
    move(185, 131);
    resize(808 - FrameWidth, 627 - FrameHeight);
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    FormCreate();
    Timer1->start();
    Context.Document->AddListener(this);
    Context.State->AddListener(this);
}

TForm2::~TForm2() {
    Context.State->RemoveListener(this);
    Context.Document->RemoveListener(this);
    CloseDevice();
    // The context goes with the base class; this part is gone by then.
    if (context()) disconnect(context(), nullptr, this, nullptr);
}

void TForm2::FormCreate() {
    // The device wrapper is made now, before any OpenGL context of ours is
    // current; the device itself opens on the widget's context (initializeGL).
    D3D8Instance();
    Camera.Eye = Vec3Make(100, 100, 60);
    Camera.Fov = 1.0471976f;
    Camera.SetProjection();
    LightList.Ambient = 0xDDDDDD;

    // Only the type and position are set here; DrawFrame sets the other values again on every
    // frame, and FormMouseMove moves it.
    CursorLight.Type = gfx::LightType::Point;
    CursorLight.Position = {0, 0, 0};
}

void TForm2::initializeGL() {
    // A direct connection runs CloseDevice inside the signal, while the context still exists, so
    // the device frees its OpenGL objects before the context is destroyed.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &TForm2::CloseDevice, Qt::DirectConnection);
    try {
        TD3D8& d3d = D3D8Instance();
        // A plain depth buffer: the flares, which must lock it, never draw here.
        d3d.DepthBufferFormat = gfx::Format::D16;
        // The device draws into the widget's own framebuffer object, which for a QOpenGLWidget
        // need not be 0. Its size is in device pixels and is read at each call, so it follows
        // resizes: a 400 x 300 widget at ratio 2 gives 800 x 600.
        gfx::ExternalSurface host;
        host.TargetFramebuffer = [this] { return static_cast<uint32_t>(defaultFramebufferObject()); };
        host.TargetSize = [this](int& w, int& h) {
            const qreal ratio = devicePixelRatioF();
            w = static_cast<int>(width() * ratio);
            h = static_cast<int>(height() * ratio);
        };
        gfx::DevicePtr device;
        d3d.OpenOnHost(host, BackBufferWidth, BackBufferHeight, true, device);
        Camera.SetProjection();
        LightList.InitTargets(*device);
        DeviceError.clear();
        // Queued, so DeviceReady reaches its receivers only after initializeGL has returned.
        QMetaObject::invokeMethod(this, &TForm2::DeviceReady, Qt::QueuedConnection);
    } catch (const ED3D8Error& e) {
        // On failure the message is kept in DeviceError and the signal is queued the same way;
        // DeviceOpen stays false, so drawing and UseDevice do nothing.
        DeviceError = QString::fromStdString(e.Message);
        QMetaObject::invokeMethod(
            this, [this] { emit DeviceFailed(DeviceError); }, Qt::QueuedConnection);
    }
}

void TForm2::CloseDevice() {
    // Returns at once when there is no device, so a second call, from the signal and then the
    // destructor, does nothing.
    if (!DeviceOpen()) return;
    // The device frees its OpenGL objects as it goes, which needs our context.
    makeCurrent();
    D3D8Instance().Close();
}

bool TForm2::DeviceOpen() const {
    // D3D8InstanceExists is asked first, so this check never makes a new wrapper.
    return isValid() && D3D8InstanceExists() && D3D8Instance().Device != nullptr;
}

bool TForm2::UseDevice() {
    if (!DeviceOpen()) return false;
    if (QOpenGLContext::currentContext() != context()) makeCurrent();
    return true;
}

void TForm2::resizeGL(int, int) {
    // A resize gives the widget a new framebuffer, which loses a frame drawn before it; the next
    // paint must draw again.
    FrameAwaitingPaint = false;
}

void TForm2::paintGL() {
    // The paint asked for by RenderFrame only shows the frame already in the framebuffer; any
    // other paint draws one.
    if (FrameAwaitingPaint) {
        FrameAwaitingPaint = false;
        return;
    }
    if (DeviceOpen()) DrawFrame();
}

void TForm2::RenderFrame() {
    if (!UseDevice()) return;
    DrawFrame();
    FrameAwaitingPaint = true;
    update();
}

void TForm2::DocumentChanged(const TDocumentChange&) {
    RequestFrame();
}

void TForm2::SelectionChanged() {
    RequestFrame();
}

void TForm2::ViewChanged() {
    RenderFrame();
}

void TForm2::RequestFrame() {
    // While a frame is queued, further requests stop here: five mouse moves handled in one pass of
    // the event loop draw one frame. The flag is cleared before drawing, so a request made during
    // the draw queues the next frame.
    if (FrameRequested) return;
    FrameRequested = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FrameRequested = false;
            RenderFrame();
        },
        Qt::QueuedConnection);
}

void TForm2::DrawFrame() {
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    // The look-at point is straight below the eye on z = 0, so the view always looks down: an eye
    // at (100, 100, 60) looks at (100, 100, 0).
    Camera.LookAt = Vec3Make(Camera.Eye.X, Camera.Eye.Y, 0);
    Camera.SetView();
    device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();

    // The terrain shows its own colours. Lighting is off here on every frame,
    // the first one included (the light passes leave it off for the next).
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    Context.Document->Terrain().Render();

    // The cursor light is a white point light at its current position. Its attenuation is constant
    // 1 with no distance terms, so its strength does not fall off within its range of 1000.
    CursorLight.Type = gfx::LightType::Point;
    CursorLight.Diffuse = CursorLight.Specular = CursorLight.Ambient = {1, 1, 1, 1};
    CursorLight.Direction = {1, 0, -1};
    CursorLight.Range = 1000;
    CursorLight.Falloff = 0;
    CursorLight.Attenuation0 = 1;
    CursorLight.Attenuation1 = CursorLight.Attenuation2 = 0;
    CursorLight.Theta = CursorLight.Phi = 0;
    device->LightEnable(0, true);
    device->SetRenderState(gfx::RenderState::Lighting, 1);
    device->SetLight(0, CursorLight);

    MeshObjects.RenderAll();
    LightList.RenderLightMap(*device);
    Camera.SetProjection();
    Camera.SetView();
    LightList.RenderFlares(*device);
    ControlLayer.Render(*device);
    // Heights as contour lines, the brush's reach in "terrain" mode, the race
    // in "race" mode, and the current object, light and vertex, over everything.
    if (Context.State->ShowHeights)
        DrawMarks(*device, ContourLines(*device, Context.Document->Terrain(), ContourInterval));
    // The brush circle is drawn only in terrain mode and only while the mouse is over the view. It
    // sits around the last ground point stored by FormMouseMove.
    if (Context.State->Mode() == TEditMode::Terrain && MouseInside)
        DrawMarks(*device, BrushCircle(*device, Context.Document->Terrain(), MouseGround,
                                       Context.Tools->Terrain.Brush.BrushRadius));
    if (Context.State->Mode() == TEditMode::Race) DrawMarks(*device, RaceMarks(*device, *Context.Document));
    DrawSelectionMarks(*device, *Context.Document);

    device->EndScene();
    device->Present();
    ++FrameCount;
}

TVector3D TForm2::ScreenToGround(int x, int y, const TVector3D& eye) const {
    // Uses the widget's client size, not the 800 x 600 back buffer, because the picture is
    // stretched to the client area.
    return ::ScreenToGround(x, y, width(), height(), Camera.Fov, Camera.Aspect, eye);
}

void TForm2::BringIntoView(const TVector3D& point) {
    Context.State->BringIntoView(point);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(VirtualKeyOf(event->key()));
}

void TForm2::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    FormMouseDown(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TForm2::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    FormMouseMove(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    ShowGroundPoint(p.x(), p.y());
}

void TForm2::ShowGroundPoint(int x, int y) {
    // After the move's edit, so a brush stroke shows the height it made.
    const TVector3D g = ScreenToGround(x, y, Camera.Eye);
    // The terrain is passed only when its context could be made current; otherwise GroundPointText
    // gets nullptr.
    const TTerrain* terrain = UseDevice() ? &Context.Document->Terrain() : nullptr;
    Context.State->SetGroundPoint(GroundPointText(g, terrain));
}

void TForm2::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    FormMouseUp(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TForm2::leaveEvent(QEvent* event) {
    QOpenGLWidget::leaveEvent(event);
    // With MouseInside false the brush circle is left out of the frame requested here.
    MouseInside = false;
    RequestFrame();
}

void TForm2::wheelEvent(QWheelEvent* event) {
    FormMouseWheel(event->angleDelta().y());
}

void TForm2::FormKeyDown(int virtualKey) {
    Camera.Eye = CameraAfterKey(Camera.Eye, virtualKey);
    RenderFrame();
}

void TForm2::FormMouseWheel(int delta) {
    Camera.Eye = CameraAfterWheel(Camera.Eye, delta);
    RenderFrame();
}

void TForm2::Timer1Timer() {
    RenderFrame();
}

TEditTool* TForm2::ModeTool() const {
    return Context.State->CurrentTool();
}

TToolEvent TForm2::ToolEvent(TShiftState shift, int x, int y, const TVector3D& g) const {
    // The press fields are those stored by the last FormMouseDown, so a drag's Move and Release
    // events carry the pixel and ground point where it began.
    return {shift, g, {x, y}, PressGroundPoint, {PressMousePos.x(), PressMousePos.y()}};
}

void TForm2::FormMouseDown(TShiftState shift, int x, int y) {
    // The result is not checked: the tool gets the press even with the device closed. When the
    // device is open, its context is current for any resource the tool changes.
    UseDevice();
    const TVector3D g = ScreenToGround(x, y, Camera.Eye);
    Context.Tools->Press(ModeTool(), ToolEvent(shift, x, y, g));
    PressMousePos = QPoint(x, y);
    PressGroundPoint = g;
    PressCameraPos = Camera.Eye;
}

void TForm2::FormMouseMove(TShiftState shift, int x, int y) {
    // With the right button held, the camera pans from where it was at the press by the mouse's
    // offset from the press pixel. The tool gets no Move and the cursor light stays where it was.
    if (shift.Contains(TShift::Right)) {
        Camera.Eye = PanCamera(PressCameraPos, Camera.Eye.Z, PressMousePos.x(), PressMousePos.y(), x, y,
                               width(), height(), Camera.Fov, Camera.Aspect);
        RequestFrame();
        return;
    }
    UseDevice();
    const TVector3D g = ScreenToGround(x, y, Camera.Eye);
    // The cursor light follows the mouse, CursorLightHeight above the ground point.
    CursorLight.Position = {g.X, g.Y, CursorLightHeight};
    MouseGround = g;
    MouseInside = true;
    Context.Tools->Move(ModeTool(), ToolEvent(shift, x, y, g));
    RequestFrame();
}

void TForm2::FormMouseUp(TShiftState shift, int x, int y) {
    UseDevice();
    const TVector3D g = ScreenToGround(x, y, Camera.Eye);
    Context.Tools->Release(ModeTool(), ToolEvent(shift, x, y, g));
}
