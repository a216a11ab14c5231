// The texture cache: loading once, names as written, failures remembered with
// their reasons, a budget of decoded texture memory.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testing_support::TempDir;

class TextureCache : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::Image picture;
        picture.Width = picture.Height = 2;
        picture.Pixels.assign(4, 0xFF336699);
        ASSERT_TRUE(gfx::WriteImageFile(Dir / "grass.bmp", picture));
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Dir.Path());
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        TextureManager.TextureMemoryLimit = TTextureManager::DefaultTextureMemoryLimit;
    }
    size_t TextureCreations() const { return Engine.Device->CallsOf(gfx::CallKind::CreateTexture).size(); }

    TempDir Dir;
    TRecordingDeviceScope Engine;
    TEngineContentScope Content;
    std::filesystem::path Previous;
};

TEST_F(TextureCache, TwoRequestsLoadOnceAndShareTheTexture) {
    const gfx::TexturePtr first = TextureManager.GetTexture("grass.bmp");
    const gfx::TexturePtr second = TextureManager.GetTexture("GRASS.bmp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(TextureCreations(), 1u);
    EXPECT_EQ(TextureManager.NameOf(first.get()), "grass.bmp");
    EXPECT_EQ(TextureManager.ResourceAt(0).RefCount, 2);
}

TEST_F(TextureCache, AbsoluteAndRelativeNamesAreTwoEntries) {
    const gfx::TexturePtr relative = TextureManager.GetTexture("grass.bmp");
    const gfx::TexturePtr absolute = TextureManager.GetTexture(Dir / "grass.bmp");
    ASSERT_NE(relative, nullptr);
    ASSERT_NE(absolute, nullptr);
    EXPECT_NE(relative, absolute);
    EXPECT_EQ(TextureManager.Count(), 2);
}

TEST_F(TextureCache, FailuresAreRememberedWithTheirReasonsUntilTheCacheIsCleared) {
    std::filesystem::create_directory(Dir / "folder.bmp");
    Dir.Write("garbage.bmp", "not a picture");
    struct Case {
        std::string Name;
        const char* Reason;
    };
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
    EXPECT_EQ(TextureFailureNote("grass.bmp"), "");
    EXPECT_EQ(TextureManager.Count(), 0);

    // Once the file exists it is still a failure of this load, until the cache is cleared.
    gfx::Image picture;
    picture.Width = picture.Height = 1;
    picture.Pixels = {0xFFFFFFFF};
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
    TextureManager.TextureMemoryLimit = 3 * 16 * 4;
    EXPECT_NE(TextureManager.GetTexture("a.png"), nullptr);
    EXPECT_NE(TextureManager.GetTexture("b.png"), nullptr);
    EXPECT_NE(TextureManager.GetTexture("grass.bmp"), nullptr); // 2 by 2
    EXPECT_EQ(TextureManager.TextureBytes(), 2 * 64u + 16u);
    EXPECT_NE(TextureManager.GetTexture("A.PNG"), nullptr); // cached: no more memory
    EXPECT_EQ(TextureManager.GetTexture("c.png"), nullptr);
    EXPECT_EQ(
        TextureManager.FailureOf("c.png"),
        "the picture is 4 by 4 pixels, more than the 12 pixels allowed; the textures loaded before it take "
        "144 bytes of the 192 bytes a track's textures may take");
    EXPECT_EQ(TextureCreations(), 3u);
    TextureManager.Clear();
    EXPECT_EQ(TextureManager.TextureBytes(), 0u);
    EXPECT_NE(TextureManager.GetTexture("c.png"), nullptr);
}

TEST(TextureCacheWithoutDevice, FailsAndCachesNothing) {
    const TEngineContentScope content;
    EXPECT_EQ(TextureManager.GetTexture(testing_support::Fixture("good/images/picture.bmp")), nullptr);
    EXPECT_EQ(TextureManager.Count(), 0);
}

} // namespace
