// Picture files through stb_image and stb_image_write, and textures and
// surface read-backs built on them.
#include "platform/gfx/image.h"

#include "platform/gfx/assets/file_bytes.h"
#include "platform/gfx/backend_common.h"
#include "platform/os/asciitext.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace gfx {

namespace {

constexpr uint32_t MaxSide = MaxImageSide;

uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// stb_image reads past the end of a BMP or TGA as zeros, takes the end of a
// JPEG as the end of its scan and stops a PNG at its last pixel, so a cut-off
// file would decode. These check that the file is all there.
bool BmpComplete(const uint8_t* data, size_t size) {
    if (size < 54) return false;
    const uint32_t offset = Le32(data + 10);
    const uint32_t headerSize = Le32(data + 14);
    if (headerSize < 40) return size >= offset; // OS/2 headers: stb checks the rest
    const int64_t width = static_cast<int32_t>(Le32(data + 18));
    const int64_t height = std::abs(static_cast<int64_t>(static_cast<int32_t>(Le32(data + 22))));
    const uint32_t bits = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    if (compression != 0 && compression != 3) return true; // compressed: stb refuses or checks
    const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
    return uint64_t(offset) + rowBytes * uint64_t(height) <= size;
}

bool TgaComplete(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    const uint32_t idLength = data[0];
    const uint32_t mapType = data[1];
    const uint32_t imageType = data[2];
    const uint32_t mapLength = Le16(data + 5);
    const uint32_t mapBits = data[7];
    const uint64_t width = Le16(data + 12);
    const uint64_t height = Le16(data + 14);
    const uint32_t bits = data[16];
    const uint64_t pixelBytes = (bits + 7) / 8;
    uint64_t pos = 18 + idLength + (mapType == 1 ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0);
    const uint64_t pixels = width * height;
    if (pos > size || pixelBytes == 0) return false;
    if (imageType < 8) return pos + pixels * pixelBytes <= size;
    // Run-length packets: a count byte, then one pixel (a run) or count pixels.
    for (uint64_t done = 0; done < pixels;) {
        if (pos >= size) return false;
        const uint8_t header = data[pos++];
        const uint64_t count = (header & 0x7F) + 1u;
        pos += (header & 0x80) ? pixelBytes : count * pixelBytes;
        if (pos > size) return false;
        done += count;
    }
    return true;
}

bool JpegComplete(const uint8_t* data, size_t size) {
    // The last start-of-scan marker must be followed by the end-of-image marker;
    // inside scan data 0xFF is always escaped, so 0xFF 0xD9 is the marker.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xDA) lastScan = i;
    if (lastScan == 0) return false;
    for (size_t i = lastScan; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xD9) return true;
    return false;
}

// Chunks (length, type, data, CRC) up to a whole IEND chunk.
bool PngComplete(const uint8_t* data, size_t size) {
    uint64_t pos = 8;
    while (pos + 12 <= size) {
        const uint64_t length = uint64_t(data[pos]) << 24 | uint64_t(data[pos + 1]) << 16 |
                                uint64_t(data[pos + 2]) << 8 | data[pos + 3];
        const bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += 12 + length;
        if (end) return pos <= size;
    }
    return false;
}

// stb_image trusts a JPEG's Huffman tables: it writes one entry per code into
// 256-entry arrays, so more than 256 codes in a table overwrite its decoder's
// state, and a scan that names a table no DHT segment defined decodes through
// uninitialised memory. Walks the markers (and the scans between them), checks
// every table, and checks that each scan's tables are defined: a sequential
// scan uses both of its components' tables, a progressive one the DC table
// when it starts at coefficient 0 and the AC table otherwise.
bool JpegTablesFit(const uint8_t* data, size_t size, size_t pos) {
    bool inScan = false, progressive = false;
    bool defined[2][4] = {}; // [DC, AC][table id]
    while (pos + 1 < size) {
        if (inScan) {
            if (data[pos] != 0xFF || data[pos + 1] == 0 || (data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)) {
                ++pos;
                continue;
            }
            inScan = false;
        }
        if (data[pos] != 0xFF) return false;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > size) return false;
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        const size_t end = pos + 2 + length;
        if (length < 2 || end > size) return false;
        if (marker == 0xC4) {
            for (size_t t = pos + 4; t < end;) {
                if (t + 17 > end) return false;
                const unsigned tableClass = data[t] >> 4, id = data[t] & 15;
                if (tableClass > 1 || id > 3) return false;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += data[t + i];
                if (codes > 256) return false;
                defined[tableClass][id] = true;
                t += 17 + codes;
            }
        }
        if (marker == 0xC2) progressive = true;
        if (marker == 0xDA) {
            const size_t count = length >= 3 ? data[pos + 4] : 0;
            if (length < 6 + 2 * count) return false;
            const bool startsAtDc = data[pos + 5 + 2 * count] == 0;
            for (size_t c = 0; c < count; ++c) {
                const unsigned dc = data[pos + 6 + 2 * c] >> 4, ac = data[pos + 6 + 2 * c] & 15;
                if (dc > 3 || ac > 3) return false;
                if ((!progressive || startsAtDc) && !defined[0][dc]) return false;
                if ((!progressive || !startsAtDc) && !defined[1][ac]) return false;
            }
        }
        pos = end;
        inScan = marker == 0xDA;
    }
    return false;
}

bool LooksLikeBmp(const uint8_t* d, size_t n) {
    return n >= 2 && d[0] == 'B' && d[1] == 'M';
}
// Where a JPEG's markers begin after its start-of-image marker, or 0 when
// the data is no JPEG. stb_image takes any number of 0xFF fill bytes before a
// marker, the first one included, so the checks must start where it does.
size_t JpegBody(const uint8_t* d, size_t n) {
    if (n < 2 || d[0] != 0xFF) return 0;
    size_t i = 1;
    while (i < n && d[i] == 0xFF) ++i;
    return i < n && d[i] == 0xD8 ? i + 1 : 0;
}
bool LooksLikePng(const uint8_t* d, size_t n) {
    return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0;
}

enum class FileKind { Png, Bmp, Tga, Jpg, Unknown };

FileKind KindOfPath(const std::string& path) {
    const std::string ext = os::LowerAscii(os::ExtractFileExt(path));
    if (ext == ".png") return FileKind::Png;
    if (ext == ".bmp") return FileKind::Bmp;
    if (ext == ".tga") return FileKind::Tga;
    if (ext == ".jpg" || ext == ".jpeg") return FileKind::Jpg;
    return FileKind::Unknown;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool Encode(FileKind kind, const Image& image, std::vector<uint8_t>& out) {
    const int channels = kind == FileKind::Tga || (kind == FileKind::Png && image.HasAlpha) ? 4 : 3;
    std::vector<uint8_t> bytes(size_t(image.Width) * image.Height * channels);
    uint8_t* p = bytes.data();
    for (uint32_t argb : image.Pixels) {
        *p++ = static_cast<uint8_t>(argb >> 16);
        *p++ = static_cast<uint8_t>(argb >> 8);
        *p++ = static_cast<uint8_t>(argb);
        if (channels == 4) *p++ = static_cast<uint8_t>(argb >> 24);
    }
    const int w = static_cast<int>(image.Width), h = static_cast<int>(image.Height);
    switch (kind) {
    case FileKind::Png:
        return stbi_write_png_to_func(AppendBytes, &out, w, h, channels, bytes.data(), w * channels);
    case FileKind::Bmp:
        return stbi_write_bmp_to_func(AppendBytes, &out, w, h, channels, bytes.data());
    case FileKind::Tga:
        return stbi_write_tga_to_func(AppendBytes, &out, w, h, channels, bytes.data());
    case FileKind::Jpg:
        return stbi_write_jpg_to_func(AppendBytes, &out, w, h, channels, bytes.data(), 90);
    case FileKind::Unknown:
        break;
    }
    return false;
}

bool WriteImageAs(FileKind kind, const std::string& path, const Image& image) {
    if (image.Width == 0 || image.Height == 0 || image.Width > MaxSide || image.Height > MaxSide ||
        image.Pixels.size() != size_t(image.Width) * image.Height)
        return false;
    std::vector<uint8_t> bytes;
    if (!Encode(kind, image, bytes) || bytes.empty()) return false;
    std::string error;
    return os::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

} // namespace

namespace {

// DecodeImage, telling a picture over the pixel limit (err::OutOfMemory) from
// one that does not decode (err::InvalidData).
Result Decode(const uint8_t* data, size_t size, Image& image, uint64_t maxPixels, std::string* why) {
    image = Image{};
    const auto refuse = [&](const std::string& reason, Result result = err::InvalidData) {
        if (why) *why = reason;
        return result;
    };
    if (!data || size == 0) return refuse("the file is empty");
    if (size > size_t(INT_MAX)) return refuse("the file is too large to decode");
    const size_t jpegBody = JpegBody(data, size);
    const bool isPng = LooksLikePng(data, size), isJpeg = jpegBody != 0, isBmp = LooksLikeBmp(data, size);
    const char* cut = "the picture is cut short or damaged";
    if (isPng && !PngComplete(data, size)) return refuse(cut);
    if (isJpeg && (!JpegComplete(data, size) || !JpegTablesFit(data, size, jpegBody))) return refuse(cut);
    if (isBmp && !BmpComplete(data, size)) return refuse(cut);
    if (!isPng && !isJpeg && !isBmp && !TgaComplete(data, size))
        return refuse("not a BMP, JPEG, PNG or TGA picture, or cut short");

    // The header alone, before anything is decoded.
    const int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp))
        return refuse(std::string("the picture's header does not read (") + stbi_failure_reason() + ")");
    if (w <= 0 || h <= 0) return refuse("the picture has no pixels");
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (uint32_t(w) > MaxSide || uint32_t(h) > MaxSide)
        return refuse("the picture is " + std::to_string(w) + " by " + std::to_string(h) +
                          " pixels, more than the 16384 a side allowed",
                      err::OutOfMemory);
    if (pixels > maxPixels)
        return refuse("the picture is " + std::to_string(w) + " by " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(maxPixels) + " pixels allowed",
                      err::OutOfMemory);

    int x = 0, y = 0, fileChannels = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, len, &x, &y, &fileChannels, 4);
    if (!rgba) return refuse(std::string("the picture does not decode (") + stbi_failure_reason() + ")");
    if (x != w || y != h) {
        stbi_image_free(rgba);
        return refuse("the picture decodes to another size than its header says");
    }
    image.Width = static_cast<uint32_t>(x);
    image.Height = static_cast<uint32_t>(y);
    image.HasAlpha = fileChannels == 2 || fileChannels == 4;
    image.Pixels.resize(size_t(x) * size_t(y));
    const stbi_uc* p = rgba;
    for (uint32_t& px : image.Pixels) {
        px = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        p += 4;
    }
    stbi_image_free(rgba);
    return Ok;
}

} // namespace

bool DecodeImage(const uint8_t* data, size_t size, Image& image, uint64_t maxPixels, std::string* why) {
    return Succeeded(Decode(data, size, image, maxPixels, why));
}

bool LoadImageFile(const std::string& path, Image& image) {
    image = Image{};
    std::string bytes;
    if (Failed(ReadFileBytes(path, MaxImageFileBytes, bytes))) return false;
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
}

bool WriteImageFile(const std::string& path, const Image& image) {
    const FileKind kind = KindOfPath(path);
    return kind != FileKind::Unknown && WriteImageAs(kind, path, image);
}

Result CreateTextureFromImage(Device& device, const Image& image, TexturePtr& texture) {
    texture.reset();
    if (image.Width == 0 || image.Height == 0 || image.Pixels.size() != size_t(image.Width) * image.Height)
        return err::InvalidCall;
    TexturePtr created;
    if (Failed(device.CreateTexture(image.Width, image.Height, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                    created)) ||
        !created)
        return err::InvalidCall;
    LockedRect locked;
    if (Failed(created->LockRect(0, locked, nullptr, 0)) || !locked.Bits) return err::InvalidCall;
    for (uint32_t row = 0; row < image.Height; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.Bits) + ptrdiff_t(row) * locked.Pitch,
                    image.Pixels.data() + size_t(row) * image.Width, size_t(image.Width) * 4);
    if (Failed(created->UnlockRect(0))) return err::InvalidCall;
    texture = std::move(created);
    return Ok;
}

Result CreateTextureFromFile(Device& device, const std::string& path, TexturePtr& texture, uint64_t maxPixels,
                             std::string* why) {
    texture.reset();
    Image image;
    {
        std::string bytes;
        const Result read = ReadFileBytes(path, MaxImageFileBytes, bytes, why);
        if (Failed(read)) return read;
        const Result decoded =
            Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, maxPixels, why);
        if (Failed(decoded)) return decoded;
    }
    const Result made = CreateTextureFromImage(device, image, texture);
    if (Failed(made) && why) *why = "the device cannot make the texture";
    return made;
}

Result ReadSurface(Surface& surface, Image& image) {
    image = Image{};
    const SurfaceDesc desc = surface.GetDesc();
    if (!IsColorFormat(desc.Format) || desc.Width == 0 || desc.Height == 0) return err::InvalidCall;
    LockedRect locked;
    const Result r = surface.LockRect(locked, nullptr, LOCK_READONLY);
    if (Failed(r)) return r;
    if (!locked.Bits || locked.Pitch < int32_t(desc.Width * 4)) {
        surface.UnlockRect();
        return err::InvalidCall;
    }
    image.Width = desc.Width;
    image.Height = desc.Height;
    image.HasAlpha = HasAlpha(desc.Format);
    image.Pixels.resize(size_t(desc.Width) * desc.Height);
    for (uint32_t row = 0; row < desc.Height; ++row)
        std::memcpy(image.Pixels.data() + size_t(row) * desc.Width,
                    static_cast<const uint8_t*>(locked.Bits) + ptrdiff_t(row) * locked.Pitch,
                    size_t(desc.Width) * 4);
    surface.UnlockRect();
    return Ok;
}

Result SaveSurfaceToPng(Surface& surface, const std::string& path) {
    Image image;
    const Result r = ReadSurface(surface, image);
    if (Failed(r)) return r;
    return WriteImageAs(FileKind::Png, path, image) ? Ok : err::Fail;
}

} // namespace gfx
