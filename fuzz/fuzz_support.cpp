#include "fuzz/fuzz_support.h"

#include "engine/core/dx8gfx.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fuzz {

namespace {

// The folder, removed when the process ends normally.
struct TScratchFolder {
    TScratchFolder() {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("cinderpike-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        Path = path.string() + "/";
    }
    ~TScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string Path;
};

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
    static const TScratchFolder folder;
    return folder.Path;
}

std::string WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = Folder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string WriteFile(const std::string& name, const std::string& text) {
    return WriteFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
