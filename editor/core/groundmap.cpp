/*
 * Maps client pixels to points on the ground plane and works out new camera positions for drags,
 * keys, wheel turns and showing a point. Each function takes the current eye and client size and
 * returns a fresh vector, holding no state of its own. The visible ground's half-height is tan(fov
 * / 2) times the camera height, and its half-width is that times aspect. ScreenToGround, PanCamera
 * and CameraShowing all rest on that extent, and key and wheel heights pass through
 * ClampCameraHeight.
 */
#include "editor/core/groundmap.h"

#include "platform/os/os.h"

#include <algorithm>
#include <cmath>

TVector3D ScreenToGround(int x, int y, int width, int height, float fov, float aspect, const TVector3D& eye) {
    const float w = static_cast<float>(width), hPixels = static_cast<float>(height);
    // h is half the ground height in view; with fov pi/2 (tan 1) and eye.Z 20, h is 20, so pixel y
    // = height gives (height / 2) / (height / 2) = 1 and maps to eye.Y + 20.
    const float h = std::tan(fov / 2) * eye.Z;
    return Vec3Make(eye.X + ((static_cast<float>(x) - w / 2) / (w * 0.5f)) * h * aspect,
                    eye.Y + ((static_cast<float>(y) - hPixels / 2) / (hPixels * 0.5f)) * h, 0);
}

TVector3D PanCamera(const TVector3D& pressEye, float cameraHeight, int pressX, int pressY, int x, int y,
                    int width, int height, float fov, float aspect) {
    // This is the inverse of ScreenToGround's offset, scaled at the current height rather than
    // pressEye.Z, so dragging the mouse left moves the camera right by the same ground distance.
    const float t = std::tan(fov / 2), z = cameraHeight;
    return Vec3Make(
        pressEye.X + (static_cast<float>(pressX - x) / (static_cast<float>(width) * 0.5f)) * z * t * aspect,
        pressEye.Y + (static_cast<float>(pressY - y) / (static_cast<float>(height) * 0.5f)) * z * t,
        cameraHeight);
}

float ClampCameraHeight(float height) {
    // std::max(NaN, 1) returns NaN because every comparison with NaN is false, so NaN is caught
    // first.
    return std::isnan(height) ? MinCameraHeight : std::max(height, MinCameraHeight);
}

TVector3D CameraAfterKey(const TVector3D& eye, int virtualKey) {
    TVector3D moved = eye;
    switch (virtualKey) {
    case os::VK_PRIOR:
        moved.Z -= 10;
        break;
    case os::VK_NEXT:
        moved.Z += 10;
        break;
    case os::VK_LEFT:
        moved.X -= 10;
        break;
    case os::VK_UP:
        moved.Y -= 10;
        break;
    case os::VK_RIGHT:
        moved.X += 10;
        break;
    case os::VK_DOWN:
        moved.Y += 10;
        break;
    default:
        break;
    }
    moved.Z = ClampCameraHeight(moved.Z);
    return moved;
}

TVector3D CameraShowing(const TVector3D& point, const TVector3D& eye, float fov, float aspect) {
    if (!std::isfinite(point.X) || !std::isfinite(point.Y)) return eye;
    // Half the picture's ground height and width, less the tenth kept clear.
    const float halfHeight = 0.9f * std::tan(fov / 2) * eye.Z, halfWidth = halfHeight * aspect;
    if (std::fabs(point.X - eye.X) <= halfWidth && std::fabs(point.Y - eye.Y) <= halfHeight) return eye;
    return Vec3Make(point.X, point.Y, eye.Z);
}

TVector3D CameraAfterWheel(const TVector3D& eye, int delta) {
    TVector3D moved = eye;
    // One notch (delta 120) raises the camera by 6; a notch toward the user lowers it by 6 down to
    // the minimum.
    moved.Z = ClampCameraHeight(moved.Z + static_cast<float>(delta) / 20);
    return moved;
}
