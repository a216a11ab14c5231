// Reading a whole file for the asset loaders.
#include "platform/gfx/assets/file_bytes.h"

#include "platform/os/paths.h"

#include <filesystem>
#include <fstream>

namespace gfx {

Result ReadFileBytes(const std::string& path, size_t maxBytes, std::vector<char>& bytes) {
    bytes.clear();
    const std::string resolved = os::ResolvePath(path);
    std::error_code ec;
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return err::NotFound;
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return err::NotFound;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return err::InvalidData;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(bytes.data(), size)) return err::InvalidData;
    return Ok;
}

} // namespace gfx
