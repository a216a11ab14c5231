// The engine on a counting recording device, for benchmarks of its CPU cost:
// no rasterising and no per-call records, only counts.
#pragma once

#include "engine/core/dx8gfx.h"
#include "platform/gfx/recording/recording_device.h"

// Makes a 64x64 counting recording device the engine's device for the whole
// program; later calls change nothing.
inline void UseRecordingDevice() {
    static const bool done = [] {
        gfx::SetBackend(gfx::Backend::Recording);
        gfx::PresentParameters params;
        params.BackBufferWidth = params.BackBufferHeight = 64;
        params.Windowed = true;
        const gfx::RecordingDevicePtr device = gfx::CreateRecordingDevice(params);
        device->SetMode(gfx::RecordingDevice::Mode::CountOnly);
        D3D8Instance().Device = device;
        return true;
    }();
    (void)done;
}
