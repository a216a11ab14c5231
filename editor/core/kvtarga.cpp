/*
 * Decodes TGA data into a TTargaBitmap of premultiplied 32-bit pixels, with file and stream
 * loading funnelling into LoadFromMemory. LoadFromMemory parses the header into TGAHeader, skips
 * the id and colour map, refuses unsupported types and oversized pictures, then runs a TDecoder
 * over a TByteReader placed at the first pixel. TDecoder::Start checks depth and available bytes
 * before allocating. Only then do ReadRaw or ReadRLE fill the bitmap through SetPixel, which
 * reorders pixels to top-left first. The bitmap moves into the image only after decoding finishes,
 * so a throw anywhere leaves Bitmap empty.
 */
#include "editor/core/kvtarga.h"

#include "platform/os/paths.h"

#include <algorithm>
#include <fstream>

namespace {

// Reads the copy of the stream; a read past its end fails the load.
class TByteReader {
public:
    // data must outlive the reader; Position only grows, one byte per Byte call or by Skip.
    TByteReader(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    uint8_t Byte() {
        if (Position >= Size)
            throw EInvalidGraphic("Targa data ends early (" + std::to_string(Size) + " bytes)");
        return Data[Position++];
    }
    // count bytes as a little-endian value (count at most 4).
    uint32_t Value(int count) {
        uint32_t value = 0;
        // The first byte is the lowest: bytes 0x34, 0x12 with count 2 give 0x1234.
        for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // Skip may carry Position past Size, for example with a colour map longer than the data; Left
    // then gives 0 instead of wrapping, and the next Byte throws.
    size_t Left() const { return Position < Size ? Size - Position : 0; }
    void Skip(size_t count) { Position += count; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
};

uint32_t Scale5(uint32_t c) {
    // Adding 15 before dividing by 31 rounds: 16 gives 4095 / 31 = 132, as 16 * 255 / 31 is about
    // 131.6; 31 gives 255.
    return (c * 255 + 15) / 31; // c / 31 * 255, rounded
}

uint32_t Premultiply(uint32_t c, uint32_t a) {
    // Adding 255 over 510 adds a half before truncating: c 100, a 128 gives 25855 / 510 = 50, as
    // 12800 / 255 is about 50.2.
    return (c * a * 2 + 255) / 510; // c * a / 255, rounded; never a half
}

class TDecoder {
public:
    TDecoder(TTargaImage& image, TByteReader& reader) : Image(image), Reader(reader) {}

    // Checks the depth and that the data can hold the picture, then makes the
    // bitmap. Raw pixels must all be there; run-length data must have at
    // least a packet byte and a pixel for every 128 pixels.
    void Start() {
        const TTGAHeader& header = Image.TGAHeader;
        if (header.PixelDepth != 16 && header.PixelDepth != 24 && header.PixelDepth != 32)
            throw EInvalidGraphic("Targa bit depth not supported (" + std::to_string(header.PixelDepth) +
                                  ")");
        // Width and Height were checked against MaxSide before Start, so Count fits; a zero side
        // gives Count 0, needs no bytes, and leaves an empty bitmap.
        Count = static_cast<size_t>(header.Width) * header.Height;
        const size_t pixelBytes = static_cast<size_t>(Image.BytesPerPixel);
        const size_t needed =
            header.ImageType == 2 ? Count * pixelBytes : (Count + 127) / 128 * (1 + pixelBytes);
        if (Reader.Left() < needed)
            throw EInvalidGraphic("Targa data ends early (" + std::to_string(Reader.Left()) + " bytes for " +
                                  std::to_string(Count) + " pixels of " + std::to_string(header.PixelDepth) +
                                  " bits)");
        // With bit 5 clear the file stores the bottom row first; with bit 4 set it stores each row
        // right to left.
        FlippedRows = (header.ImageDescriptor & 0x20) == 0;
        FlippedColumns = (header.ImageDescriptor & 0x10) != 0;
        auto bitmap = std::make_unique<TTargaBitmap>();
        bitmap->Width = header.Width;
        bitmap->Height = header.Height;
        bitmap->Pixels.assign(Count, 0);
        Bitmap = std::move(bitmap);
    }

    void ReadRaw() {
        for (size_t i = 0; i < Count; ++i) SetPixel(i, ConvertPixel(ReadPixel()));
    }

    void ReadRLE() {
        size_t i = 0;
        while (i < Count) {
            const uint8_t packet = Reader.Byte();
            const size_t n = (packet & 0x7F) + 1u;
            // n runs from 1 to 128; a packet reaching past the picture is refused rather than
            // written beyond Pixels.
            if (n > Count - i) throw EInvalidGraphic("Targa run-length packet past the last pixel");
            // With the high bit set, one pixel is converted once and repeated n times; otherwise n
            // separate pixels follow.
            if (packet & 0x80) {
                const uint32_t value = ConvertPixel(ReadPixel());
                for (size_t k = 0; k < n; ++k) SetPixel(i++, value);
            } else {
                for (size_t k = 0; k < n; ++k) SetPixel(i++, ConvertPixel(ReadPixel()));
            }
        }
    }

    // The finished picture, handed to the image only once it is whole.
    std::unique_ptr<TTargaBitmap> Bitmap;

private:
    // Start has limited BytesPerPixel to 2, 3 or 4, within Value's limit.
    uint32_t ReadPixel() { return Reader.Value(Image.BytesPerPixel); }

    uint32_t ConvertPixel(uint32_t stored) const {
        switch (Image.TGAHeader.PixelDepth) {
        // Blue, green and red take 5 bits each from the low end; the top bit is ignored and the
        // pixel is opaque.
        case 16: {
            const uint32_t b = Scale5(stored & 0x1F), g = Scale5((stored >> 5) & 0x1F),
                           r = Scale5((stored >> 10) & 0x1F);
            return 0xFF000000u | r << 16 | g << 8 | b;
        }
        case 24:
            return 0xFF000000u | (stored & 0xFFFFFF);
        // Only depth 32 reaches here after Start's check; the top byte is alpha, and the colours
        // are premultiplied by it.
        default: {
            const uint32_t a = stored >> 24;
            const uint32_t r = Premultiply((stored >> 16) & 0xFF, a),
                           g = Premultiply((stored >> 8) & 0xFF, a), b = Premultiply(stored & 0xFF, a);
            return a << 24 | r << 16 | g << 8 | b;
        }
        }
    }

    void SetPixel(size_t i, uint32_t value) {
        const size_t width = static_cast<size_t>(Bitmap->Width);
        size_t row = i / width;
        size_t column = i % width;
        // In a 4 x 3 bottom-up picture, i 0 is row 0, mirrored to row 2, the bottom of the bitmap.
        if (FlippedRows) row = static_cast<size_t>(Bitmap->Height) - 1 - row;
        if (FlippedColumns) column = width - 1 - column;
        Bitmap->Pixels[row * width + column] = value;
    }

    TTargaImage& Image;
    TByteReader& Reader;
    bool FlippedRows = false;
    bool FlippedColumns = false;
    size_t Count = 0;
};

constexpr size_t HeaderBytes = 18;

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

void TTargaImage::LoadFromMemory(const uint8_t* data, size_t size) {
    Bitmap.reset();
    // The header as far as the data goes, zeros past its end.
    uint8_t bytes[HeaderBytes] = {};
    // Only bytes that exist are copied, so a short buffer still fills the header fields, with
    // zeros past its end, before the size check throws.
    std::copy(data, data + std::min(size, HeaderBytes), bytes);
    TTGAHeader& h = TGAHeader;
    h.IdLength = bytes[0];
    h.ColorMapType = bytes[1];
    h.ImageType = bytes[2];
    h.ColorMapFirstEntry = Word(bytes + 3);
    h.ColorMapLength = Word(bytes + 5);
    h.ColorMapEntrySize = bytes[7];
    h.XOrigin = Word(bytes + 8);
    h.YOrigin = Word(bytes + 10);
    h.Width = Word(bytes + 12);
    h.Height = Word(bytes + 14);
    h.PixelDepth = bytes[16];
    h.ImageDescriptor = bytes[17];
    // Set before any throw, so GetWidth and GetHeight report the file's header even after a failed
    // load.
    BytesPerPixel = h.PixelDepth / 8;
    if (size < HeaderBytes)
        throw EInvalidGraphic("Targa file ends inside its header (" + std::to_string(size) + " of " +
                              std::to_string(HeaderBytes) + " bytes)");

    TByteReader reader(data, size);
    // The id and colour map are skipped even for types 2 and 10; each entry's size in bits rounds
    // up to whole bytes, so 15-bit entries take 2 each.
    reader.Skip(HeaderBytes + h.IdLength);
    if (h.ColorMapLength != 0) reader.Skip(size_t{h.ColorMapLength} * ((h.ColorMapEntrySize + 7u) / 8u));

    if (h.ImageType != 2 && h.ImageType != 10)
        throw EInvalidGraphic("Targa Imagetype not supported (" + std::to_string(h.ImageType) + ")");
    if (h.Width > MaxSide || h.Height > MaxSide)
        throw EInvalidGraphic("Targa image too large (" + std::to_string(h.Width) + " x " +
                              std::to_string(h.Height) + ")");
    TDecoder decoder(*this, reader);
    decoder.Start();
    if (h.ImageType == 2)
        decoder.ReadRaw();
    else
        decoder.ReadRLE();
    Bitmap = std::move(decoder.Bitmap);
}

void TTargaImage::LoadFromStream(std::istream& stream) {
    // The most a readable picture can use: header, id, the largest colour map,
    // and every pixel of the largest picture in a run-length packet of its own.
    // The decoder never looks past it, so a huge file is not read to its end.
    constexpr size_t MaxUsefulBytes = 18 + 255 + 65535 * 4 + size_t{MaxSide} * MaxSide * 5;
    std::vector<uint8_t> data;
    std::vector<char> chunk(1 << 16);
    while (data.size() < MaxUsefulBytes) {
        const size_t want = std::min(chunk.size(), MaxUsefulBytes - data.size());
        stream.read(chunk.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<size_t>(stream.gcount());
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read means the stream ended or failed; LoadFromMemory then decides whether what
        // arrived is enough.
        if (got < want) break;
    }
    LoadFromMemory(data.data(), data.size());
}

void TTargaImage::LoadFromFile(const std::string& path) {
    std::ifstream file(os::ResolvePath(path), std::ios::binary);
    if (!file) {
        Bitmap.reset();
        // The header is cleared too, so sizes read 0 after a file that cannot be opened, unlike a
        // bad file whose header is kept.
        TGAHeader = TTGAHeader{};
        throw EInvalidGraphic("Cannot open file \"" + path + "\"");
    }
    LoadFromStream(file);
}

uint32_t TTargaImage::Pixel(int x, int y) const {
    // Negative coordinates are refused before the comparison with the int Width and Height, and
    // before the size_t index is formed.
    if (!Bitmap || x < 0 || y < 0 || x >= Bitmap->Width || y >= Bitmap->Height) return 0;
    return Bitmap
        ->Pixels[static_cast<size_t>(y) * static_cast<size_t>(Bitmap->Width) + static_cast<size_t>(x)];
}
