#include "fuzz/fuzz_support.h"

#include "engine/core/dx8gfx.h"
#include "engine/core/textfile.h"
#include "engine/world/e_content.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Runs between two emptyings of the caches: enough that most inputs meet
// warm caches, few enough that the names of failed loads stay a few MB.
constexpr int RunsPerCacheLife = 4096;

TTrackFilesInMemory& Files() {
    static TTrackFilesInMemory files;
    return files;
}

} // namespace

gfx::RecordingDevice& EngineDevice() {
    static const gfx::RecordingDevicePtr device = [] {
        gfx::SetBackend(gfx::Backend::Recording);
        gfx::PresentParameters params;
        params.BackBufferWidth = params.BackBufferHeight = 64;
        params.Windowed = true;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = gfx::Format::D16Lockable;
        gfx::RecordingDevicePtr made = gfx::CreateRecordingDevice(params);
        made->SetMode(gfx::RecordingDevice::Mode::CountOnly);
        return made;
    }();
    // The fuzzer's device stays the engine's for the whole process.
    static const TDeviceScope scope(device);
    return *device;
}

const std::string& Folder() {
    static const std::string folder = "/nonexistent/cinderpike-fuzz/";
    return folder;
}

std::string Hold(const std::string& name, const uint8_t* data, size_t size) {
    return Hold(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string Hold(const std::string& name, std::string_view text) {
    const std::string path = Folder() + name;
    Files().Set(path, text);
    return path;
}

void EndRun() {
    static int runs = 0;
    if (++runs % RunsPerCacheLife == 0) FreeEngineContent();
}

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
