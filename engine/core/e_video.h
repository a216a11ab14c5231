// e_video: the game's face of the device: open the 1024 x 768 windowed device
// with its lockable depth buffer, close it, hand out the device and its window,
// and bracket a frame.
//
// Every drawing routine fetches the device with GetDevice for the time of one
// call. VideoEndScene presents; it also counts frames and, when a frame limit
// was set (the game's --frames option), ends the program's sessions after that
// many frames by posting the quit message, as closing the window does.
#pragma once

#include "platform/gfx/device.h"
#include "platform/os/os.h"

#include <cstdint>
#include <functional>

// Opens the device; false with the last error text set when it fails.
bool OpenVideo();
void CloseVideo();
os::WindowHandle VideoWindow();
// The current device, or empty when none is open; never constructs one.
void GetDevice(gfx::DevicePtr& device);
gfx::DevicePtr GetDevice();
// True when device is the engine's current device. Drawing code that is
// handed a device and also calls helpers that fetch GetDevice (ResetWorld,
// SetOverlayView) asserts it, so the two can never be different devices.
bool IsEngineDevice(const gfx::Device& device);
void VideoBeginScene();
// Ends the scene and presents the back buffer.
void VideoEndScene();

// The window's client area and the back buffer that follows it. The device
// is reset when the size changes (VideoResetCount counts the resets): drawing
// state set once must then be set again, and render targets made anew.
void SetVideoWindowSize(int width, int height);
void SetVideoFullScreen(bool on);
bool VideoFullScreen();
// Moves the window's client area to (x, y) of the desktop, keeping its size
// (a window manager may place it otherwise).
void SetVideoWindowPosition(int x, int y);
void GetVideoSize(int& width, int& height);
uint64_t VideoResetCount();

// Frames presented since the program started.
uint64_t VideoFrameCount();
// After this many presented frames the quit message is posted (0: no limit).
void SetVideoFrameLimit(uint64_t frames);
// Called after every present (the game's statistics and traces hook in here).
void SetVideoFrameHook(std::function<void()> hook);
