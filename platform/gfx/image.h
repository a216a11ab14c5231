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

// The most pixels a picture may have (as many as a 4096 by 4096 square; the
// bundled content's largest has 256 by 256), and its longest side. Larger
// pictures are refused by their header, before anything is decoded. The
// largest file read is one that holds the most pixels uncompressed at 32 bits,
// with room for its headers.
constexpr uint64_t MaxImagePixels = uint64_t(4096) * 4096;
constexpr uint32_t MaxImageSide = 16384;
constexpr uint64_t MaxImageFileBytes = MaxImagePixels * 4 + (uint64_t(1) << 20);

// Decodes .bmp, .jpg, .tga and .png data: BMPs stored either way up, TGAs
// from any of their four origins. False for data that does not decode, is
// empty, truncated, longer than MaxImageSide on a side or has more than
// maxPixels pixels, uses a feature the decoder lacks (run-length BMPs,
// arithmetic-coded JPEGs...), or has a pixel naming a colour its palette
// lacks; why, when given, says which, naming the feature. Every pixel of a
// decoded picture comes from the file.
bool DecodeImage(const uint8_t* data, size_t size, Image& image, uint64_t maxPixels = MaxImagePixels,
                 std::string* why = nullptr);
bool LoadImageFile(const std::string& path, Image& image);
// Writes by the file's extension: .png, .bmp, .tga (with alpha), .jpg (quality
// 90, no alpha). Writes to a temporary file first and renames it into place.
bool WriteImageFile(const std::string& path, const Image& image);

// A texture of the image's size (one level, A8R8G8B8, managed pool) holding
// the file's picture; err::NotFound when the path names no regular file,
// err::InvalidData when the file is too large or does not decode, or its
// picture has more than maxPixels pixels (why, when given, says which). The
// shape of the texture-from-file call the engine's texture cache makes.
// headerPixels, when given, receives the pixels the picture's header promises
// (0 when no header was read), also when the picture then fails to decode.
Result CreateTextureFromFile(Device& device, const std::string& path, TexturePtr& texture,
                             uint64_t maxPixels = MaxImagePixels, std::string* why = nullptr,
                             uint64_t* headerPixels = nullptr);
Result CreateTextureFromImage(Device& device, const Image& image, TexturePtr& texture);

// Reads a colour surface back into an image.
Result ReadSurface(Surface& surface, Image& image);

} // namespace gfx
