// viewport: TForm2 ("Form2"), the editor's 3D view of the track. It owns the
// graphics device (on its own OpenGL context, see TD3D8::OpenOnHost) and the
// cursor light, draws the document's track with the editor state's camera on
// every paint, key, wheel turn and mouse move and every 100 ms, turns mouse
// positions into ground points and hands each mouse event to the tool of the
// editor state's mode (editorstate.h, edittools.h). Over the track it marks
// the current object, light and vertex (selectionmarks.h); the ground point
// under the mouse goes to the editor state, whose status line shows it.
//
// The camera looks straight down onto the ground plane z = 0; world +x runs
// right and +y down the picture (groundmap.h). The back buffer is 800 x 600;
// the picture is stretched to the client area, and picking reads the client
// size at each event. Pixels are client coordinates. Engine calls that create,
// change or free device resources (textures, meshes, terrain buffers) must run
// with the device's context current: UseDevice makes it so.
#pragma once

#include "editor/core/editorstate.h"
#include "editor/core/shiftstate.h"
#include "editor/core/trackdocument.h"
#include "editor/ui/editorcontext.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_view.h"
#include "platform/gfx/types.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

class QTimer;
class TEditTool;
struct TToolEvent;

class TForm2 : public QOpenGLWidget, private TDocumentListener, private TEditorStateListener {
    Q_OBJECT
public:
    static constexpr int BackBufferWidth = 800;
    static constexpr int BackBufferHeight = 600;
    static constexpr float CursorLightHeight = 10.0f;

    explicit TForm2(TEditorContext& context);
    ~TForm2() override;

    // Draws and presents one frame; nothing while the device is not open.
    void RenderFrame();
    // Draws a frame once the events waiting now are handled: many mouse moves
    // in one pass of the event loop make one frame.
    void RequestFrame();
    // The ground point under client pixel (x, y) for a camera at eye.
    TVector3D ScreenToGround(int x, int y, const TVector3D& eye) const;
    // The editor state's BringIntoView.
    void BringIntoView(const TVector3D& point);
    // Makes the device's context current; false while the device is not open.
    bool UseDevice();
    bool DeviceOpen() const;

    TCamera& Camera; // the editor state's
    TVector3D PressCameraPos;
    TVector3D PressGroundPoint;
    QPoint PressMousePos;
    gfx::Light CursorLight;
    QTimer* Timer1;
    // Frames drawn so far, and why the device could not be opened ("" if it was).
    uint64_t FrameCount = 0;
    bool FrameRequested = false;
    QString DeviceError;

signals:
    // The device is open: content that needs it can load now.
    void DeviceReady();
    // The device could not be opened; start-up ends.
    void DeviceFailed(const QString& message);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormKeyDown(int virtualKey);
    void FormMouseDown(TShiftState shift, int x, int y);
    void FormMouseMove(TShiftState shift, int x, int y);
    void FormMouseUp(TShiftState shift, int x, int y);
    // The tool of the editor state's mode (nullptr for none), and an event for it.
    TEditTool* ModeTool() const;
    TToolEvent ToolEvent(TShiftState shift, int x, int y, const TVector3D& g) const;
    void FormMouseWheel(int delta);
    void Timer1Timer();
    void DrawFrame();
    void CloseDevice();
    // A frame follows every change of the track and of the current object,
    // light and vertex (undo and redo included), so the marks follow them.
    void DocumentChanged(const TDocumentChange& change) override;
    void SelectionChanged() override;
    // The camera or the ambient colour changed: a frame at once.
    void ViewChanged() override;
    // Tells the tool panel's status line the ground point under pixel (x, y).
    void ShowGroundPoint(int x, int y);

    TEditorContext& Context;
    // A frame drawn outside a paint is already in the widget's framebuffer; the
    // paint it asks for shows it instead of drawing another.
    bool FrameAwaitingPaint = false;
    // The ground point under the mouse while it is over the view: the brush's
    // circle follows it.
    TVector3D MouseGround{};
    bool MouseInside = false;
};
