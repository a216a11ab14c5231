// Game controllers through SDL's virtual joystick, headless: buttons, triggers
// and the stick arrive as VK_GAMEPAD_ keys (messages and key state), analogue
// inputs with their press and release thresholds, and unplugging lets go.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using os::GamepadAxis;
using os::GamepadButton;

// Each test gets video, a small window, one virtual controller and an empty message queue.
// TearDown unplugs before destroying the window and drains after each step, so releases from
// unplugging never reach the next test.
class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(os::InitVideo(error)) << error;
        Window = os::CreateWindow("pad", 0, 0, 0, 32, 32, nullptr);
        ASSERT_TRUE(os::AttachVirtualGamepad()) << "SDL made no virtual controller";
        // Draining here leaves each test's first Keys() with only the messages of its own input.
        Keys();
        ASSERT_EQ(os::GetGamepadCount(), 1);
    }
    void TearDown() override {
        os::DetachVirtualGamepad();
        Keys();
        os::DestroyWindow(Window);
        Keys();
    }

    // The key messages queued since the last call, as "down 201" / "up 201".
    static std::vector<std::string> Keys() {
        // Every queued message is taken; those other than key down and key up are dropped.
        std::vector<std::string> keys;
        os::Message m;
        while (os::PeekMessage(m))
            if (m.Msg == os::WM_KEYDOWN || m.Msg == os::WM_KEYUP)
                keys.push_back((m.Msg == os::WM_KEYDOWN ? "down " : "up ") + std::to_string(m.WParam));
        return keys;
    }
    static std::string Down(uint16_t key) { return "down " + std::to_string(key); }
    static std::string Up(uint16_t key) { return "up " + std::to_string(key); }
    // The high bit of the key state, 0x8000, is set while the key is down.
    static bool Held(uint16_t key) { return (os::GetAsyncKeyState(key) & 0x8000) != 0; }

    os::WindowHandle Window = nullptr;
};

TEST_F(GamepadTest, ButtonsArriveAsKeysOfTheirOwn) {
    const std::pair<GamepadButton, uint16_t> cases[] = {
        {GamepadButton::A, os::VK_GAMEPAD_A},
        {GamepadButton::B, os::VK_GAMEPAD_B},
        {GamepadButton::Back, os::VK_GAMEPAD_VIEW},
        {GamepadButton::Start, os::VK_GAMEPAD_MENU},
        {GamepadButton::LeftShoulder, os::VK_GAMEPAD_LEFT_SHOULDER},
        {GamepadButton::RightShoulder, os::VK_GAMEPAD_RIGHT_SHOULDER},
        {GamepadButton::DpadLeft, os::VK_GAMEPAD_DPAD_LEFT},
        {GamepadButton::DpadRight, os::VK_GAMEPAD_DPAD_RIGHT},
    };
    for (const auto& [button, key] : cases) {
        os::SetVirtualGamepadButton(button, true);
        // A press gives exactly one down message, and a release exactly one up message.
        EXPECT_EQ(Keys(), std::vector<std::string>{Down(key)}) << key;
        EXPECT_TRUE(Held(key)) << key;
        os::SetVirtualGamepadButton(button, false);
        EXPECT_EQ(Keys(), std::vector<std::string>{Up(key)}) << key;
        EXPECT_FALSE(Held(key)) << key;
    }
}

TEST_F(GamepadTest, TriggersAndTheStickPressPastHalfAndLetGoBelowThreeEighths) {
    // Between the thresholds a key keeps its state: 14000 leaves a pressed trigger held, while
    // 11000 lets it go. The stick swinging from full left to full right lets go of left and
    // presses right.
    const struct {
        GamepadAxis Axis;
        int16_t Value;
        uint16_t Key;
        bool Held;
    } steps[] = {
        {GamepadAxis::RightTrigger, 10000, os::VK_GAMEPAD_RIGHT_TRIGGER, false},
        {GamepadAxis::RightTrigger, 20000, os::VK_GAMEPAD_RIGHT_TRIGGER, true},
        {GamepadAxis::RightTrigger, 14000, os::VK_GAMEPAD_RIGHT_TRIGGER, true}, // not yet let go
        {GamepadAxis::RightTrigger, 11000, os::VK_GAMEPAD_RIGHT_TRIGGER, false},
        {GamepadAxis::LeftTrigger, 32767, os::VK_GAMEPAD_LEFT_TRIGGER, true},
        {GamepadAxis::LeftTrigger, 0, os::VK_GAMEPAD_LEFT_TRIGGER, false},
        {GamepadAxis::LeftX, -8000, os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, false}, // a resting stick
        {GamepadAxis::LeftX, -32768, os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, true},
        {GamepadAxis::LeftX, 32767, os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, false},
        {GamepadAxis::LeftX, 32767, os::VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT, true},
        {GamepadAxis::LeftX, 0, os::VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT, false},
    };
    for (const auto& step : steps) {
        os::SetVirtualGamepadAxis(step.Axis, step.Value);
        // Messages are drained each step, so only the key state is checked here.
        Keys();
        EXPECT_EQ(Held(step.Key), step.Held) << step.Key << " at " << step.Value;
    }
}

TEST_F(GamepadTest, UnpluggingLetsGoOfItsKeysAndAControllerCanComeBack) {
    os::SetVirtualGamepadButton(GamepadButton::A, true);
    os::SetVirtualGamepadAxis(GamepadAxis::LeftX, -32768);
    Keys();
    ASSERT_TRUE(Held(os::VK_GAMEPAD_A));
    os::DetachVirtualGamepad();
    // Unplugging while A and stick-left are held gives one message for each, two in all, and
    // clears both keys' state.
    const std::vector<std::string> released = Keys();
    EXPECT_EQ(os::GetGamepadCount(), 0);
    EXPECT_FALSE(Held(os::VK_GAMEPAD_A));
    EXPECT_FALSE(Held(os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT));
    EXPECT_EQ(released.size(), 2u);

    // A controller plugged in again gives its keys as the first one did.
    ASSERT_TRUE(os::AttachVirtualGamepad());
    Keys();
    EXPECT_EQ(os::GetGamepadCount(), 1);
    os::SetVirtualGamepadButton(GamepadButton::B, true);
    EXPECT_EQ(Keys(), std::vector<std::string>{Down(os::VK_GAMEPAD_B)});
    os::SetVirtualGamepadButton(GamepadButton::B, false);
    Keys();
}

} // namespace
