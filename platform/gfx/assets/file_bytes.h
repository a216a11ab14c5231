// Internal to platform/gfx assets: the whole content of a file the loaders
// read, found through the os path rules ("\" or "/", letter case as on Windows).
//
// Used by the image and mesh loaders, which each pass the largest file they
// accept so that a huge file is refused before anything is allocated.
#pragma once

#include "platform/gfx/types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gfx {

// err::NotFound for a missing file or a folder; err::InvalidData for a file
// larger than maxBytes or one that cannot be read to its end.
Result ReadFileBytes(const std::string& path, size_t maxBytes, std::vector<char>& bytes);

} // namespace gfx
