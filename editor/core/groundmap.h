// groundmap: the viewport's geometry. The camera always looks straight down
// onto the ground plane z = 0 from its Eye, world +x to the right of the
// picture and +y down it; these functions map client pixels to ground points
// and move the camera for panning, keys and the wheel.
//
// Pixels are client coordinates (x right, y down, (0, 0) the top-left corner)
// of a client area width by height; fov is the camera's vertical field of view
// in radians and aspect its width / height; heights are world units. Plain C++,
// no Qt: the viewport (TForm2) calls these with its current client size, so
// picking matches the stretched picture after a resize.
#pragma once

#include "engine/core/kvvector3d.h"

// The camera never goes lower than this, so the view and the ground mapping
// never degenerate (the tool panel's height bar starts at the same value).
constexpr float MinCameraHeight = 1.0f;

// The ground point (z 0) under pixel (x, y) for a camera at eye; the centre of
// the client area maps to (eye.x, eye.y, 0).
TVector3D ScreenToGround(int x, int y, int width, int height, float fov, float aspect, const TVector3D& eye);

// The camera position of a right-drag from pixel (pressX, pressY) to (x, y)
// that started with the camera at pressEye, the camera now at cameraHeight:
// the ground point under the mouse at the press stays under the mouse.
TVector3D PanCamera(const TVector3D& pressEye, float cameraHeight, int pressX, int pressY, int x, int y,
                    int width, int height, float fov, float aspect);

// The camera position after a key of the viewport (Windows virtual-key code):
// Page Up / Page Down lower / raise it by 10, the arrows move it by 10 in x or
// y; other keys leave it. The height stays at MinCameraHeight or above.
TVector3D CameraAfterKey(const TVector3D& eye, int virtualKey);
// The camera position after a wheel turn (120 a notch, positive away from the
// user): the height rises by delta / 20, staying at MinCameraHeight or above.
TVector3D CameraAfterWheel(const TVector3D& eye, int delta);
// height kept at MinCameraHeight or above.
float ClampCameraHeight(float height);
// The camera position that shows the ground point under point: eye itself
// when the point lies in the picture at least a tenth of the way in from each
// edge, otherwise eye moved over the point at the same height. An item chosen
// in a list comes into view this way, and a camera that shows it stays put.
TVector3D CameraShowing(const TVector3D& point, const TVector3D& eye, float fov, float aspect);
