// Render tests of engine code, which draws on whatever GetDevice() returns:
// the test's OpenGL device is made the engine's for the length of each test,
// and the engine's global content is emptied before and after each test.
#pragma once

#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "tests/render/gl_fixture.h"

#include <optional>

namespace render_test {

class EngineGlTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        ASSERT_TRUE(Device);
        Engine.emplace(Device);
        Content.emplace();
    }

    void TearDown() override {
        Content.reset();
        Engine.reset();
        GlDeviceTest::TearDown();
    }

private:
    std::optional<TDeviceScope> Engine;
    std::optional<TEngineContentScope> Content;
};

} // namespace render_test
