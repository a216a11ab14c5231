// Reading TGA pictures into premultiplied 32-bit pixels.
#include "editor/core/kvtarga.h"
#include "editor/ui/picturedialog.h"
#include "platform/gfx/image.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Fields of the 18-byte TGA header that the tests vary. The defaults describe an uncompressed
// (type 2), 24-bit, 2 x 2 picture stored bottom row first (descriptor 0), with no image ID and no
// colour map.
struct Header {
    uint8_t Type = 2;
    uint8_t Depth = 24;
    uint16_t Width = 2;
    uint16_t Height = 2;
    uint8_t Descriptor = 0;
    uint8_t IdLength = 0;
    uint16_t MapLength = 0;
    uint8_t MapEntryBits = 0;
};

// Lays out the header little-endian. Byte 1, the colour-map type, becomes 1 whenever MapLength is
// nonzero. The map's first index and the x/y origin are written as zero. Filler bytes for the ID
// and map follow, then the pixel data as given.
std::vector<uint8_t> Tga(const Header& h, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file = {h.IdLength,
                                 static_cast<uint8_t>(h.MapLength ? 1 : 0),
                                 h.Type,
                                 0,
                                 0,
                                 static_cast<uint8_t>(h.MapLength & 0xFF),
                                 static_cast<uint8_t>(h.MapLength >> 8),
                                 h.MapEntryBits,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(h.Width & 0xFF),
                                 static_cast<uint8_t>(h.Width >> 8),
                                 static_cast<uint8_t>(h.Height & 0xFF),
                                 static_cast<uint8_t>(h.Height >> 8),
                                 h.Depth,
                                 h.Descriptor};
    // Entry bits round up to whole bytes, so 24 bits give 3 and 15 give 2. IdLength 3 with two
    // 24-bit entries gives 3 + 2 * 3 = 9 skipped bytes.
    const size_t skipped = h.IdLength + static_cast<size_t>(h.MapLength) * ((h.MapEntryBits + 7) / 8);
    for (size_t i = 0; i < skipped; ++i) file.push_back(0xAB); // image ID, then colour map
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Any exception from the load propagates, so this is only for files that should read.
TTargaImage Load(const std::vector<uint8_t>& file) {
    TTargaImage image;
    image.LoadFromMemory(file.data(), file.size());
    return image;
}

// Returns the EInvalidGraphic message, or an empty string when the load succeeds. The image is
// taken by reference so the caller can check what a failed load left behind. Other exception types
// are not caught.
std::string LoadError(const std::vector<uint8_t>& file, TTargaImage& image) {
    try {
        image.LoadFromMemory(file.data(), file.size());
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "";
}

// A 0xAARRGGBB colour with R, G and B multiplied by A / 255, as the reader keeps it.
uint32_t Premultiplied(uint32_t c) {
    // (v * a * 2 + 255) / 510 is v * a / 255 rounded with halves going up. For R 255 at A 128:
    // 65535 / 510 truncates to 128, matching the 0x80800000 case below.
    const uint32_t a = c >> 24;
    const auto channel = [a](uint32_t v) { return (v * a * 2 + 255) / 510; };
    return a << 24 | channel((c >> 16) & 0xFF) << 16 | channel((c >> 8) & 0xFF) << 8 | channel(c & 0xFF);
}

// Descriptor 0 stores the bottom row first, so the first stored pixels land at y = 1; descriptor
// 0x20 puts them at y = 0. A 24-bit pixel reads back as 0xFFRRGGBB.
TEST(Targa, RowOrderFollowsTheDescriptor) {
    // Four 24-bit pixels B, G, R: the first is red.
    const std::vector<uint8_t> pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    struct Case {
        uint8_t Descriptor;
        int FirstRow;
    };
    for (const Case c : {Case{0x00, 1}, Case{0x20, 0}}) {
        // Only Descriptor is set; the rest keep the Header defaults of type 2, 24 bits and 2 x 2.
        const TTargaImage image = Load(Tga({.Descriptor = c.Descriptor}, pixels));
        EXPECT_EQ(image.Pixel(0, c.FirstRow), 0xFFFF0000u) << int(c.Descriptor);
        EXPECT_EQ(image.Pixel(1, c.FirstRow), 0xFF00FF00u);
        EXPECT_EQ(image.Pixel(0, 1 - c.FirstRow), 0xFF0000FFu);
        EXPECT_EQ(image.Pixel(1, 1 - c.FirstRow), 0xFFFFFFFFu);
    }
}

// All four origins read the same picture as the game's decoder does: bit 5 of
// the descriptor puts the top row first, bit 4 each row's right end first.
TEST(Targa, EveryOriginReadsAsThePlatformDecoderReadsIt) {
    const testing_support::Picture picture = testing_support::SmallPicture();
    for (const auto kind :
         {testing_support::TgaKind::Raw24, testing_support::TgaKind::Raw32, testing_support::TgaKind::Rle32})
        for (const uint8_t origin : {0x00, 0x10, 0x20, 0x30}) {
            // The same bytes go to both readers. The reference pixels are straight alpha, so they
            // are premultiplied before comparing. The loops take the picture as 3 wide and 2 high,
            // indexed y * 3 + x.
            const std::vector<uint8_t> file = testing_support::TgaFile(picture, kind, origin);
            const TTargaImage image = Load(file);
            gfx::Image reference;
            ASSERT_TRUE(gfx::DecodeImage(file.data(), file.size(), reference));
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(image.Pixel(int(x), int(y)), Premultiplied(reference.Pixels[y * 3 + x]))
                        << "kind " << int(kind) << ", origin " << int(origin) << ", at " << x << "," << y;
        }
}

// A 16-bit pixel is little-endian with 5 bits per channel scaled to 0..255, so bytes FF 7F are
// 0x7FFF. BytesPerPixel follows the depth: 2, 3 or 4.
TEST(Targa, PixelsOfEachDepth) {
    struct Case {
        uint8_t Depth;
        std::vector<uint8_t> Stored;
        uint32_t Expected;
    };
    const Case cases[] = {
        {32, {0, 0, 255, 128}, 0x80800000u},  // A 128 premultiplies R 255 to 128
        {32, {200, 100, 50, 0}, 0x00000000u}, // A 0: black and fully transparent
        {32, {10, 20, 30, 255}, 0xFF1E140Au}, // opaque: as stored
        {16, {0xFF, 0x7F}, 0xFFFFFFFFu},      // 0x7FFF: opaque white
        {16, {0x1F, 0x00}, 0xFF0000FFu},      // 0x001F: blue
        {16, {0xFF, 0xFF}, 0xFFFFFFFFu},      // bit 15 is ignored
        {16, {0x10, 0x00}, 0xFF000084u},      // 16 / 31 * 255 = 131.6 -> 132
        {24, {1, 2, 3}, 0xFF030201u},
    };
    for (const Case& c : cases) {
        const TTargaImage image = Load(Tga({.Depth = c.Depth, .Width = 1, .Height = 1}, c.Stored));
        EXPECT_EQ(image.Pixel(0, 0), c.Expected) << int(c.Depth) << " bits";
        EXPECT_EQ(image.BytesPerPixel, c.Depth / 8);
    }
}

// In type 10 a packet byte with the high bit set is a run of (low 7 bits + 1) copies of the one
// pixel after it, so 0x83 gives 4. Without the high bit it is that many raw pixels, so 0x00 gives
// 1. The nine filler bytes of ID and map must be skipped before the first packet.
TEST(Targa, RunAndRawPacketsAndSkippedIdAndColourMap) {
    // A 5 x 1 image: a run of four blue pixels (0x83), then a raw packet of one red (0x00).
    const std::vector<uint8_t> data = {0x83, 255, 0, 0, 0x00, 0, 0, 255};
    const TTargaImage image = Load(
        Tga({.Type = 10, .Width = 5, .Height = 1, .IdLength = 3, .MapLength = 2, .MapEntryBits = 24}, data));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixel(x, 0), 0xFF0000FFu) << x;
    EXPECT_EQ(image.Pixel(4, 0), 0xFFFF0000u);
}

// The run of three fills the bottom row (y = 1) and spills into (0, 0); the raw packet supplies
// (1, 0).
TEST(Targa, PacketsMayCrossRowEnds) {
    // 2 x 2, bottom row first: one run of three white, then one raw black.
    const TTargaImage image = Load(Tga({.Type = 10}, {0x82, 255, 255, 255, 0x00, 0, 0, 0}));
    EXPECT_EQ(image.Pixel(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image.Pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image.Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.Pixel(1, 0), 0xFF000000u);
}

// A failed load leaves no bitmap but keeps the width and height read from the header. The same
// image is reused, so each failure must also clear the state of the one before.
TEST(Targa, UnsupportedTypesAndDepthsFailWithTheirMessages) {
    TTargaImage image;
    EXPECT_EQ(LoadError(Tga({.Type = 1, .Depth = 8, .Width = 7, .Height = 3}, {}), image),
              "Targa Imagetype not supported (1)");
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetWidth(), 7);
    EXPECT_EQ(image.GetHeight(), 3);

    EXPECT_EQ(LoadError(Tga({.Type = 2, .Depth = 8, .Width = 4, .Height = 5}, {1, 2, 3}), image),
              "Targa bit depth not supported (8)");
    EXPECT_TRUE(image.GetEmpty()) << "no bitmap after a failed load";
    EXPECT_EQ(image.GetHeight(), 5);

    // A type that is supported (10) is still refused for a depth it cannot read.
    EXPECT_EQ(LoadError(Tga({.Type = 10, .Depth = 15}, {}), image), "Targa bit depth not supported (15)");
}

// 0x84 asks for 5 pixels in a 2 x 2 picture of 4.
TEST(Targa, ARunPastTheLastPixelFails) {
    TTargaImage image;
    EXPECT_EQ(LoadError(Tga({.Type = 10}, {0x84, 1, 2, 3}), image),
              "Targa run-length packet past the last pixel");
    EXPECT_TRUE(image.GetEmpty());
}

// A file that ends before its header or its pixels do is refused, saying so;
// the length is checked before the picture is allocated, so a header that
// asks for 64 MB costs nothing when the data is not there.
TEST(Targa, AFileThatEndsEarlyIsRefusedWithTheReason) {
    // Stored top row first, so the fourth stored pixel (6, 6, 6) is at (1, 1).
    const std::vector<uint8_t> whole = Tga({.Descriptor = 0x20}, {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6});
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        std::string Error;
    };
    // A 4096 x 4096 x 32-bit header asks for 64 MB with none of it present. For the cut raw
    // packet, 0x03 announces four 3-byte pixels but only 7 bytes follow; 26 equals its 18 header
    // bytes plus 8 data bytes.
    const Case cases[] = {
        {"the header alone, less a byte", std::vector<uint8_t>(whole.begin(), whole.begin() + 17),
         "Targa file ends inside its header (17 of 18 bytes)"},
        {"no bytes", {}, "Targa file ends inside its header (0 of 18 bytes)"},
        {"the header alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 18),
         "Targa data ends early (0 bytes for 4 pixels of 24 bits)"},
        {"two of four pixels", Tga({.Descriptor = 0x20}, {9, 9, 9, 8, 8, 8}),
         "Targa data ends early (6 bytes for 4 pixels of 24 bits)"},
        {"an ID longer than the file", Tga({.IdLength = 200}, {}),
         "Targa data ends early (0 bytes for 4 pixels of 24 bits)"},
        {"a 4096 by 4096 header and no pixels", Tga({.Depth = 32, .Width = 4096, .Height = 4096}, {}),
         "Targa data ends early (0 bytes for 16777216 pixels of 32 bits)"},
        {"too few run-length packets", Tga({.Type = 10, .Width = 300, .Height = 1}, {0x81, 1, 2, 3}),
         "Targa data ends early (4 bytes for 300 pixels of 24 bits)"},
        {"a raw packet cut short", Tga({.Type = 10}, {0x03, 1, 2, 3, 4, 5, 6, 7}),
         "Targa data ends early (26 bytes)"},
    };
    for (const Case& c : cases) {
        TTargaImage image;
        EXPECT_EQ(LoadError(c.File, image), c.Error) << c.Name;
        EXPECT_TRUE(image.GetEmpty()) << c.Name;
    }
    EXPECT_EQ(Load(whole).Pixel(1, 1), 0xFF060606u) << "the whole file reads";
}

TEST(Targa, AHeaderBeyondTheSizeLimitFailsBeforeAllocating) {
    TTargaImage image;
    EXPECT_EQ(LoadError(Tga({.Width = 65535, .Height = 65535}, {}), image),
              "Targa image too large (65535 x 65535)");
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetWidth(), 65535);

    // The limit is on each side, so a long strip is refused as well.
    struct Case {
        uint16_t Width, Height;
        bool Read;
    };
    const Case cases[] = {
        {4096, 1, true}, {1, 4096, true}, {4097, 1, false}, {65535, 256, false}, {256, 65535, false}};
    for (const Case& c : cases) {
        // The bool multiplies as 0 or 1: accepted sizes get width * height * 3 bytes of data, such
        // as 12288 for 4096 x 1, and refused ones get none.
        const std::vector<uint8_t> pixels(size_t(c.Width) * c.Height * 3 * c.Read, 0x40);
        const std::string error = LoadError(Tga({.Width = c.Width, .Height = c.Height}, pixels), image);
        EXPECT_EQ(error.empty(), c.Read) << c.Width << " x " << c.Height << ": " << error;
        EXPECT_EQ(image.GetEmpty(), !c.Read) << c.Width << " x " << c.Height;
    }
}

// Four bytes of junk precede the file and the stream is positioned past them, so the read must
// start at the stream's current position.
TEST(Targa, StreamsAreReadFromTheirCurrentPositionAndALoadReplacesThePicture) {
    const std::vector<uint8_t> first = Tga({.Width = 1, .Height = 1}, {1, 2, 3});
    std::string bytes = "junk";
    bytes.append(first.begin(), first.end());
    std::istringstream stream(bytes);
    stream.seekg(4);
    TTargaImage image;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.Pixel(0, 0), 0xFF030201u);

    // A failed load into an image that already holds a picture must drop that picture. A missing
    // file surfaces as EInvalidGraphic.
    EXPECT_EQ(LoadError(Tga({.Type = 3}, {}), image), "Targa Imagetype not supported (3)");
    EXPECT_TRUE(image.GetEmpty()) << "the old picture is gone";
    EXPECT_THROW(image.LoadFromFile("no/such/picture.tga"), EInvalidGraphic);
}

// Pixel-for-pixel against the platform loader, premultiplying the reference as in the origin test.
TEST(Targa, TheRepositoryPicturesReadAsThePlatformDecoderReadsThem) {
    for (const char* name : {"good/images/picture.tga", "good/images/picture_rle.tga"}) {
        TTargaImage image;
        image.LoadFromFile(testing_support::Fixture(name));
        gfx::Image reference;
        ASSERT_TRUE(gfx::LoadImageFile(testing_support::Fixture(name), reference)) << name;
        ASSERT_EQ(image.GetWidth(), static_cast<int>(reference.Width));
        ASSERT_EQ(image.GetHeight(), static_cast<int>(reference.Height));
        for (uint32_t y = 0; y < reference.Height; ++y)
            for (uint32_t x = 0; x < reference.Width; ++x) {
                const uint32_t expected = Premultiplied(reference.Pixels[y * reference.Width + x]);
                EXPECT_EQ(image.Pixel(static_cast<int>(x), static_cast<int>(y)), expected)
                    << name << " at " << x << "," << y;
            }
    }
    for (const char* name : {"bad/images/truncated.tga", "bad/images/truncated_rle.tga"}) {
        // Cut short: refused as the platform decoder refuses them, the header's size still told.
        TTargaImage image;
        // A truncated fixture must throw and leave no bitmap, yet its header's width is still
        // kept.
        EXPECT_THROW(image.LoadFromFile(testing_support::Fixture(name)), EInvalidGraphic) << name;
        EXPECT_TRUE(image.GetEmpty()) << name;
        EXPECT_GT(image.GetWidth(), 0) << name;
    }
}

// Premultiplied 0x80800000 over white: red 128 + 255 * 127 / 255 = 255, green and blue 0 + 127.
// (1, 2) lies inside the left-half rectangle and (3, 2) outside it. A default TTargaImage has no
// bitmap and must draw nothing.
TEST(Targa, DrawingBlendsThePremultipliedPictureOverTheCanvas) {
    // Half-transparent red over white: red stays full, green and blue halve.
    const TTargaImage image = Load(Tga({.Depth = 32, .Width = 1, .Height = 1}, {0, 0, 255, 128}));
    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        DrawTarga(image, painter, QRect(0, 0, 2, 4));         // stretched over the left half
        DrawTarga(TTargaImage(), painter, QRect(0, 0, 4, 4)); // no bitmap: nothing
    }
    const QRgb blended = canvas.pixel(1, 2);
    EXPECT_EQ(qRed(blended), 255);
    EXPECT_NEAR(qGreen(blended), 127, 1);
    EXPECT_NEAR(qBlue(blended), 127, 1);
    EXPECT_EQ(canvas.pixel(3, 2), qRgb(255, 255, 255));
}

} // namespace
