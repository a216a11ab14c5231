// Picture files: decoding each kind, refusing bad data, writing, and textures
// and surfaces made from and read back into images.
#include "platform/gfx/image.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace gfx;
using testing_support::BmpFile;
using testing_support::Fixture;
using testing_support::Picture;
using testing_support::ReadFile;
using testing_support::SmallPicture;
using testing_support::TempDir;
using testing_support::TgaFile;
using testing_support::TgaKind;

// Reads a whole file and copies it byte for byte into a vector for the decoder's
// pointer-and-length form.
std::vector<uint8_t> Bytes(const std::string& path) {
    const std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Compares two packed colours one byte at a time, alpha included; any byte differing by more than
// tolerance fails. Example: 0xFFF01010 against Red with 24 differs by 16, 16, 15 and 0, so it is
// near.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

// Colours are packed as ARGB with alpha in the top byte, the layout Image.Pixels is compared in.
constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;
constexpr uint32_t Black = 0xFF000000, Yellow = 0xFFFFFF00, Cyan = 0xFF00FFFF;

// One fixture file and the exact pixels it must decode to; only lossless kinds, so equality is
// exact.
struct GoodCase {
    const char* File;
    bool HasAlpha;
    std::vector<uint32_t> Pixels; // 4x2, row 0 first
};

TEST(Image, DecodesEachFileKindTopRowFirst) {
    const GoodCase cases[] = {
        {"picture.bmp", false, {Red, Green, Blue, White, Black, Yellow, Red, Cyan}},
        {"picture.tga", false, {Red, Green, Blue, White, Black, Yellow, Red, Cyan}},
        {"picture.png", true, {Red, Green, Blue, White, Black, Yellow, 0x80FF0000, Cyan}},
        {"picture_rle.tga", true, {Red, Red, Red, Green, 0x400000FF, 0x400000FF, 0x400000FF, 0x400000FF}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.File);
        Image image;
        ASSERT_TRUE(LoadImageFile(Fixture(std::string("good/images/") + c.File), image));
        EXPECT_EQ(image.Width, 4u);
        EXPECT_EQ(image.Height, 2u);
        // Only the PNG and the RLE TGA report alpha; the BMP and plain TGA decode opaque with
        // HasAlpha false.
        EXPECT_EQ(image.HasAlpha, c.HasAlpha);
        EXPECT_EQ(image.Pixels, c.Pixels);
    }
}

// JPEG is lossy, so only points well inside each 8-pixel quadrant are checked, each within 24 per
// channel of the pure colour.
TEST(Image, DecodesJpegWithinLossyTolerance) {
    Image image;
    ASSERT_TRUE(LoadImageFile(Fixture("good/images/quadrants.jpg"), image));
    ASSERT_EQ(image.Width, 16u);
    ASSERT_EQ(image.Height, 16u);
    EXPECT_FALSE(image.HasAlpha);
    auto at = [&](int x, int y) { return image.Pixels[y * 16 + x]; };
    EXPECT_TRUE(Near(at(3, 3), Red, 24));
    EXPECT_TRUE(Near(at(12, 3), Green, 24));
    EXPECT_TRUE(Near(at(3, 12), Blue, 24));
    EXPECT_TRUE(Near(at(12, 12), White, 24));
}

TEST(Image, FindsFilesThroughWindowsPaths) {
    const std::string root = Fixture("");
    Image image;
    // A Windows path with backslashes and different letter case must still find the file on disk.
    EXPECT_TRUE(LoadImageFile(root + "GOOD\\Images\\PICTURE.PNG", image));
    EXPECT_EQ(image.Width, 4u);
}

// Width is preset to 7 so a refusal is seen to reset the image instead of leaving earlier
// contents.
TEST(Image, RefusesBadFilesWithoutCrashing) {
    for (const char* file :
         {"empty.png", "truncated.png", "truncated.bmp", "truncated.tga", "truncated_rle.tga",
          "truncated.jpg", "oversized.png", "oversized.bmp", "corrupt.png", "not_a_picture.bmp"}) {
        SCOPED_TRACE(file);
        Image image;
        image.Width = 7;
        EXPECT_FALSE(LoadImageFile(Fixture(std::string("bad/images/") + file), image));
        EXPECT_EQ(image.Width, 0u);
        EXPECT_TRUE(image.Pixels.empty());
    }
    Image image;
    // A null pointer with a nonzero length, a missing file and a folder are refused too.
    EXPECT_FALSE(DecodeImage(nullptr, 10, image));
    EXPECT_FALSE(LoadImageFile(Fixture("good/images/missing.png"), image));
    EXPECT_FALSE(LoadImageFile(Fixture("good/images"), image));
}

// Every cut of every good file is refused: none decodes into a picture padded
// with made-up pixels.
TEST(Image, RefusesEveryTruncationOfTheGoodFiles) {
    for (const char* file :
         {"picture.bmp", "picture.tga", "picture_rle.tga", "picture.png", "quadrants.jpg"}) {
        const std::vector<uint8_t> bytes = Bytes(Fixture(std::string("good/images/") + file));
        ASSERT_FALSE(bytes.empty()) << file;
        // A file of n bytes yields n prefixes, lengths 0 to n - 1, and each must be refused.
        for (size_t length = 0; length < bytes.size(); ++length) {
            Image image;
            EXPECT_FALSE(DecodeImage(bytes.data(), length, image))
                << file << " cut to " << length << " bytes";
        }
    }
}

// stb_image takes 0xFF fill bytes before a JPEG's start marker; the checks
// that keep its Huffman tables inside their 256 entries must start where it
// does, or a padded file with an overfull table writes past them.
TEST(Image, JpegFillBytesBeforeTheStartGetTheSameChecks) {
    const std::vector<uint8_t> good = Bytes(Fixture("good/images/quadrants.jpg"));
    Image reference;
    ASSERT_TRUE(DecodeImage(good.data(), good.size(), reference));
    std::vector<uint8_t> overfull = good;
    // 0xFF 0xC4 marks a Huffman table segment; after it come two length bytes and a class and id
    // byte, so the 16 code counts start five bytes in.
    const uint8_t dhtMarker[] = {0xFF, 0xC4};
    const auto dht =
        std::search(overfull.begin(), overfull.end(), std::begin(dhtMarker), std::end(dhtMarker));
    ASSERT_NE(dht, overfull.end());
    std::fill(dht + 5, dht + 21, uint8_t{0x20}); // 16 lengths of 32 codes each: 512 codes
    // With 0, 1 and 3 fill bytes the padded good file must decode to the reference pixels and the
    // padded overfull one must be refused.
    for (const size_t fill : {0u, 1u, 3u}) {
        SCOPED_TRACE(fill);
        const auto padded = [&](const std::vector<uint8_t>& bytes) {
            std::vector<uint8_t> out(fill, 0xFF);
            out.insert(out.end(), bytes.begin(), bytes.end());
            return out;
        };
        const std::vector<uint8_t> fine = padded(good), bad = padded(overfull);
        Image image;
        ASSERT_TRUE(DecodeImage(fine.data(), fine.size(), image));
        EXPECT_EQ(image.Pixels, reference.Pixels);
        EXPECT_FALSE(DecodeImage(bad.data(), bad.size(), image));
    }
}

// Takes its own copy and sets each pixel's alpha to 0xFF.
std::vector<uint32_t> Opaque(std::vector<uint32_t> pixels) {
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
}

// Every TGA origin: bit 5 of the descriptor puts the top row first, bit 4
// each row's right end first; whatever the order, the picture comes out the
// same way up and the same way round.
TEST(Image, TgaPicturesReadTheSameFromEveryOrigin) {
    const Picture picture = SmallPicture();
    for (const TgaKind kind : {TgaKind::Raw24, TgaKind::Raw32, TgaKind::Rle32, TgaKind::Mapped8})
        for (const uint8_t origin : {0x00, 0x10, 0x20, 0x30}) {
            SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", origin " + std::to_string(origin));
            const std::vector<uint8_t> file = TgaFile(picture, kind, origin);
            Image image;
            std::string why;
            ASSERT_TRUE(DecodeImage(file.data(), file.size(), image, MaxImagePixels, &why)) << why;
            // SmallPicture is 3 by 2 pixels, whatever order the TGA stores its rows and columns
            // in.
            ASSERT_EQ(image.Width, 3u);
            ASSERT_EQ(image.Height, 2u);
            // Raw24 has no alpha channel, so it is compared with the opaque picture; the other
            // kinds keep the picture's alpha.
            EXPECT_EQ(image.Pixels, kind == TgaKind::Raw24 ? Opaque(picture.Pixels) : picture.Pixels);
        }
}

// The small picture's colours, opaque, as a palette, and its pixels as
// indices into it.
const std::vector<uint32_t> Palette6 = Opaque(SmallPicture().Pixels);

TEST(Image, BmpPicturesOfEveryDepthInBothRowOrders) {
    const std::vector<uint32_t> expected = Palette6;
    // 0xFF000000 | B G R per pixel, rows of the picture top first.
    const auto bgr = [](uint32_t argb) {
        // BMP stores each colour blue first, so Red 0xFFFF0000 becomes 00 00 FF.
        return std::vector<uint8_t>{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16)};
    };
    std::vector<uint8_t> top24, bottom24;
    for (int i = 0; i < 3; ++i)
        for (uint8_t b : bgr(expected[i])) top24.push_back(b);
    for (int i = 3; i < 6; ++i)
        for (uint8_t b : bgr(expected[i])) bottom24.push_back(b);
    const std::vector<uint8_t> top16 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}; // 5-5-5: red, green, blue
    const std::vector<uint8_t> bottom16 = {0xFF, 0x7F, 0x00, 0x00, 0xE0, 0x7F};
    std::vector<uint8_t> top32, bottom32;
    for (int i = 0; i < 3; ++i) {
        for (uint8_t b : bgr(expected[i])) top32.push_back(b);
        // The fourth byte is 0xFF so the 32-bit case decodes to the same opaque pixels.
        top32.push_back(0xFF);
        for (uint8_t b : bgr(expected[i + 3])) bottom32.push_back(b);
        bottom32.push_back(0xFF);
    }
    // OS/2's palette of 256 entries, with the picture's six colours at its end.
    std::vector<uint32_t> os2Palette(256, 0xFF808080u);
    // The six colours occupy indices 250 to 255, which is what the OS/2 rows below name.
    std::copy(Palette6.begin(), Palette6.end(), os2Palette.end() - 6);

    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        std::vector<uint32_t> Pixels;
    };
    const std::vector<uint32_t> blackAndWhite = {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                                 0xFF000000, 0xFF000000, 0xFFFFFFFF};
    // A negative height stores the top row first, as BMP allows, while a positive one stores the
    // bottom row first; the 12-byte header is the OS/2 form.
    const Case cases[] = {
        {"24-bit, bottom row first", BmpFile(40, 3, 2, 24, {}, {bottom24, top24}), expected},
        {"24-bit, top row first", BmpFile(40, 3, -2, 24, {}, {top24, bottom24}), expected},
        {"32-bit, top row first", BmpFile(40, 3, -2, 32, {}, {top32, bottom32}), expected},
        {"16-bit, top row first",
         BmpFile(40, 3, -2, 16, {}, {top16, bottom16}),
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFF00}},
        {"8-bit, bottom row first", BmpFile(40, 3, 2, 8, Palette6, {{3, 4, 5}, {0, 1, 2}}), expected},
        {"8-bit, top row first", BmpFile(40, 3, -2, 8, Palette6, {{0, 1, 2}, {3, 4, 5}}), expected},
        {"4-bit, top row first", BmpFile(40, 3, -2, 4, Palette6, {{0x01, 0x20}, {0x34, 0x50}}), expected},
        {"1-bit, bottom row first", BmpFile(40, 3, 2, 1, {0xFF000000, 0xFFFFFFFF}, {{0x20}, {0xA0}}),
         blackAndWhite},
        {"OS/2, 8-bit, colours at the palette's end",
         BmpFile(12, 3, 2, 8, os2Palette, {{253, 254, 255}, {250, 251, 252}}), expected},
        {"OS/2, 24-bit", BmpFile(12, 3, 2, 24, {}, {bottom24, top24}), expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Image image;
        std::string why;
        ASSERT_TRUE(DecodeImage(c.File.data(), c.File.size(), image, MaxImagePixels, &why)) << why;
        ASSERT_EQ(image.Width, 3u);
        ASSERT_EQ(image.Height, 2u);
        EXPECT_EQ(image.HasAlpha, std::string(c.Name).rfind("32-bit", 0) == 0); // the fourth byte is alpha
        EXPECT_EQ(image.Pixels, c.Pixels);
    }
}

// What a file holds that the decoder cannot read is refused, saying what it
// is; a pixel naming a colour its palette lacks refuses the picture rather
// than taking a colour from nowhere.
TEST(Image, RefusalsNameWhatIsNotSupportedOrMissing) {
    const std::vector<uint8_t> jpeg = Bytes(Fixture("good/images/quadrants.jpg"));
    const auto jpegWith = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = jpeg;
        bytes.at(at) = value;
        return bytes;
    };
    // quadrants.jpg: APP0 at 2, DQT at 20, SOF0 at 154 (sample bits at 158), DHT at 173, SOS at 593.
    ASSERT_EQ(jpeg[155], 0xC0);
    ASSERT_EQ(jpeg[158], 8);
    // A bare 18-byte TGA header with width and height 2; tgaWith sets the colour-map type, the
    // image type and the bits per pixel, then pads to 64 bytes so each refusal comes from the
    // header's content rather than from running short.
    std::vector<uint8_t> tga(18, 0);
    tga[12] = tga[14] = 2;
    const auto tgaWith = [&](uint8_t mapType, uint8_t type, uint8_t bits) {
        std::vector<uint8_t> bytes = tga;
        bytes[1] = mapType;
        bytes[2] = type;
        bytes[16] = bits;
        bytes.resize(64, 0);
        return bytes;
    };
    const std::vector<std::vector<uint8_t>> rows = {{0, 1, 2}, {3, 4, 5}};
    // Four of the six colours, so pixels naming 4 or 5 fall outside the palette.
    std::vector<uint32_t> shortOs2Palette(Palette6.begin(), Palette6.begin() + 4);
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        std::string Why;
    };
    const Case cases[] = {
        {"RLE8", BmpFile(40, 3, 2, 8, Palette6, rows, 1),
         "run-length compressed BMP pictures (RLE8) are not supported"},
        {"RLE4", BmpFile(40, 3, 2, 4, Palette6, rows, 2),
         "run-length compressed BMP pictures (RLE4) are not supported"},
        {"JPEG in a BMP", BmpFile(40, 3, 2, 24, {}, rows, 4),
         "BMP pictures that hold a JPEG are not supported"},
        {"2-bit BMP", BmpFile(40, 3, 2, 2, Palette6, rows),
         "BMP pictures of 2 bits a pixel are not supported"},
        {"OS/2 2.x BMP", BmpFile(64, 3, 2, 8, Palette6, rows),
         "BMP pictures with a 64-byte info header are not supported (OS/2 2.x)"},
        {"8-bit BMP, a pixel past its palette", BmpFile(40, 3, -2, 8, Palette6, {{0, 1, 2}, {3, 200, 5}}),
         "the BMP picture's pixel at 1, 1 names colour 200, past the 6 of its palette"},
        {"4-bit BMP, colours used fewer than named",
         BmpFile(40, 3, 2, 4, Palette6, {{0x01, 0x20}, {0x34, 0x50}}, 0, 5),
         "the BMP picture's pixel at 2, 0 names colour 5, past the 5 of its palette"},
        {"OS/2 BMP, a palette shorter than its pixels need", BmpFile(12, 3, 2, 8, shortOs2Palette, rows),
         "the BMP picture's pixel at 1, 0 names colour 4, past the 4 of its palette"},
        {"TGA type 0", tgaWith(0, 0, 24), "the TGA file holds no picture (image type 0)"},
        {"TGA type 32", tgaWith(0, 32, 24),
         "Huffman-compressed TGA pictures (image type 32) are not supported"},
        {"TGA of 12 bits", tgaWith(0, 2, 12), "TGA pictures of 12 bits a pixel are not supported"},
        {"colour-mapped TGA without a map", tgaWith(0, 1, 8),
         "a colour-mapped TGA picture without its colour map"},
        {"a PNG wider than any picture read", Bytes(Fixture("bad/images/oversized.png")),
         "the picture is 20000 by 2 pixels, more than the 16384 a side allowed"},
        {"lossless JPEG", jpegWith(155, 0xC3), "lossless JPEG pictures are not supported"},
        {"arithmetic-coded JPEG", jpegWith(155, 0xC9), "arithmetic-coded JPEG pictures are not supported"},
        {"hierarchical JPEG", jpegWith(155, 0xC5), "hierarchical JPEG pictures are not supported"},
        {"12-bit JPEG", jpegWith(158, 12), "JPEG pictures of 12-bit samples are not supported"},
        {"JPEG without its quantisation table", jpegWith(21, 0xFE), "the picture is cut short or damaged"},
        {"JPEG scan of a component the frame lacks", jpegWith(598, 9), "the picture is cut short or damaged"},
    };
    // The reason must match exactly and the image must be left without pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Image image;
        std::string why;
        EXPECT_FALSE(DecodeImage(c.File.data(), c.File.size(), image, MaxImagePixels, &why));
        EXPECT_EQ(why, c.Why);
        EXPECT_TRUE(image.Pixels.empty());
    }
}

// The decoder skips stray bytes between a JPEG's segments before its frame,
// and so do the checks in front of it: such a file decodes as it would
// without them, and an overfull Huffman table behind them is still refused.
TEST(Image, JpegStrayBytesBetweenSegmentsAreSkippedAndTheChecksStillHold) {
    const std::vector<uint8_t> good = Bytes(Fixture("good/images/quadrants.jpg"));
    Image reference;
    ASSERT_TRUE(DecodeImage(good.data(), good.size(), reference));
    std::vector<uint8_t> overfull = good;
    // The Huffman segment sits at 173, so its 16 code counts run from 178 to 194.
    std::fill(overfull.begin() + 178, overfull.begin() + 194, uint8_t{0x20}); // 512 codes in the first table
    const auto withStray = [](std::vector<uint8_t> bytes, size_t at) {
        // None of the stray bytes is 0xFF, so none can start a marker.
        const uint8_t stray[] = {0x00, 0x0D, 0x0A, 0x42, 0x00};
        bytes.insert(bytes.begin() + ptrdiff_t(at), std::begin(stray), std::end(stray));
        return bytes;
    };
    for (const size_t at : {20u, 154u}) { // after the APP0 segment, after the quantisation table
        SCOPED_TRACE(at);
        // Inserting at 154 shifts the frame and everything after it by five bytes.
        const std::vector<uint8_t> padded = withStray(good, at), bad = withStray(overfull, at);
        Image image;
        std::string why;
        ASSERT_TRUE(DecodeImage(padded.data(), padded.size(), image, MaxImagePixels, &why)) << why;
        EXPECT_EQ(image.Pixels, reference.Pixels);
        EXPECT_FALSE(DecodeImage(bad.data(), bad.size(), image, MaxImagePixels, &why));
        EXPECT_EQ(why, "the picture is cut short or damaged");
    }
}

// Folds the pixels in order into one number, multiplying before each add; uint64_t arithmetic
// wraps, so a change in any pixel or in their order almost always changes the sum.
uint64_t Checksum(const std::vector<uint32_t>& pixels) {
    uint64_t sum = 0;
    for (uint32_t p : pixels) sum = sum * 1000003 + p;
    return sum;
}

// Every picture of the fixtures and the fuzzing corpus decodes the same way
// twice, or is refused both times. Under valgrind (the ctest
// picture_definedness) this is the proof that every decoded pixel comes from
// the file: the comparison reads each pixel, so one taken from memory the
// decoder never wrote is reported.
TEST(Image, EveryPictureDecodesTheSameEveryTime) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Every entry of each folder is read, refused files included, so the comparison covers both
    // outcomes.
    for (const std::string folder : {Fixture("good/images"), Fixture("bad/images"),
                                     std::string(CINDERPIKE_SOURCE_DIR) + "/fuzz/corpus/image"})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.emplace_back(entry.path().string(), Bytes(entry.path().string()));
    const Picture picture = SmallPicture();
    for (const TgaKind kind : {TgaKind::Raw24, TgaKind::Raw32, TgaKind::Rle32, TgaKind::Mapped8})
        for (const uint8_t origin : {0x00, 0x10, 0x20, 0x30})
            files.emplace_back("tga " + std::to_string(int(kind)) + "/" + std::to_string(origin),
                               TgaFile(picture, kind, origin));
    files.emplace_back("8-bit BMP", BmpFile(40, 3, -2, 8, Palette6, {{0, 1, 2}, {3, 4, 5}}));
    files.emplace_back("4-bit BMP", BmpFile(40, 3, 2, 4, Palette6, {{0x01, 0x20}, {0x34, 0x50}}));
    files.emplace_back("8-bit BMP past its palette",
                       BmpFile(40, 3, 2, 8, Palette6, {{0, 1, 2}, {3, 200, 5}}));
    files.emplace_back("OS/2 BMP past its palette",
                       BmpFile(12, 3, 2, 8, std::vector<uint32_t>(4, 0xFF123456u), {{0, 1, 2}, {3, 4, 5}}));
    files.emplace_back("OS/2 BMP", BmpFile(12, 3, 2, 8, std::vector<uint32_t>(256, 0xFF123456u),
                                           {{255, 254, 253}, {1, 2, 3}}));
    // At least 25 pictures must decode, so refusing everything cannot pass.
    size_t decoded = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        Image first, second;
        const bool ok = DecodeImage(bytes.data(), bytes.size(), first);
        EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), second), ok);
        if (!ok) continue;
        ++decoded;
        EXPECT_EQ(Checksum(first.Pixels), Checksum(second.Pixels));
    }
    EXPECT_GE(decoded, 25u);
}

TEST(Image, AcceptsSidesUpTo16384AndRefusesLarger) {
    // An uncompressed 24-bit TGA of width x 1 pixels, all grey.
    auto tga = [](uint32_t width) {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = width & 0xFF;
        bytes[13] = (width >> 8) & 0xFF;
        bytes[14] = 1;
        bytes[16] = 24;
        // The body is width times three grey bytes.
        bytes.resize(18 + size_t(width) * 3, 0x80);
        return bytes;
    };
    Image image;
    const std::vector<uint8_t> widest = tga(16384);
    ASSERT_TRUE(DecodeImage(widest.data(), widest.size(), image));
    EXPECT_EQ(image.Width, 16384u);
    // Grey 0x80 in blue, green and red reads back as 0xFF808080 with opaque alpha.
    EXPECT_EQ(image.Pixels.back(), 0xFF808080u);
    const std::vector<uint8_t> tooWide = tga(16385);
    EXPECT_FALSE(DecodeImage(tooWide.data(), tooWide.size(), image));
}

// A PNG whose header claims width by height pixels, with no picture data: the
// shape of a small file that would decode to gigabytes.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    // The PNG signature, then an IHDR chunk of 13 bytes: width, height, bit depth, colour type,
    // compression, filter and interlace.
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (const uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(side >> shift));
    for (const uint8_t b : {8, 6, 0, 0, 0}) bytes.push_back(b); // 8-bit RGBA
    bytes.insert(bytes.end(), {0, 0, 0, 0});                    // CRC, unchecked
    // An empty IEND chunk with its CRC closes the file.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return bytes;
}

TEST(Image, PicturesOverThePixelLimitAreRefusedByTheirHeader) {
    struct Case {
        uint32_t Width, Height;
        uint64_t MaxPixels;
        const char* Reason;
    };
    // 4097 by 4096 is 16781312 pixels, 4096 over the 16777216 allowed although each side is within
    // 16384; 2 by 2 is 4, one over a limit of 3.
    const Case cases[] = {
        {16384, 16384, MaxImagePixels,
         "the picture is 16384 by 16384 pixels, more than the 16777216 pixels allowed"},
        {4097, 4096, MaxImagePixels,
         "the picture is 4097 by 4096 pixels, more than the 16777216 pixels allowed"},
        {2, 2, 3, "the picture is 2 by 2 pixels, more than the 3 pixels allowed"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = PngHeaderOnly(c.Width, c.Height);
        Image image;
        std::string why;
        EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), image, c.MaxPixels, &why));
        EXPECT_EQ(why, c.Reason);
    }
    // Within the limits the same header goes on to the decoder, which finds no data.
    const std::vector<uint8_t> small = PngHeaderOnly(2, 2);
    Image image;
    std::string why;
    // With a limit of 4, 2 by 2 passes the header check and reaches the decoder, so only the
    // reason's prefix is fixed.
    EXPECT_FALSE(DecodeImage(small.data(), small.size(), image, 4, &why));
    EXPECT_EQ(why.rfind("the picture does not decode", 0), 0u) << why;
}

TEST(Image, WritesEachKindAndReadsItBack) {
    TempDir dir;
    // 16x16: the top left 8x8 block half-transparent red, the rest white, so
    // that JPEG's 8x8 blocks keep the colours apart.
    Image image;
    image.Width = 16;
    image.Height = 16;
    image.HasAlpha = true;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) image.Pixels.push_back(x < 8 && y < 8 ? 0x80FF0000 : White);
    struct Case {
        const char* Name;
        bool KeepsAlpha;
        int Tolerance;
    };
    // BMP and JPEG drop alpha; the upper-case OUT.BMP shows the extension is matched regardless of
    // case; JPEG gets 24 per channel of tolerance.
    for (const Case& c : {Case{"out.png", true, 0}, Case{"out.tga", true, 0}, Case{"OUT.BMP", false, 0},
                          Case{"out.jpg", false, 24}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteImageFile(dir / c.Name, image));
        Image back;
        ASSERT_TRUE(LoadImageFile(dir / c.Name, back));
        ASSERT_EQ(back.Width, 16u);
        EXPECT_EQ(back.HasAlpha, c.KeepsAlpha);
        // Without alpha the half-transparent red must read back as full opaque red, not blended
        // with the white.
        const uint32_t red = c.KeepsAlpha ? 0x80FF0000 : Red;
        // Pixel 2, 2 lies inside the red block and pixel 13, 13 inside the white.
        EXPECT_TRUE(Near(back.Pixels[2 * 16 + 2], red, c.Tolerance)) << std::hex << back.Pixels[2 * 16 + 2];
        EXPECT_TRUE(Near(back.Pixels[13 * 16 + 13], White, c.Tolerance))
            << std::hex << back.Pixels[13 * 16 + 13];
    }
    // An extension of no supported kind is refused.
    EXPECT_FALSE(WriteImageFile(dir / "out.gif", image));
}

TEST(Image, FailedWritesLeaveNoFileBehind) {
    TempDir dir;
    Image good;
    good.Width = 1;
    good.Height = 1;
    good.Pixels = {Red};
    ASSERT_TRUE(WriteImageFile(dir / "keep.png", good));
    const std::string before = ReadFile(dir / "keep.png");

    Image inconsistent = good;
    inconsistent.Width = 2; // two pixels announced, one present
    EXPECT_FALSE(WriteImageFile(dir / "keep.png", inconsistent));
    // Writing into a folder that does not exist fails.
    EXPECT_FALSE(WriteImageFile(dir / "no_such_folder/new.png", good));
    // Neither failed write changed the existing file.
    EXPECT_EQ(ReadFile(dir / "keep.png"), before);
    size_t files = 0;
    // Only keep.png may remain in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST(Image, CreateTextureFromFileFillsAManagedTexture) {
    auto device = CreateRecordingDevice(PresentParameters{64, 64});
    ASSERT_TRUE(device);
    TexturePtr texture;
    ASSERT_EQ(CreateTextureFromFile(*device, Fixture("good/images/picture.bmp"), texture), Ok);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    SurfaceDesc desc;
    texture->GetLevelDesc(0, desc);
    EXPECT_EQ(desc.Format, Format::A8R8G8B8);
    EXPECT_EQ(desc.Pool, Pool::Managed);
    EXPECT_EQ(desc.Width, 4u);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, LOCK_READONLY), Ok);
    const auto* rows = static_cast<const uint8_t*>(locked.Bits);
    // Row 0 starts with Red and row 1, reached through Pitch bytes, ends with Cyan, as
    // picture.bmp's pixels say.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(rows)[0], Red);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(rows + locked.Pitch)[3], Cyan);
    texture->UnlockRect(0);

    // A missing file or a folder gives NotFound and a file that does not decode gives InvalidData,
    // each leaving the texture null.
    EXPECT_EQ(CreateTextureFromFile(*device, Fixture("good/images/missing.png"), texture), err::NotFound);
    EXPECT_FALSE(texture);
    EXPECT_EQ(CreateTextureFromFile(*device, Fixture("good/images"), texture), err::NotFound);
    EXPECT_EQ(CreateTextureFromFile(*device, Fixture("bad/images/truncated.png"), texture), err::InvalidData);
    EXPECT_EQ(CreateTextureFromFile(*device, Fixture("bad/images/empty.png"), texture), err::InvalidData);
    EXPECT_FALSE(texture);
}

TEST(Image, SavesTheBackBufferAsPng) {
    auto device = CreateRecordingDevice(PresentParameters{6, 4});
    ASSERT_TRUE(device);
    // The whole 6 by 4 target is cleared to 0x00336699, then only its top left pixel to Red.
    device->Clear(0, nullptr, CLEAR_TARGET, 0x00336699, 1, 0);
    const Rect corner{0, 0, 1, 1};
    device->Clear(1, &corner, CLEAR_TARGET, Red, 1, 0);
    SurfacePtr back;
    device->GetBackBuffer(0, back);
    TempDir dir;
    ASSERT_EQ(SaveSurfaceToPng(*back, dir / "shot.png"), Ok);
    Image image;
    ASSERT_TRUE(LoadImageFile(dir / "shot.png", image));
    EXPECT_EQ(image.Width, 6u);
    EXPECT_EQ(image.Height, 4u);
    EXPECT_FALSE(image.HasAlpha);
    EXPECT_EQ(image.Pixels[0], Red);
    // Pixel 23 is the last, bottom right; the clear colour's zero alpha reads back as 0xFF since
    // the PNG is saved without alpha.
    EXPECT_EQ(image.Pixels[23], 0xFF336699u);

    device->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    // Saving into a folder that does not exist returns a failure.
    EXPECT_NE(SaveSurfaceToPng(*back, dir / "missing_folder/shot.png"), Ok);
}

} // namespace
