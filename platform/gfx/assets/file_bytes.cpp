// Reading a whole file for the asset loaders.
#include "platform/gfx/assets/file_bytes.h"

#include "platform/os/files.h"

namespace gfx {

Result ReadFileBytes(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why) {
    bytes.clear();
    std::string reason;
    bool notAFile = false;
    if (os::ReadWholeFile(path, maxBytes, bytes, reason, &notAFile)) return Ok;
    if (why) *why = reason;
    return notAFile ? err::NotFound : err::InvalidData;
}

} // namespace gfx
