// Render tests of engine code, which draws on whatever GetDevice() returns:
// the test's OpenGL device is made the engine's for the length of each test.
#pragma once

#include "tests/render/gl_fixture.h"
#include "tests/support/engine_device.h"

#include <optional>

namespace render_test {

class EngineGlTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        ASSERT_TRUE(Device);
        Engine.emplace(Device);
    }

    void TearDown() override {
        Engine.reset();
        GlDeviceTest::TearDown();
    }

private:
    std::optional<testing_support::EngineDeviceScope> Engine;
};

} // namespace render_test
