// The texture cache: loading once, names as written, failures remembered with
// their reasons, a budget of decoded texture memory.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using testing_support::TempDir;

// Fixture for the texture cache. TextureManager is reached as a global, so what a test changes in
// it must be put back in TearDown, or it leaks into the next test.
class TextureCache : public ::testing::Test {
protected:
    // Writes a 2 by 2 grass.bmp into the temporary folder and makes that folder the working
    // directory, so the bare names the tests ask for resolve inside it.
    void SetUp() override {
        gfx::Image picture;
        picture.Width = picture.Height = 2;
        picture.Pixels.assign(4, 0xFF336699);
        ASSERT_TRUE(gfx::WriteImageFile(Dir / "grass.bmp", picture));
        // Kept so TearDown can return to it; otherwise every later test would run inside a folder
        // that is deleted with Dir.
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Dir.Path());
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        // Tests lower the budget to force refusals. Without this reset, later tests would load
        // against a spent budget.
        TextureManager.TextureMemoryLimit = TTextureManager::DefaultTextureMemoryLimit;
    }
    // Each texture the cache actually builds shows up as one CreateTexture call on the recording
    // device. The count therefore tells a real load apart from a cache hit.
    size_t TextureCreations() const { return Engine.Device->CallsOf(gfx::CallKind::CreateTexture).size(); }

    TempDir Dir;
    TRecordingDeviceScope Engine;
    TEngineContentScope Content;
    std::filesystem::path Previous;
};

// Lookup ignores letter case, so "GRASS.bmp" finds the entry made by "grass.bmp". The entry keeps
// the name as first written, and each request adds one reference: two requests give RefCount 2.
TEST_F(TextureCache, TwoRequestsLoadOnceAndShareTheTexture) {
    const gfx::TexturePtr first = TextureManager.GetTexture("grass.bmp");
    const gfx::TexturePtr second = TextureManager.GetTexture("GRASS.bmp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(TextureCreations(), 1u);
    EXPECT_EQ(TextureManager.NameOf(first.get()), "grass.bmp");
    EXPECT_EQ(TextureManager.ResourceAt(0).RefCount, 2);
}

// Names are not resolved to one file before lookup. A relative name and the absolute path of the
// same file make two entries and two textures.
TEST_F(TextureCache, AbsoluteAndRelativeNamesAreTwoEntries) {
    const gfx::TexturePtr relative = TextureManager.GetTexture("grass.bmp");
    const gfx::TexturePtr absolute = TextureManager.GetTexture(Dir / "grass.bmp");
    ASSERT_NE(relative, nullptr);
    ASSERT_NE(absolute, nullptr);
    EXPECT_NE(relative, absolute);
    EXPECT_EQ(TextureManager.Count(), 2);
}

// Each bad name yields a null texture and a remembered reason. The note form wraps the reason as "
// (reason)".
TEST_F(TextureCache, FailuresAreRememberedWithTheirReasonsUntilTheCacheIsCleared) {
    std::filesystem::create_directory(Dir / "folder.bmp");
    Dir.Write("garbage.bmp", "not a picture");
    struct Case {
        std::string Name;
        const char* Reason;
    };
    // One case for each way a load can fail: an empty name, an absent file, a folder, and bytes
    // that are no picture.
    const Case cases[] = {
        {"", "no file name"},
        {"missing.bmp", "no such file"},
        {"folder.bmp", "it is a folder"},
        {"garbage.bmp", "not a BMP, JPEG, PNG or TGA picture, or cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TextureManager.GetTexture(c.Name), nullptr);
        EXPECT_EQ(TextureManager.FailureOf(c.Name), c.Reason);
        EXPECT_EQ(TextureFailureNote(c.Name), std::string(" (") + c.Reason + ")");
    }
    // A name with no recorded failure gives an empty note, here one that was never requested.
    EXPECT_EQ(TextureFailureNote("grass.bmp"), "");
    // Failures are remembered apart from the entries, so none of them counts as a cached texture.
    EXPECT_EQ(TextureManager.Count(), 0);

    // Once the file exists it is still a failure of this load, until the cache is cleared.
    gfx::Image picture;
    picture.Width = picture.Height = 1;
    picture.Pixels = {0xFFFFFFFF};
    // missing.bmp is now a valid picture on disk, yet the request still returns null. The cached
    // failure answers it without reading the file, and only Clear forgets it.
    ASSERT_TRUE(gfx::WriteImageFile(Dir / "missing.bmp", picture));
    EXPECT_EQ(TextureManager.GetTexture("missing.bmp"), nullptr);
    TextureManager.Clear();
    EXPECT_NE(TextureManager.GetTexture("missing.bmp"), nullptr);
}

// Pictures decoded after the budget is spent are refused by their header.
TEST_F(TextureCache, DecodedTexturesStayWithinTheTrackBudget) {
    gfx::Image picture;
    picture.Width = picture.Height = 4;
    picture.Pixels.assign(16, 0xFF102030);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        ASSERT_TRUE(gfx::WriteImageFile(Dir / name, picture));
    // The budget is 192 bytes. Each 4 by 4 picture takes 16 × 4 = 64 bytes, and grass takes 2 × 2
    // × 4 = 16, so a, b and grass together take 144.
    TextureManager.TextureMemoryLimit = 3 * 16 * 4;
    EXPECT_NE(TextureManager.GetTexture("a.png"), nullptr);
    EXPECT_NE(TextureManager.GetTexture("b.png"), nullptr);
    EXPECT_NE(TextureManager.GetTexture("grass.bmp"), nullptr); // 2 by 2
    EXPECT_EQ(TextureManager.TextureBytes(), 2 * 64u + 16u);
    // A cached name costs nothing more, even in another letter case, so this succeeds without
    // spending budget.
    EXPECT_NE(TextureManager.GetTexture("A.PNG"), nullptr); // cached: no more memory
    // 192 − 144 leaves 48 bytes, which is 12 pixels at 4 bytes each. c.png's header promises 16
    // pixels, so it is refused before a texture is built.
    EXPECT_EQ(TextureManager.GetTexture("c.png"), nullptr);
    EXPECT_EQ(
        TextureManager.FailureOf("c.png"),
        "the picture is 4 by 4 pixels, more than the 12 pixels allowed; the textures loaded before it take "
        "144 bytes of the 192 bytes a track's textures may take");
    // Only a, b and grass were built; the repeated a.png and the refused c.png made no texture.
    EXPECT_EQ(TextureCreations(), 3u);
    // Clear empties the entries and the spent bytes, so the same c.png now fits.
    TextureManager.Clear();
    EXPECT_EQ(TextureManager.TextureBytes(), 0u);
    EXPECT_NE(TextureManager.GetTexture("c.png"), nullptr);
}

// Writes the four bytes of value with the most significant byte first, the order PNG uses for
// lengths, sizes and checksums.
std::string BigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// Builds one PNG chunk: its data length, its type, its data, then the CRC-32 of type and data,
// computed bit by bit with the reflected polynomial PNG specifies.
std::string PngChunk(const std::string& type, const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : type + data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return BigEndian32(static_cast<uint32_t>(data.size())) + type + data + BigEndian32(~crc);
}

// An RGBA PNG of side by side pixels whose data (stored, uncompressed) stops
// one row short: it fails only once the decoder has inflated the rest.
std::string PngOneRowShort(uint32_t side) {
    // Each row is one filter byte plus side × 4 RGBA bytes, and one row is left out. For side 64
    // that is 63 × 257 = 16191 bytes.
    const std::string raw((side - 1) * (1 + side * 4), '\0');
    // Adler-32 of the raw rows, the checksum a zlib stream ends with. a starts at 1 and b at 0,
    // both taken modulo 65521.
    uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A single stored deflate block carries its length in 16 bits, so raw must stay within 65535
    // bytes. Side 64 keeps it well within.
    const auto length = static_cast<uint16_t>(raw.size());
    // The stored block gives its length and then the length's one's complement, both low byte
    // first, before the data. The Adler-32 follows last, high byte first.
    const std::string zlib = std::string("\x78\x01\x01", 3) + char(length & 0xFF) + char(length >> 8) +
                             char(~length & 0xFF) + char((~length >> 8) & 0xFF) + raw +
                             BigEndian32(b << 16 | a);
    // The PNG signature, then IHDR with width and height equal to side, one IDAT with the whole
    // zlib stream, and an empty IEND.
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           PngChunk("IHDR", BigEndian32(side) + BigEndian32(side) + std::string("\x08\x06\x00\x00\x00", 5)) +
           PngChunk("IDAT", zlib) + PngChunk("IEND", "");
}

// A picture that fails while it decodes cost the decoding: it counts against
// the budget by the size its header promised, so copies of it are soon refused
// by their headers alone.
TEST_F(TextureCache, PicturesThatFailToDecodeSpendTheBudgetByTheirHeader) {
    // Both files hold the same short picture, so the second can be refused only for its header.
    const std::string png = PngOneRowShort(64);
    for (const char* name : {"short.png", "again.png"}) {
        std::FILE* file = std::fopen((Dir / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
    }
    // The budget is 20 × 1024 = 20480 bytes.
    TextureManager.TextureMemoryLimit = 20 * 1024;
    EXPECT_EQ(TextureManager.GetTexture("short.png"), nullptr);
    EXPECT_NE(TextureManager.FailureOf("short.png"), "");
    // The failed decode still spends the 64 × 64 × 4 = 16384 bytes its header promised.
    EXPECT_EQ(TextureManager.TextureBytes(), 64 * 64 * 4u);
    // Grass adds 16 bytes, so 16400 are spent.
    EXPECT_NE(TextureManager.GetTexture("grass.bmp"), nullptr);
    // 20480 − 16400 leaves 4080 bytes, which is 1020 pixels, fewer than the 4096 promised. Spent
    // bytes appear in KB here, 16400 / 1024 as 16.0.
    EXPECT_EQ(TextureManager.GetTexture("again.png"), nullptr);
    EXPECT_EQ(
        TextureManager.FailureOf("again.png"),
        "the picture is 64 by 64 pixels, more than the 1020 pixels allowed; the textures loaded before it "
        "take 16.0 KB of the 20 KB a track's textures may take");
    // The refusal spends nothing, so the total stays at 16400.
    EXPECT_EQ(TextureManager.TextureBytes(), 64 * 64 * 4u + 16u);
}

// Once the budget is spent a request is refused before its file is read: a
// file that is no picture at all gets the budget's reason.
TEST_F(TextureCache, OnceTheBudgetIsSpentNoFileIsRead) {
    // The budget is exactly grass's 2 × 2 × 4 = 16 bytes, so grass leaves none.
    TextureManager.TextureMemoryLimit = 2 * 2 * 4;
    EXPECT_NE(TextureManager.GetTexture("grass.bmp"), nullptr);
    Dir.Write("broken.png", "not a picture");
    EXPECT_EQ(TextureManager.GetTexture("broken.png"), nullptr);
    // With nothing left, the reason gives only the spent and allowed bytes. No picture size is
    // named, since the file was never read.
    EXPECT_EQ(TextureManager.FailureOf("broken.png"),
              "the textures loaded before it take 16 bytes of the 16 bytes a track's textures may take");
    EXPECT_EQ(TextureCreations(), 1u);
}

// Without a recording device scope there is no device to make textures. A good fixture picture
// still fails, and the failed load leaves no entry.
TEST(TextureCacheWithoutDevice, FailsAndCachesNothing) {
    const TEngineContentScope content;
    EXPECT_EQ(TextureManager.GetTexture(testing_support::Fixture("good/images/picture.bmp")), nullptr);
    EXPECT_EQ(TextureManager.Count(), 0);
}

} // namespace
