// shiftstate: the keys and mouse buttons held at a mouse event of the
// viewport, as the editing code of every mode receives them.
//
// Shift, Alt and Ctrl come from the keyboard, Left, Right and Middle from the
// mouse, all taken at the time of the event: a press contains the pressed
// button, a release no longer contains the released one. Plain C++, no Qt: the
// viewport converts Qt's modifiers and buttons (qtinput.h).
#pragma once

#include <cstdint>
#include <initializer_list>

enum class TShift : uint8_t {
    Shift = 1 << 0,
    Alt = 1 << 1,
    Ctrl = 1 << 2,
    Left = 1 << 3,
    Right = 1 << 4,
    Middle = 1 << 5,
};

class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShift> flags) {
        for (TShift flag : flags) Include(flag);
    }

    constexpr bool Contains(TShift flag) const { return (Bits & static_cast<uint8_t>(flag)) != 0; }
    constexpr void Include(TShift flag) { Bits = static_cast<uint8_t>(Bits | static_cast<uint8_t>(flag)); }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr bool operator==(const TShiftState&) const = default;

private:
    uint8_t Bits = 0;
};
