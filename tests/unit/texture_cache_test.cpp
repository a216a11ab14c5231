// The texture cache: loading once, names as written, failures retried.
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
    void TearDown() override { std::filesystem::current_path(Previous); }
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

TEST_F(TextureCache, EmptyFolderAndMissingNamesFailQuietlyAndAreRetried) {
    for (const std::string& name : {std::string(), Dir.Path().string(), std::string("missing.bmp")}) {
        EXPECT_EQ(TextureManager.GetTexture(name), nullptr) << name;
        EXPECT_EQ(TextureManager.GetTexture(name), nullptr) << name;
    }
    EXPECT_EQ(TextureManager.Count(), 0);
    // Once the file exists, the next request loads it.
    gfx::Image picture;
    picture.Width = picture.Height = 1;
    picture.Pixels = {0xFFFFFFFF};
    ASSERT_TRUE(gfx::WriteImageFile(Dir / "missing.bmp", picture));
    EXPECT_NE(TextureManager.GetTexture("missing.bmp"), nullptr);
}

TEST(TextureCacheWithoutDevice, FailsAndCachesNothing) {
    const TEngineContentScope content;
    EXPECT_EQ(TextureManager.GetTexture(testing_support::Fixture("good/images/picture.bmp")), nullptr);
    EXPECT_EQ(TextureManager.Count(), 0);
}

} // namespace
