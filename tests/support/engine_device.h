// Test devices for engine code, which draws on whatever GetDevice() returns.
//
// EngineDeviceScope makes any device (an OpenGL one in render tests) the
// engine's for the life of the object; RecordingEngineDevice makes a new
// recording device the engine's (no window, no OpenGL). The engine's caches outlive it: tests that load
// textures or meshes clear the caches first so nothing of an earlier device
// is handed out.
#pragma once

#include "engine/core/dx8gfx.h"
#include "platform/gfx/recording/recording_device.h"

#include <cstdint>
#include <memory>

namespace testing_support {

// Makes device the engine's current device for the life of the object and
// gives the previous one back afterwards.
class EngineDeviceScope {
public:
    explicit EngineDeviceScope(gfx::DevicePtr device) {
        // The device wrapper itself needs a Direct3D object; the recording one
        // always exists.
        const gfx::Backend backend = gfx::GetBackend();
        gfx::SetBackend(gfx::Backend::Recording);
        TD3D8& d3d = D3D8Instance();
        gfx::SetBackend(backend);
        Previous = d3d.Device;
        d3d.Device = std::move(device);
    }
    ~EngineDeviceScope() { D3D8Instance().Device = Previous; }
    EngineDeviceScope(const EngineDeviceScope&) = delete;
    EngineDeviceScope& operator=(const EngineDeviceScope&) = delete;

private:
    gfx::DevicePtr Previous;
};

class RecordingEngineDevice {
public:
    // depth Format::Unknown makes a device without a depth buffer.
    explicit RecordingEngineDevice(uint32_t width = 64, uint32_t height = 64,
                                   gfx::Format depth = gfx::Format::D16Lockable) {
        gfx::PresentParameters params;
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = gfx::Format::X8R8G8B8;
        params.Windowed = true;
        params.EnableAutoDepthStencil = depth != gfx::Format::Unknown;
        params.AutoDepthStencilFormat = depth;
        Device = gfx::CreateRecordingDevice(params);
        Scope = std::make_unique<EngineDeviceScope>(Device);
    }
    RecordingEngineDevice(const RecordingEngineDevice&) = delete;
    RecordingEngineDevice& operator=(const RecordingEngineDevice&) = delete;

    gfx::RecordingDevicePtr Device;

private:
    std::unique_ptr<EngineDeviceScope> Scope;
};

} // namespace testing_support
