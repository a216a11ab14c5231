// Internal to platform/gfx assets: the whole content of a file the loaders
// read, found through the os path rules ("\" or "/", letter case as on Windows).
//
// Used by the image and mesh loaders, which each pass the largest file they
// accept so that a huge file is refused before anything is allocated.
#pragma once

#include "platform/gfx/types.h"

#include <cstddef>
#include <string>

namespace gfx {

// err::NotFound for a path that names no regular file (a missing file, a
// folder, a pipe, a device, a loop of links); err::InvalidData for a file
// larger than maxBytes or one that cannot be read to its end. why, when
// given, says which in words.
Result ReadFileBytes(const std::string& path, size_t maxBytes, std::string& bytes,
                     std::string* why = nullptr);

} // namespace gfx
