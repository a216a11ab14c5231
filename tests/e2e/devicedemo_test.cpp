// The device demo writes a picture with its model and its line of text.
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceDemo, DrawsTheModelAndTheText) {
    testing_support::TempDir dir;
    const auto result = testing_support::RunProgram("devicedemo", {dir / "demo.png"}, dir.Path().string());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    gfx::Image picture;
    ASSERT_TRUE(gfx::LoadImageFile(dir / "demo.png", picture));
    ASSERT_EQ(picture.Width, 640u);
    const uint32_t background = 0xFF182030;
    EXPECT_NE(picture.Pixels[240 * 640 + 320], background); // the model fills the middle
    int textPixels = 0;                                     // warm yellow letters in the top left
    for (uint32_t y = 20; y < 60; ++y)
        for (uint32_t x = 20; x < 360; ++x) {
            const uint32_t p = picture.Pixels[y * 640 + x];
            textPixels += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 150;
        }
    EXPECT_GT(textPixels, 300);
}

} // namespace
