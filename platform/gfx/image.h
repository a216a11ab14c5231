// platform/gfx images: decoding and writing picture files, and textures made
// from them.
//
// Pixels are 32-bit 0xAARRGGBB, row 0 at the top. Files are found through the
// os path rules ("\" or "/", letter case as on Windows).
#pragma once

#include "platform/gfx/device.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct Image {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels; // Width * Height, row 0 at the top
    bool HasAlpha = false;        // the file carried an alpha channel
};

// Decodes .bmp, .jpg, .tga and .png data. False for data that does not decode,
// is empty, truncated, or larger than 16384 pixels on a side.
bool DecodeImage(const uint8_t* data, size_t size, Image& image);
bool LoadImageFile(const std::string& path, Image& image);
// Writes by the file's extension: .png, .bmp, .tga (with alpha), .jpg (quality
// 90, no alpha). Writes to a temporary file first and renames it into place.
bool WriteImageFile(const std::string& path, const Image& image);

// A texture of the image's size (one level, A8R8G8B8, managed pool) holding
// the file's picture; err::InvalidData when the file does not decode. The
// shape of the texture-from-file call the engine's texture cache makes.
Result CreateTextureFromFile(Device& device, const std::string& path, TexturePtr& texture);
Result CreateTextureFromImage(Device& device, const Image& image, TexturePtr& texture);

// Reads a colour surface back into an image.
Result ReadSurface(Surface& surface, Image& image);

} // namespace gfx
