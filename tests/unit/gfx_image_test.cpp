// Picture files: decoding each kind, refusing bad data, writing, and textures
// and surfaces made from and read back into images.
#include "platform/gfx/image.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace gfx;
using testing_support::Fixture;
using testing_support::ReadFile;
using testing_support::TempDir;

std::vector<uint8_t> Bytes(const std::string& path) {
    const std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;
constexpr uint32_t Black = 0xFF000000, Yellow = 0xFFFFFF00, Cyan = 0xFF00FFFF;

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
        EXPECT_EQ(image.HasAlpha, c.HasAlpha);
        EXPECT_EQ(image.Pixels, c.Pixels);
    }
}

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
    EXPECT_TRUE(LoadImageFile(root + "GOOD\\Images\\PICTURE.PNG", image));
    EXPECT_EQ(image.Width, 4u);
}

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
    const uint8_t dhtMarker[] = {0xFF, 0xC4};
    const auto dht =
        std::search(overfull.begin(), overfull.end(), std::begin(dhtMarker), std::end(dhtMarker));
    ASSERT_NE(dht, overfull.end());
    std::fill(dht + 5, dht + 21, uint8_t{0x20}); // 16 lengths of 32 codes each: 512 codes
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

TEST(Image, AcceptsSidesUpTo16384AndRefusesLarger) {
    // An uncompressed 24-bit TGA of width x 1 pixels, all grey.
    auto tga = [](uint32_t width) {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = width & 0xFF;
        bytes[13] = (width >> 8) & 0xFF;
        bytes[14] = 1;
        bytes[16] = 24;
        bytes.resize(18 + size_t(width) * 3, 0x80);
        return bytes;
    };
    Image image;
    const std::vector<uint8_t> widest = tga(16384);
    ASSERT_TRUE(DecodeImage(widest.data(), widest.size(), image));
    EXPECT_EQ(image.Width, 16384u);
    EXPECT_EQ(image.Pixels.back(), 0xFF808080u);
    const std::vector<uint8_t> tooWide = tga(16385);
    EXPECT_FALSE(DecodeImage(tooWide.data(), tooWide.size(), image));
}

// A PNG whose header claims width by height pixels, with no picture data: the
// shape of a small file that would decode to gigabytes.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (const uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(side >> shift));
    for (const uint8_t b : {8, 6, 0, 0, 0}) bytes.push_back(b); // 8-bit RGBA
    bytes.insert(bytes.end(), {0, 0, 0, 0});                    // CRC, unchecked
    bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return bytes;
}

TEST(Image, PicturesOverThePixelLimitAreRefusedByTheirHeader) {
    struct Case {
        uint32_t Width, Height;
        uint64_t MaxPixels;
        const char* Reason;
    };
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
    for (const Case& c : {Case{"out.png", true, 0}, Case{"out.tga", true, 0}, Case{"OUT.BMP", false, 0},
                          Case{"out.jpg", false, 24}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteImageFile(dir / c.Name, image));
        Image back;
        ASSERT_TRUE(LoadImageFile(dir / c.Name, back));
        ASSERT_EQ(back.Width, 16u);
        EXPECT_EQ(back.HasAlpha, c.KeepsAlpha);
        const uint32_t red = c.KeepsAlpha ? 0x80FF0000 : Red;
        EXPECT_TRUE(Near(back.Pixels[2 * 16 + 2], red, c.Tolerance)) << std::hex << back.Pixels[2 * 16 + 2];
        EXPECT_TRUE(Near(back.Pixels[13 * 16 + 13], White, c.Tolerance))
            << std::hex << back.Pixels[13 * 16 + 13];
    }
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
    EXPECT_FALSE(WriteImageFile(dir / "no_such_folder/new.png", good));
    EXPECT_EQ(ReadFile(dir / "keep.png"), before);
    size_t files = 0;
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
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(rows)[0], Red);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(rows + locked.Pitch)[3], Cyan);
    texture->UnlockRect(0);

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
    EXPECT_EQ(image.Pixels[23], 0xFF336699u);

    device->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    EXPECT_NE(SaveSurfaceToPng(*back, dir / "missing_folder/shot.png"), Ok);
}

} // namespace
