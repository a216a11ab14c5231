// Picture files made byte by byte for the tests of both picture readers (the
// game's decoder and the editor's TGA reader): TGAs in any of the four
// origins and BMPs of any depth and row order, from one small picture whose
// pixels the tests know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// 0xAARRGGBB pixels, row 0 (the top) first.
struct Picture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
};

// 3 by 2: red, green, blue over white, black and half-transparent yellow.
inline Picture SmallPicture() {
    return {3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0x80FFFF00}};
}

inline void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// The picture's pixels in a file's order: rows from the bottom unless
// topDown, each row from the right when rightToLeft.
inline std::vector<uint32_t> InFileOrder(const Picture& picture, bool topDown, bool rightToLeft) {
    std::vector<uint32_t> order;
    for (uint32_t row = 0; row < picture.Height; ++row) {
        const uint32_t y = topDown ? row : picture.Height - 1 - row;
        for (uint32_t column = 0; column < picture.Width; ++column)
            order.push_back(picture.At(rightToLeft ? picture.Width - 1 - column : column, y));
    }
    return order;
}

enum class TgaKind {
    Raw24,   // type 2, B G R
    Raw32,   // type 2, B G R A
    Rle32,   // type 10: a raw packet of two, then runs of one
    Mapped8, // type 1: 8-bit indices into a 32-bit colour map
};

// A TGA of the picture. descriptor bit 5: the top row first; bit 4: each row
// from the right. The alpha bits of the descriptor say 8 for 32-bit kinds.
inline std::vector<uint8_t> TgaFile(const Picture& picture, TgaKind kind, uint8_t descriptor) {
    const std::vector<uint32_t> order = InFileOrder(picture, descriptor & 0x20, descriptor & 0x10);
    const bool mapped = kind == TgaKind::Mapped8;
    const uint8_t depth = kind == TgaKind::Raw24 ? 24 : mapped ? 8 : 32;
    std::vector<uint8_t> file = {0, uint8_t(mapped ? 1 : 0),
                                 uint8_t(mapped                   ? 1
                                         : kind == TgaKind::Rle32 ? 10
                                                                  : 2)};
    PutLe16(file, 0);                                                 // first map entry
    PutLe16(file, mapped ? static_cast<uint32_t>(order.size()) : 0u); // map length
    file.push_back(mapped ? 32 : 0);                                  // map entry bits
    PutLe16(file, 0);
    PutLe16(file, 0);
    PutLe16(file, picture.Width);
    PutLe16(file, picture.Height);
    file.push_back(depth);
    file.push_back(static_cast<uint8_t>(descriptor | (depth == 24 ? 0 : 8)));
    const auto put = [&](uint32_t argb, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(argb >> (8 * i)));
    };
    switch (kind) {
    case TgaKind::Raw24:
    case TgaKind::Raw32:
        for (uint32_t argb : order) put(argb, depth / 8);
        break;
    case TgaKind::Rle32:
        file.push_back(0x01); // raw packet of two
        put(order[0], 4);
        put(order[1], 4);
        for (size_t i = 2; i < order.size(); ++i) {
            file.push_back(0x80); // run of one
            put(order[i], 4);
        }
        break;
    case TgaKind::Mapped8:
        for (uint32_t argb : order) put(argb, 4); // the map: one entry a pixel, in file order
        for (size_t i = 0; i < order.size(); ++i) file.push_back(static_cast<uint8_t>(i));
        break;
    }
    return file;
}

// A BMP: file header, an info header of infoSize bytes (12: OS/2, 40:
// Windows), the palette (B G R, and a zero byte unless OS/2) and the rows as
// given, in file order, each padded to four bytes. height < 0 says the top
// row comes first.
inline std::vector<uint8_t> BmpFile(uint32_t infoSize, int32_t width, int32_t height, uint16_t bits,
                                    const std::vector<uint32_t>& palette,
                                    const std::vector<std::vector<uint8_t>>& rows, uint32_t compression = 0,
                                    uint32_t coloursUsed = 0) {
    const uint32_t entry = infoSize == 12 ? 3 : 4;
    const uint32_t offset = 14 + infoSize + static_cast<uint32_t>(palette.size()) * entry;
    std::vector<uint8_t> file = {'B', 'M'};
    PutLe32(file, 0); // file size, unread
    PutLe32(file, 0);
    PutLe32(file, offset);
    PutLe32(file, infoSize);
    if (infoSize == 12) {
        PutLe16(file, static_cast<uint32_t>(width));
        PutLe16(file, static_cast<uint32_t>(height));
        PutLe16(file, 1);
        PutLe16(file, bits);
    } else {
        PutLe32(file, static_cast<uint32_t>(width));
        PutLe32(file, static_cast<uint32_t>(height));
        PutLe16(file, 1);
        PutLe16(file, bits);
        PutLe32(file, compression);
        PutLe32(file, 0); // image size
        PutLe32(file, 2835);
        PutLe32(file, 2835);
        PutLe32(file, coloursUsed);
        PutLe32(file, 0);
        file.resize(14 + infoSize, 0);
    }
    for (uint32_t argb : palette) {
        file.push_back(static_cast<uint8_t>(argb));
        file.push_back(static_cast<uint8_t>(argb >> 8));
        file.push_back(static_cast<uint8_t>(argb >> 16));
        if (entry == 4) file.push_back(0);
    }
    for (const std::vector<uint8_t>& row : rows) {
        file.insert(file.end(), row.begin(), row.end());
        file.resize(file.size() + (4 - row.size() % 4) % 4, 0);
    }
    return file;
}

} // namespace testing_support
