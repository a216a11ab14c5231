// platform/os: windows, the message queue, keys, the clock, message boxes,
// opening files in the user's editor, and path resolution, over SDL2.
//
// The shape is that of the Win32 calls the engine was designed against: a
// window has a procedure that receives its messages; PeekMessage hands out one
// queued message at a time without waiting; TranslateMessage turns key-downs of
// character keys into WM_CHAR; DispatchMessage calls the window's procedure.
// Keys are Windows virtual-key codes and characters are Windows-1252 bytes.
//
// The clock and the input can be replaced by scripted ones (tests, benchmarks,
// --fixed-step and --input runs): SetClock and SetInputScript. Scripted input
// is delivered when the clock reaches each event's time.
//
// Nothing here includes SDL; the engine and the game include only this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os {

// Message numbers of the Win32 queue.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200,
};

// Virtual-key codes.
enum : uint16_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    // '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_F12 = 0x7B,
    // The punctuation keys of the main block, by the characters on a US layout.
    VK_OEM_PLUS = 0xBB, // "=" and "+"
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    // A game controller's buttons, and its triggers and left stick past
    // their thresholds, as keys of their own (the codes Windows gives them).
    VK_GAMEPAD_A = 0xC3,
    VK_GAMEPAD_B = 0xC4,
    VK_GAMEPAD_X = 0xC5,
    VK_GAMEPAD_Y = 0xC6,
    VK_GAMEPAD_RIGHT_SHOULDER = 0xC7,
    VK_GAMEPAD_LEFT_SHOULDER = 0xC8,
    VK_GAMEPAD_LEFT_TRIGGER = 0xC9,
    VK_GAMEPAD_RIGHT_TRIGGER = 0xCA,
    VK_GAMEPAD_DPAD_UP = 0xCB,
    VK_GAMEPAD_DPAD_DOWN = 0xCC,
    VK_GAMEPAD_DPAD_LEFT = 0xCD,
    VK_GAMEPAD_DPAD_RIGHT = 0xCE,
    VK_GAMEPAD_MENU = 0xCF, // Start
    VK_GAMEPAD_VIEW = 0xD0, // Back / Select
    VK_GAMEPAD_LEFT_THUMBSTICK_BUTTON = 0xD1,
    VK_GAMEPAD_RIGHT_THUMBSTICK_BUTTON = 0xD2,
    VK_GAMEPAD_LEFT_THUMBSTICK_UP = 0xD3,
    VK_GAMEPAD_LEFT_THUMBSTICK_DOWN = 0xD4,
    VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT = 0xD5,
    VK_GAMEPAD_LEFT_THUMBSTICK_LEFT = 0xD6,
};

class Window;
using WindowHandle = Window*;

struct Message {
    WindowHandle Window = nullptr;
    uint32_t Msg = WM_NULL;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
};

// A window procedure: answers one message.
using WindowProc = std::function<intptr_t(WindowHandle, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Window styles (the Win32 bits the engine uses).
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_VISIBLE = 0x10000000,
    WS_POPUP = 0x80000000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
};

struct Rect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Creates a hidden window whose client area is width by height at (x, y) of the
// desktop. The procedure receives the window's messages; nullptr means
// DefWindowProc alone. Returns nullptr when the windowing system fails.
WindowHandle CreateWindow(const std::string& caption, uint32_t style, int32_t x, int32_t y, int32_t width,
                          int32_t height, WindowProc proc);
// Sends WM_DESTROY to the procedure; the handle is invalid afterwards.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// Sends WM_SHOWWINDOW and shows or hides the window.
void ShowWindow(WindowHandle window, bool visible);
void SetWindowStyle(WindowHandle window, uint32_t style);
uint32_t GetWindowStyle(WindowHandle window);
// Moves the window so that its client area is at (x, y) with the given size.
void SetWindowClientRect(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
// The screen rectangle of the client area.
Rect GetWindowRect(WindowHandle window);
void GetClientSize(WindowHandle window, int32_t& width, int32_t& height);
// Grows a client rectangle to the window rectangle for a style. Our windows are
// sized by their client area, so this leaves the rectangle as it is.
void AdjustWindowRect(Rect& rect, uint32_t style);
void SetWindowCaption(WindowHandle window, const std::string& caption);
// The window's icon from width x height 0xAARRGGBB pixels, row 0 at the top.
void SetWindowIcon(WindowHandle window, uint32_t width, uint32_t height, const uint32_t* pixels);

enum class FullscreenMode { Windowed, Exclusive, Desktop };
// Exclusive switches the display to the window's size; Desktop covers the
// display's whole area at its current mode, top-most.
bool SetWindowFullscreen(WindowHandle window, FullscreenMode mode, int display);
// The displays (monitors) and their desktop rectangles.
int GetDisplayCount();
Rect GetDisplayBounds(int display);

// The default answer to a message: WM_CLOSE destroys the window; everything
// else answers 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Takes the next message off the queue without waiting; false when it is empty.
bool PeekMessage(Message& message);
// Queues WM_CHAR for a key-down of Tab, Backspace, Return or Escape; printable
// characters arrive as WM_CHAR of their own from the keyboard's text input.
void TranslateMessage(const Message& message);
// Calls the procedure of the message's window; WM_QUIT and window-less
// messages go nowhere.
intptr_t DispatchMessage(const Message& message);
// Queues WM_QUIT ahead of every other queued message.
void PostQuitMessage(int exitCode);
void PostMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Bit 15 set while the key is down.
int16_t GetAsyncKeyState(int virtualKey);

// Milliseconds of the current clock (wraps at 2^32); a fixed-step clock
// advances with each call.
uint32_t GetTickCount();
// The current clock's time without advancing it.
uint32_t PeekTickCount();

class Clock {
public:
    virtual ~Clock() = default;
    // The time a loop reads; a fixed-step clock advances with each read.
    virtual uint32_t Tick() = 0;
    // The current time without advancing it.
    virtual uint32_t Peek() const = 0;
};

// Real milliseconds since the first use.
std::unique_ptr<Clock> MakeRealClock();
// Starts at start and advances by step at every Tick().
std::unique_ptr<Clock> MakeFixedStepClock(uint32_t step, uint32_t start = 0);
// Replaces the process clock; nullptr restores the real one.
void SetClock(std::unique_ptr<Clock> clock);

// One scripted input event, at a time on the process clock.
struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Char, Close };
    uint32_t Time = 0;
    Kind Type = Kind::KeyDown;
    uint16_t Key = 0; // virtual key, or the character byte for Kind::Char
};

// Parses lines "<ms> down|up|char <key>" and "<ms> close". Keys are virtual-key
// names (UP, DOWN, LEFT, RIGHT, ESCAPE, TAB, RETURN, SPACE, BACK, F1..F12,
// PRIOR, NEXT, ADD, SUBTRACT, SHIFT, CONTROL, MENU, letters, digits) or numbers
// (decimal or 0x hexadecimal); a char is a single character or a number. Blank
// lines and lines starting with '#' are skipped. On failure returns false and
// names the line in error.
bool ParseInputScript(const std::string& text, std::vector<InputEvent>& events, std::string& error);
// Scripted events replace nothing: they are queued in addition to real input
// when the clock reaches them. Down and up also set the key state.
void SetInputScript(std::vector<InputEvent> events);
// True while scripted events are still waiting for their time.
bool InputScriptPending();

// Queues input as if it came from the keyboard (for tests): a key-down or
// key-up for the window with keyboard focus, or the first window.
void InjectKey(uint16_t virtualKey, bool down, bool repeat = false);
void InjectChar(uint8_t ch);
// Asks the window to close, as the title bar's close button does.
void InjectClose(WindowHandle window);

// Game controllers: every controller SDL knows, plugged in before or while
// the program runs, reports its buttons as WM_KEYDOWN / WM_KEYUP of the
// VK_GAMEPAD_ keys (to the window with keyboard focus) and in the key state.
// A trigger counts as down past half its travel and up again below three
// eighths; the left stick likewise in each of its four directions. A key is
// down while any controller holds it, and a controller that is unplugged lets
// go of its keys. Started by InitVideo.
int GetGamepadCount();

// A virtual controller with every standard button and axis (SDL's virtual
// joystick), for tests: it arrives, and its state changes, as a real one's do
// at the next PeekMessage. Axis values run from -32768 to 32767 (triggers from
// 0). False when SDL cannot make one.
enum class GamepadButton {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight
};
enum class GamepadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
bool AttachVirtualGamepad();
void DetachVirtualGamepad();
void SetVirtualGamepadButton(GamepadButton button, bool down);
void SetVirtualGamepadAxis(GamepadAxis axis, int16_t value);

// Shows a message box with an OK button; without a display the text goes to
// stderr. Returns when the box is dismissed.
void MessageBox(WindowHandle owner, const std::string& text, const std::string& caption);

// Opens a file in the user's text editor ($VISUAL, $EDITOR, else xdg-open)
// without waiting for it. The path is passed as one argument, never through a
// shell. False when nothing could be started.
bool OpenInTextEditor(const std::string& path);

// True when windows would be shown to a person (not the offscreen or dummy
// drivers).
bool HasDisplay();
// How long MissingDisplayReason waits for an X server to answer.
constexpr int DisplayAnswerMilliseconds = 3000;
// Why no window could be shown to a person, or "" when one can be tried: a
// Wayland display named in the environment counts, an X11 one when its server
// answers within DisplayAnswerMilliseconds, and so does a video driver chosen
// by SDL_VIDEODRIVER or UseOffscreenVideo. Without either SDL would quietly
// draw offscreen, or wait for ever on a server that does not answer.
std::string MissingDisplayReason();
// True when the program was started from a terminal (one of its standard
// streams is one); false when started from a desktop entry, where nobody
// reads stderr.
bool HasTerminal();
// Starts the windowing system; false (with a reason) when there is none.
bool InitVideo(std::string& error);
// Makes the next InitVideo use SDL's offscreen driver: no visible window.
void UseOffscreenVideo();

// Converts Windows-1252 bytes to UTF-8 and back; characters that have no
// Windows-1252 byte become '?'.
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);

} // namespace os
