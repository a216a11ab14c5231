// trackinfo DIR: prints what the game sees of a track folder as JSON.
#include "tools/trackinfo/trackinfo.h"

#include "engine/core/commandline.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "platform/os/os.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The game's device, on SDL's offscreen driver so no window shows; where
// OpenGL cannot be had, a recording device, so textures and meshes still load
// into memory and the description is the same. Whatever the track loaded is
// freed before the device goes.
class TInspectorDevice {
public:
    TInspectorDevice() {
        os::UseOffscreenVideo();
        try {
            gfx::DevicePtr device;
            D3D8Instance().Open(nullptr, 64, 64, 32, D3D8_MODE_WINDOWED, true, 0, device);
            return;
        } catch (const ED3D8Error&) {
        }
        FreeD3D8Instance();
        Recording.emplace();
    }
    ~TInspectorDevice() {
        FreeEngineContent();
        Recording.reset();
        FreeD3D8Instance();
    }
    TInspectorDevice(const TInspectorDevice&) = delete;
    TInspectorDevice& operator=(const TInspectorDevice&) = delete;

private:
    std::optional<TRecordingDeviceScope> Recording;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TTrackInfoOptions options;
    std::string error;
    const TTrackInfoCommand command = ParseTrackInfoArguments(arguments, options, error);
    switch (command) {
    case TTrackInfoCommand::Help:
    case TTrackInfoCommand::Version:
        AnswerStandardOption(command == TTrackInfoCommand::Help ? "--help" : "--version", "trackinfo",
                             TrackInfoUsage());
        return 0;
    case TTrackInfoCommand::UsageError:
        std::fputs(UsageErrorText("trackinfo", error).c_str(), stderr);
        return 2;
    case TTrackInfoCommand::Run:
        break;
    }

    std::string out;
    int code = 0;
    {
        const TInspectorDevice device;
        code = InspectTrack(options, out, error);
    }
    if (code != 0) {
        std::fprintf(stderr, "trackinfo: %s\n", error.c_str());
        return code;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
