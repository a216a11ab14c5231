// Shared helpers of the test programs: fixture paths and temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A file or folder under tests/fixtures.
std::string Fixture(const std::string& relative);

// A fresh, empty folder under the system's temporary folder, removed when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::string operator/(const std::string& relative) const { return (Root / relative).string(); }
    // Writes text to a file below the folder, creating folders on the way.
    std::string Write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path Root;
};

std::string ReadFile(const std::string& path);

// Points HOME and the XDG folders (config, state, cache, data) at a fresh
// temporary folder for the life of the object and gives the old values back
// afterwards, so that nothing a test runs reads or writes the user's settings,
// state or caches.
class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& Path() const { return Home.Path(); }

private:
    TempDir Home;
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

// Colour channels of a 0xAARRGGBB (or Qt QRgb) value.
inline int Red(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int Green(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int Blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

} // namespace testing_support
