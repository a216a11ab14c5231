/*
 * Helpers shared by the fuzz targets. Hold stores text in a static in-memory file set under a
 * folder that does not exist on disk, and returns the path. EngineDevice makes one count-only
 * recording device on first call and keeps it as the engine's device until the process ends.
 * EndRun empties the engine's caches every RunsPerCacheLife-th call. Check and CheckSameText print
 * what failed and abort, so the fuzzer keeps the input that caused it.
 */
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
    // The lambda runs once, on the first call: a 64 by 64 windowed back buffer with a lockable
    // 16-bit depth buffer.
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
    // The counter is shared by all runs of the process.
    if (++runs % RunsPerCacheLife == 0) FreeEngineContent();
}

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

void CheckSameText(const std::string& read, const std::string& written, const char* what) {
    if (read == written) return;
    // at becomes the first byte where the texts differ, or the shorter length.
    size_t at = 0;
    while (at < read.size() && at < written.size() && read[at] == written[at]) ++at;
    // line is the start of the written line holding at. For written "a\nbc" and read "a\nbd", at
    // is 3 and line is 2.
    const size_t line = written.rfind('\n', at) == std::string::npos ? 0 : written.rfind('\n', at) + 1;
    const auto show = [&](const std::string& text) {
        std::string shown;
        // Shows up to 200 bytes, stopping at a newline; other non-printable bytes appear as \xNN.
        for (size_t i = line; i < text.size() && i < line + 200 && text[i] != '\n'; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : std::string(hex);
        }
        return shown;
    };
    // Both texts are shown from the same offset, so a shifted line still lines up.
    std::fprintf(stderr, "written: %s\nread:    %s\n", show(written).c_str(), show(read).c_str());
    Check(false, what);
}

} // namespace fuzz
