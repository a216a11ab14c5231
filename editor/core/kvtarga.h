// KVTarga: reads Truevision TGA pictures for the editor's picture dialog.
//
// Only true-colour images are read: type 2 (uncompressed) and type 10
// (run-length encoded), 16, 24 or 32 bits a pixel. The decoded picture is one
// 32-bit value a pixel, A << 24 | R << 16 | G << 8 | B, with R, G and B already
// multiplied by A / 255 (premultiplied alpha), row 0 at the top and column 0
// at the left whatever the file's origin (bits 5 and 4 of the image
// descriptor: the top row first, each row's right end first). A file is
// checked to be long enough for its header and pixels before the picture is
// allocated, and one that ends early is refused with the reason, so a short
// file never costs the memory its header asks for. Reading only; drawing is
// the Qt side's (picturedialog.h). Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The picture cannot be read: an unsupported image type or pixel depth, a
// run-length packet past the last pixel, a header beyond the size limit, or
// a file that ends before its header or its pixels do.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The 18-byte file header, little-endian in the file.
struct TTGAHeader {
    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t ColorMapFirstEntry = 0;
    uint16_t ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0; // bits
    uint16_t XOrigin = 0;
    uint16_t YOrigin = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelDepth = 0; // bits
    uint8_t ImageDescriptor = 0;
};

// The decoded picture.
struct TTargaBitmap {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels; // row by row, row 0 at the top
};

class TTargaImage {
public:
    // The longest side read, pixels; a header beyond it fails the load before
    // anything is allocated.
    static constexpr int MaxSide = 4096;

    // Replaces the picture with the one read from the stream's current position
    // to its end. Throws EInvalidGraphic and leaves no bitmap; the header's
    // size is kept even then.
    void LoadFromStream(std::istream& stream);
    void LoadFromMemory(const uint8_t* data, size_t size);
    // Throws EInvalidGraphic also when the file cannot be read.
    void LoadFromFile(const std::string& path);

    // True while there is no bitmap (before a load, or after one that failed).
    bool GetEmpty() const { return !Bitmap; }
    int GetWidth() const { return TGAHeader.Width; }
    int GetHeight() const { return TGAHeader.Height; }
    // The pixel at column x, row y (row 0 at the top); 0 outside or without a bitmap.
    uint32_t Pixel(int x, int y) const;

    TTGAHeader TGAHeader;
    std::unique_ptr<TTargaBitmap> Bitmap;
    int BytesPerPixel = 0;
};
