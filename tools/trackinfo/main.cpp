// trackinfo DIR: prints what the game sees of a track folder as JSON.
#include "tools/trackinfo/trackinfo.h"

#include "engine/core/dx8gfx.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/recording/recording_device.h"
#include "platform/os/os.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The game's device, on SDL's offscreen driver so no window shows; where
// OpenGL cannot be had, the recording device, so textures and meshes still
// load into memory and the description is the same.
void OpenDevice() {
    os::UseOffscreenVideo();
    try {
        gfx::DevicePtr device;
        D3D8Instance().Open(nullptr, 64, 64, 32, D3D8_MODE_WINDOWED, true, 0, device);
        return;
    } catch (const ED3D8Error&) {
    }
    FreeD3D8Instance();
    gfx::SetBackend(gfx::Backend::Recording);
    gfx::PresentParameters params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = gfx::Format::X8R8G8B8;
    params.Windowed = true;
    D3D8Instance().Device = gfx::CreateRecordingDevice(params);
}

void CloseDevice() {
    // The engine's lists let go of their device resources while it is open.
    MeshObjects.Clear();
    MeshManager.Clear();
    ControlLayer.Clear();
    LightList.Clear();
    TextureManager.Clear();
    FreeD3D8Instance();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TTrackInfoOptions options;
    std::string error;
    switch (ParseTrackInfoArguments(arguments, options, error)) {
    case TTrackInfoCommand::Help:
        std::fputs(TrackInfoUsage().c_str(), stdout);
        return 0;
    case TTrackInfoCommand::UsageError:
        std::fprintf(stderr, "trackinfo: %s\n%s", error.c_str(), TrackInfoUsage().c_str());
        return 2;
    case TTrackInfoCommand::Run:
        break;
    }

    OpenDevice();
    std::string out;
    const int code = InspectTrack(options, out, error);
    CloseDevice();
    if (code != 0) {
        std::fprintf(stderr, "trackinfo: %s\n", error.c_str());
        return code;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
