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
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// stb_image reads past the end of a BMP or TGA as zeros, takes the end of a
// JPEG as the end of its scan and stops a PNG at its last pixel, so a cut-off
// file would decode; it keeps pictures in memory it does not clear, so a file
// that leaves part of a picture unwritten would decode into whatever that
// memory held; and where it cannot read a file it says so in a word or two,
// or, for a format whose header it refuses, only that the type is unknown.
// The checks here run first: the file is all there, every pixel it decodes is
// written from the file, and a feature the decoder lacks is named.

// What a BMP file's headers say (the 14-byte file header and the info header
// of 12, 40, 56, 108 or 124 bytes).
struct BmpHeader {
    uint32_t Offset = 0;   // of the pixels, from the file's start
    uint32_t InfoSize = 0; // of the info header
    int64_t Width = 0;
    int64_t Height = 0; // negative: the top row first
    uint32_t Bits = 0;  // a pixel
    uint32_t Compression = 0;
    uint32_t ColorsUsed = 0; // 0: as many as the bits allow
    uint32_t HeadersEnd = 0; // where the palette (or the pixels) may start
};

bool ReadBmpHeader(const uint8_t* data, size_t size, BmpHeader& bmp) {
    if (size < 26) return false;
    bmp.Offset = Le32(data + 10);
    bmp.InfoSize = Le32(data + 14);
    if (bmp.InfoSize == 12) {
        bmp.Width = Le16(data + 18);
        bmp.Height = Le16(data + 20);
        bmp.Bits = Le16(data + 24);
    } else {
        if (size < 54) return false;
        bmp.Width = static_cast<int32_t>(Le32(data + 18));
        bmp.Height = static_cast<int32_t>(Le32(data + 22));
        bmp.Bits = Le16(data + 28);
        bmp.Compression = Le32(data + 30);
        bmp.ColorsUsed = Le32(data + 46);
    }
    // Bit masks follow a 40-byte header for bit-field pictures.
    bmp.HeadersEnd = 14 + bmp.InfoSize + (bmp.InfoSize == 40 && bmp.Compression == 3 ? 12 : 0);
    return true;
}

// What the decoder cannot read in a BMP, in words, or "".
std::string BmpUnsupported(const BmpHeader& bmp) {
    const uint32_t s = bmp.InfoSize;
    if (s != 12 && s != 40 && s != 56 && s != 108 && s != 124)
        return "BMP pictures with a " + std::to_string(s) + "-byte info header are not supported" +
               (s == 64 || s == 16 ? " (OS/2 2.x)" : "");
    switch (bmp.Compression) {
    case 0:
        break;
    case 1:
        return "run-length compressed BMP pictures (RLE8) are not supported";
    case 2:
        return "run-length compressed BMP pictures (RLE4) are not supported";
    case 3:
        if (bmp.Bits != 16 && bmp.Bits != 32)
            return "BMP bit fields of " + std::to_string(bmp.Bits) +
                   "-bit pixels are not supported (only of 16 or 32 bits)";
        break;
    case 4:
        return "BMP pictures that hold a JPEG are not supported";
    case 5:
        return "BMP pictures that hold a PNG are not supported";
    default:
        return "BMP compression " + std::to_string(bmp.Compression) + " is not supported";
    }
    if (bmp.Bits != 1 && bmp.Bits != 4 && bmp.Bits != 8 && bmp.Bits != 16 && bmp.Bits != 24 && bmp.Bits != 32)
        return "BMP pictures of " + std::to_string(bmp.Bits) + " bits a pixel are not supported";
    return {};
}

uint64_t BmpRowBytes(const BmpHeader& bmp) {
    return ((uint64_t(std::max<int64_t>(bmp.Width, 0)) * bmp.Bits + 31) / 32) * 4;
}

// The headers, palette and every row of pixels are in the file.
bool BmpComplete(const BmpHeader& bmp, size_t size) {
    if (bmp.Offset < bmp.HeadersEnd) return false;
    const uint64_t rows = uint64_t(bmp.Height < 0 ? -bmp.Height : bmp.Height);
    return uint64_t(bmp.Offset) + BmpRowBytes(bmp) * rows <= size;
}

// What the decoder cannot read in a TGA, in words, or "" (also for data that
// is no TGA at all).
std::string TgaUnsupported(const uint8_t* data, size_t size) {
    if (size < 18 || data[1] > 1) return {};
    const uint32_t type = data[2], bits = data[16];
    switch (type) {
    case 0:
        return "the TGA file holds no picture (image type 0)";
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        break;
    case 32:
    case 33:
        return "Huffman-compressed TGA pictures (image type " + std::to_string(type) + ") are not supported";
    default:
        return {};
    }
    const bool mapped = type == 1 || type == 9;
    if (mapped && data[1] == 0) return "a colour-mapped TGA picture without its colour map";
    if (mapped && bits != 8 && bits != 16)
        return "colour-mapped TGA pictures of " + std::to_string(bits) +
               "-bit indices are not supported (only 8 or 16)";
    if (!mapped && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        return "TGA pictures of " + std::to_string(bits) + " bits a pixel are not supported";
    return {};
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

// Walks a JPEG's segments from just after its start marker the way stb_image
// does and checks what the decoder trusts, returning "" or what is wrong:
//  - every Huffman table fits the decoder's 256 entries (more codes overwrite
//    its state), and each scan's tables and each component's quantisation
//    table were defined before they are used (the decoder's tables are not
//    cleared: an undefined one decodes through uninitialised memory);
//  - every component of the frame gets a scan that writes all its blocks (a
//    sequential scan, or a progressive one of the DC coefficients' first
//    pass), for the same reason;
//  - the file ends in an end-of-image marker after its last scan;
//  - the frame is one the decoder reads (baseline, extended or progressive
//    Huffman coding of 8-bit samples in 1, 3 or 4 components); otherwise the
//    feature is named.
// Between segments before the frame the decoder skips stray bytes up to the
// next 0xFF; so does this walk, anywhere (where the decoder does not skip,
// it refuses the file itself). In a scan's data 0xFF is always followed by
// 0 or a restart marker, so the next 0xFF with anything else is a marker.
std::string JpegProblem(const uint8_t* data, size_t size, size_t pos) {
    const std::string cut = "the picture is cut short or damaged";
    bool inScan = false, progressive = false, haveFrame = false;
    bool huffman[2][4] = {}; // [DC, AC][table id]
    bool quant[4] = {};
    struct Component {
        uint8_t Id, Table;
        bool Written;
    };
    std::vector<Component> components;
    while (pos + 1 < size) {
        if (inScan) {
            if (data[pos] != 0xFF || data[pos + 1] == 0 || (data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)) {
                ++pos;
                continue;
            }
            inScan = false;
        }
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) {
            if (!haveFrame) return cut;
            for (const Component& c : components)
                if (!c.Written) return cut;
            return {};
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > size) return cut;
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        const size_t body = pos + 4, end = pos + 2 + length;
        if (length < 2 || end > size) return cut;
        switch (marker) {
        case 0xC3:
            return "lossless JPEG pictures are not supported";
        case 0xC5:
        case 0xC6:
        case 0xC7:
            return "hierarchical JPEG pictures are not supported";
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return "arithmetic-coded JPEG pictures are not supported";
        case 0xC0:
        case 0xC1:
        case 0xC2: {
            if (haveFrame || length < 8) return cut;
            if (data[body] != 8)
                return "JPEG pictures of " + std::to_string(data[body]) + "-bit samples are not supported";
            const size_t count = data[body + 5];
            if (count != 1 && count != 3 && count != 4)
                return "JPEG pictures of " + std::to_string(count) + " colour components are not supported";
            if (length != 8 + 3 * count) return cut;
            for (size_t c = 0; c < count; ++c)
                components.push_back({data[body + 6 + 3 * c], data[body + 8 + 3 * c], false});
            haveFrame = true;
            progressive = marker == 0xC2;
            break;
        }
        case 0xC4:
            for (size_t t = body; t < end;) {
                if (t + 17 > end) return cut;
                const unsigned tableClass = data[t] >> 4, id = data[t] & 15;
                if (tableClass > 1 || id > 3) return cut;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += data[t + i];
                if (codes > 256) return cut;
                huffman[tableClass][id] = true;
                t += 17 + codes;
            }
            break;
        case 0xDB:
            for (size_t t = body; t < end;) {
                const unsigned precision = data[t] >> 4, id = data[t] & 15;
                if (precision > 1 || id > 3 || t + 1 + 64 * (precision + 1) > end) return cut;
                quant[id] = true;
                t += 1 + 64 * (precision + 1);
            }
            break;
        case 0xDA: {
            if (!haveFrame) return cut;
            const size_t count = length >= 3 ? data[body] : 0;
            if (count < 1 || length != 6 + 2 * count) return cut;
            const uint8_t spectralStart = data[body + 1 + 2 * count];
            const uint8_t approximationHigh = data[body + 3 + 2 * count] >> 4;
            const bool startsAtDc = spectralStart == 0;
            for (size_t c = 0; c < count; ++c) {
                const uint8_t id = data[body + 1 + 2 * c];
                const unsigned dc = data[body + 2 + 2 * c] >> 4, ac = data[body + 2 + 2 * c] & 15;
                if (dc > 3 || ac > 3) return cut;
                if ((!progressive || startsAtDc) && !huffman[0][dc]) return cut;
                if ((!progressive || !startsAtDc) && !huffman[1][ac]) return cut;
                const auto component = std::find_if(components.begin(), components.end(),
                                                    [id](const Component& k) { return k.Id == id; });
                if (component == components.end()) return cut;
                if (component->Table > 3 || !quant[component->Table]) return cut;
                if (!progressive || (startsAtDc && approximationHigh == 0)) component->Written = true;
            }
            inScan = true;
            break;
        }
        default:
            break;
        }
        pos = end;
    }
    return cut;
}

// Uncompressed BMPs of 1, 4 or 8 bits a pixel are decoded here rather than by
// stb_image, which keeps a 256-entry palette it does not clear and fills
// only the entries it reads (for OS/2 headers four fewer than the file
// holds), so a pixel naming a colour past them would take whatever that
// memory held. The palette the file holds is as long as its header says (all
// the bits allow when it says 0) and as fits before the pixels; a pixel
// naming a colour past it refuses the picture.
std::string DecodePalettedBmp(const uint8_t* data, const BmpHeader& bmp, Image& image) {
    const uint32_t entryBytes = bmp.InfoSize == 12 ? 3 : 4;
    const uint64_t room = (uint64_t(bmp.Offset) - bmp.HeadersEnd) / entryBytes;
    uint64_t claimed = uint64_t(1) << bmp.Bits;
    if (bmp.ColorsUsed != 0) claimed = std::min<uint64_t>(claimed, bmp.ColorsUsed);
    const uint32_t colours = static_cast<uint32_t>(std::min(claimed, room));
    if (colours == 0) return "the BMP picture has no palette";
    uint32_t palette[256];
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = data + bmp.HeadersEnd + size_t(i) * entryBytes;
        palette[i] = 0xFF000000u | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
    }
    const uint32_t width = static_cast<uint32_t>(bmp.Width);
    const uint32_t height = static_cast<uint32_t>(bmp.Height < 0 ? -bmp.Height : bmp.Height);
    const uint64_t rowBytes = BmpRowBytes(bmp);
    const uint32_t mask = (1u << bmp.Bits) - 1, perByte = 8 / bmp.Bits;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t fileRow = 0; fileRow < height; ++fileRow) {
        const uint32_t y = bmp.Height < 0 ? fileRow : height - 1 - fileRow;
        const uint8_t* row = data + bmp.Offset + fileRow * rowBytes;
        uint32_t* out = pixels.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shift = (perByte - 1 - x % perByte) * bmp.Bits;
            const uint32_t index = (row[x / perByte] >> shift) & mask;
            if (index >= colours)
                return "the BMP picture's pixel at " + std::to_string(x) + ", " + std::to_string(y) +
                       " names colour " + std::to_string(index) + ", past the " + std::to_string(colours) +
                       " of its palette";
            out[x] = palette[index];
        }
    }
    image.Width = width;
    image.Height = height;
    image.HasAlpha = false;
    image.Pixels = std::move(pixels);
    return {};
}

// stb_image takes a TGA's top-to-bottom bit (5) of the image descriptor but
// not its right-to-left bit (4): the rows of such a file come out mirrored.
void MirrorRows(Image& image) {
    for (uint32_t y = 0; y < image.Height; ++y) {
        const auto row = image.Pixels.begin() + ptrdiff_t(size_t(y) * image.Width);
        std::reverse(row, row + image.Width);
    }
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

bool WriteImageAs(FileKind kind, const std::string& path, const Image& image, std::string* why = nullptr) {
    const auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (image.Width == 0 || image.Height == 0 || image.Width > MaxSide || image.Height > MaxSide ||
        image.Pixels.size() != size_t(image.Width) * image.Height)
        return refuse("the picture's size cannot be written");
    std::vector<uint8_t> bytes;
    if (!Encode(kind, image, bytes) || bytes.empty()) return refuse("the picture cannot be encoded");
    std::string error;
    if (!os::WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
        return refuse(error);
    return true;
}

} // namespace

namespace {

// DecodeImage, telling a picture over the pixel limit (err::OutOfMemory) from
// one that does not decode (err::InvalidData). headerPixels, when given,
// receives the pixels the header promises once it has been read.
Result Decode(const uint8_t* data, size_t size, Image& image, uint64_t maxPixels, std::string* why,
              uint64_t* headerPixels = nullptr) {
    image = Image{};
    const auto refuse = [&](const std::string& reason, Result result = err::InvalidData) {
        if (why) *why = reason;
        return result;
    };
    if (!data || size == 0) return refuse("the file is empty");
    if (size > size_t(INT_MAX)) return refuse("the file is too large to decode");
    const size_t jpegBody = JpegBody(data, size);
    const bool isPng = LooksLikePng(data, size), isJpeg = jpegBody != 0, isBmp = LooksLikeBmp(data, size);
    const bool isTga = !isPng && !isJpeg && !isBmp;
    const char* cut = "the picture is cut short or damaged";

    // The checks of each format, and its size from the header alone, before
    // anything is decoded.
    int64_t w = 0, h = 0;
    BmpHeader bmp;
    if (isBmp) {
        if (!ReadBmpHeader(data, size, bmp)) return refuse(cut);
        if (const std::string unsupported = BmpUnsupported(bmp); !unsupported.empty())
            return refuse(unsupported);
        if (!BmpComplete(bmp, size)) return refuse(cut);
        w = bmp.Width;
        h = bmp.Height < 0 ? -bmp.Height : bmp.Height; // negative: stored top row first
    } else {
        if (isPng && !PngComplete(data, size)) return refuse(cut);
        if (isJpeg)
            if (const std::string problem = JpegProblem(data, size, jpegBody); !problem.empty())
                return refuse(problem);
        if (isTga) {
            if (const std::string unsupported = TgaUnsupported(data, size); !unsupported.empty())
                return refuse(unsupported);
            if (!TgaComplete(data, size)) return refuse("not a BMP, JPEG, PNG or TGA picture, or cut short");
        }
        int x = 0, y = 0, comp = 0;
        if (stbi_info_from_memory(data, static_cast<int>(size), &x, &y, &comp)) {
            w = x;
            h = y;
        } else if (isPng && size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
            // The decoder refuses sides over its limit without saying why: the size is told below.
            w = int64_t(Be32(data + 16));
            h = int64_t(Be32(data + 20));
            if (w <= MaxSide && h <= MaxSide)
                return refuse(std::string("the picture's header does not read (") + stbi_failure_reason() +
                              ")");
        } else {
            return refuse(std::string("the picture's header does not read (") + stbi_failure_reason() + ")");
        }
    }
    if (w <= 0 || h <= 0) return refuse("the picture has no pixels");
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (headerPixels) *headerPixels = pixels;
    if (uint64_t(w) > MaxSide || uint64_t(h) > MaxSide)
        return refuse("the picture is " + std::to_string(w) + " by " + std::to_string(h) +
                          " pixels, more than the 16384 a side allowed",
                      err::OutOfMemory);
    if (pixels > maxPixels)
        return refuse("the picture is " + std::to_string(w) + " by " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(maxPixels) + " pixels allowed",
                      err::OutOfMemory);

    if (isBmp && bmp.Bits <= 8) {
        const std::string problem = DecodePalettedBmp(data, bmp, image);
        return problem.empty() ? Ok : refuse(problem);
    }
    int x = 0, y = 0, fileChannels = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &x, &y, &fileChannels, 4);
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
    if (isTga && (data[17] & 0x10)) MirrorRows(image);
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
                             std::string* why, uint64_t* headerPixels) {
    texture.reset();
    if (headerPixels) *headerPixels = 0;
    Image image;
    {
        std::string bytes;
        const Result read = ReadFileBytes(path, MaxImageFileBytes, bytes, why);
        if (Failed(read)) return read;
        const Result decoded = Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image,
                                      maxPixels, why, headerPixels);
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

Result SaveSurfaceToPng(Surface& surface, const std::string& path, std::string* why) {
    Image image;
    const Result r = ReadSurface(surface, image);
    if (Failed(r)) {
        if (why) *why = "the picture cannot be read back from the device";
        return r;
    }
    return WriteImageAs(FileKind::Png, path, image, why) ? Ok : err::Fail;
}

} // namespace gfx
