// The os layer over SDL2: windows, the Win32-shaped message queue, key state,
// clocks, scripted input and message boxes.
#include "platform/os/os_sdl.h"
#include "platform/os/os.h"

#include "platform/os/asciitext.h"
#include "platform/os/display.h"
#include "platform/os/utf8.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

// The casts in SetVirtualGamepadButton and SetVirtualGamepadAxis pass GamepadButton and
// GamepadAxis values to SDL as its own numbers. These checks stop the build if the last items, or
// a button in the middle, stop matching SDL's numbering.
static_assert(static_cast<int>(GamepadButton::DpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT &&
              static_cast<int>(GamepadButton::LeftShoulder) == SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
static_assert(static_cast<int>(GamepadAxis::RightTrigger) == SDL_CONTROLLER_AXIS_TRIGGERRIGHT);

// The object behind a WindowHandle. State::Windows holds it by shared_ptr, and so may anyone given
// a pointer by RetainNativeWindow. The native SDL window is destroyed only when the last of these
// holders lets go.
class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() {
        // Destroying is skipped once SDL's video subsystem is no longer initialised.
        if (Native && SDL_WasInit(SDL_INIT_VIDEO)) SDL_DestroyWindow(Native);
    }

    SDL_Window* Native = nullptr;
    WindowProc Proc;
    // The WS_ bits as last set. WS_VISIBLE is kept in step by ShowWindow; CreateWindow strips it
    // until the window is actually shown.
    uint32_t Style = 0;
    // Set for the duration of the WM_DESTROY call, so that a DestroyWindow made from inside the
    // procedure returns false instead of recursing.
    bool Destroying = false; // answering WM_DESTROY
    bool Destroyed = false;
};

namespace {

// Process-wide state of the layer, shared by the message queue, the key state, scripted input and
// the controllers.
struct State {
    bool VideoStarted = false;
    bool Offscreen = false;
    // Order matters: KeyboardWindow falls back to the front one, the first window created.
    std::vector<std::shared_ptr<Window>> Windows; // live windows, in creation order
    std::deque<Message> Queue;
    // Indexed by virtual key (QueueKey masks with 0xFF). Keyboard, script, injected keys and
    // controllers all write it, and GetAsyncKeyState reads it.
    std::array<bool, 256> KeyDown{};
    std::unique_ptr<Clock> ProcessClock;
    // Kept in ascending time order by SetInputScript, so DeliverScript only ever looks at the
    // front.
    std::deque<InputEvent> Script; // sorted by time
    struct Pad {
        SDL_GameController* Controller = nullptr;
        SDL_JoystickID Id = -1;
        // A per-controller copy of the key state. SetPadKey combines the copies so that a shared
        // key stays down while any controller holds it.
        std::array<bool, 256> Down{}; // the VK_GAMEPAD_ keys this controller holds
    };
    std::vector<Pad> Pads;
    SDL_Joystick* VirtualPad = nullptr; // AttachVirtualGamepad's, held open to set its state
};

// Created on first use by a function-local static, so every function here sees the same state
// whatever the order of static initialisation.
State& S() {
    static State state;
    return state;
}

// Milliseconds since construction, truncated to 32 bits. It wraps after 2^32 ms, about 49.7 days,
// as GetTickCount documents.
class RealClock final : public Clock {
public:
    RealClock() : Start(std::chrono::steady_clock::now()) {}
    // Reading the real clock does not advance it, so Tick and Peek agree.
    uint32_t Tick() override { return Peek(); }
    uint32_t Peek() const override {
        const auto elapsed = std::chrono::steady_clock::now() - Start;
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

private:
    std::chrono::steady_clock::time_point Start;
};

// Tick advances before returning. With step 16 and start 0, successive Ticks give 16, 32, 48, and
// Peek returns the last of these. Unsigned arithmetic wraps past 2^32.
class FixedStepClock final : public Clock {
public:
    FixedStepClock(uint32_t step, uint32_t start) : Step(step), Now(start) {}
    uint32_t Tick() override {
        Now += Step;
        return Now;
    }
    uint32_t Peek() const override { return Now; }

private:
    uint32_t Step;
    uint32_t Now;
};

// Lazily installs a real clock. After SetClock(nullptr) the next call makes a new real clock,
// which counts from zero again.
Clock& ProcessClock() {
    if (!S().ProcessClock) S().ProcessClock = MakeRealClock();
    return *S().ProcessClock;
}

// A linear search by SDL's window id. Windows whose native handle is null are skipped.
Window* FindWindow(uint32_t sdlWindowId) {
    for (auto& w : S().Windows)
        if (w->Native && SDL_GetWindowID(w->Native) == sdlWindowId) return w.get();
    return nullptr;
}

// The window with SDL's keyboard focus when it is one of ours, else the first window created, else
// null. Only the focus lookup needs SDL video.
Window* KeyboardWindow() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_Window* focus = SDL_GetKeyboardFocus())
            if (Window* w = FindWindow(SDL_GetWindowID(focus))) return w;
    }
    return S().Windows.empty() ? nullptr : S().Windows.front().get();
}

// Letters, digits and F1..F12 map by offset from the first of their range. For example SDLK_c
// becomes 'A' + 2 = 'C' (0x43), and SDLK_F3 becomes VK_F1 + 2 = 0x72.
uint16_t VirtualKeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (key - SDLK_F1));
    // Keypad 1..9 map to VK_NUMPAD0 + 1 onward, so SDLK_KP_5 gives 0x65.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<uint16_t>(VK_NUMPAD0 + 1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    // The keypad range above starts at KP_1, so keypad 0 needs its own case.
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    // Any unmapped key gives 0, which QueueKey drops, so such keys never reach the queue or the
    // key state.
    default:
        return 0;
    }
}

// A key message as Win32 would queue it: Alt, F10 and keys held with Alt are
// system keys.
void QueueKey(Window* window, uint16_t vk, bool down) {
    // The key state is updated before system is worked out. An Alt key-down therefore already
    // counts as held, and any key pressed or released while Alt is down becomes WM_SYSKEYDOWN or
    // WM_SYSKEYUP.
    if (vk == 0) return;
    S().KeyDown[vk & 0xFF] = down;
    const bool system = vk == VK_MENU || vk == VK_F10 || S().KeyDown[VK_MENU];
    uint32_t msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Releasing Alt itself arrives as a system key-up, as on Windows.
    if (!down && vk == VK_MENU) msg = WM_SYSKEYUP;
    // As Win32 packs it, lParam carries a repeat count of 1, and on a key-up bits 30 and 31 are
    // set as well, giving 0xC0000001.
    S().Queue.push_back(Message{window, msg, vk, down ? 1 : static_cast<intptr_t>(0xC0000001)});
}

// Scans the whole queue, so the cost grows with the number of messages waiting.
bool KeyDownWaiting(const Window* window, uint16_t vk) {
    for (const Message& m : S().Queue)
        if (m.Window == window && (m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN) && m.WParam == vk)
            return true;
    return false;
}

// A held key repeats; like Windows, repeats that find the key's last press
// still waiting join it rather than queue behind it, so a slow loop that takes
// one message a frame never falls further and further behind the keyboard.
void KeyEvent(Window* window, uint16_t vk, bool down, bool repeat) {
    // Only repeats are merged. A first press always queues, as does every key-up, so a down/up
    // pair is never lost.
    if (down && repeat && KeyDownWaiting(window, vk)) return;
    QueueKey(window, vk, down);
}

// One WM_CHAR per byte, lParam 1. A multi-byte string arrives as several messages in order.
void QueueChars(Window* window, const std::string& cp1252) {
    for (unsigned char c : cp1252) S().Queue.push_back(Message{window, WM_CHAR, c, 1});
}

// Moves scripted events whose time has come into the queue.
void DeliverScript() {
    // Peek, not Tick, so that delivering script does not advance a fixed-step clock; only the
    // loop's own GetTickCount calls do.
    const uint32_t now = ProcessClock().Peek();
    auto& script = S().Script;
    // The comparison is made on the signed difference so that it holds across the 32-bit wrap. For
    // example, with now = 5 just after the wrap and Time = 0xFFFFFFF0, now - Time is 21, so the
    // event is due.
    while (!script.empty() && static_cast<int32_t>(now - script.front().Time) >= 0) {
        const InputEvent e = script.front();
        script.pop_front();
        // Looked up per event, so each event goes to whichever window has focus at that moment. If
        // no window exists, keys and chars are queued for a null window, which DispatchMessage
        // sends nowhere.
        Window* window = KeyboardWindow();
        switch (e.Type) {
        case InputEvent::Kind::KeyDown:
            QueueKey(window, e.Key, true);
            break;
        case InputEvent::Kind::KeyUp:
            QueueKey(window, e.Key, false);
            break;
        case InputEvent::Kind::Char:
            QueueChars(window, std::string(1, static_cast<char>(e.Key)));
            break;
        case InputEvent::Kind::Close:
            if (window) S().Queue.push_back(Message{window, WM_CLOSE, 0, 0});
            break;
        }
    }
}

// Thresholds of the analogue inputs that act as keys, with a gap between
// pressing and letting go so that a value near the edge does not chatter.
constexpr int PadPress = 16384, PadRelease = 12288;

// Maps SDL controller buttons to VK_GAMEPAD_ keys. Guide and any button not listed give 0 and are
// ignored.
uint16_t PadButtonKey(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return VK_GAMEPAD_A;
    case SDL_CONTROLLER_BUTTON_B:
        return VK_GAMEPAD_B;
    case SDL_CONTROLLER_BUTTON_X:
        return VK_GAMEPAD_X;
    case SDL_CONTROLLER_BUTTON_Y:
        return VK_GAMEPAD_Y;
    case SDL_CONTROLLER_BUTTON_BACK:
        return VK_GAMEPAD_VIEW;
    case SDL_CONTROLLER_BUTTON_START:
        return VK_GAMEPAD_MENU;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return VK_GAMEPAD_LEFT_THUMBSTICK_BUTTON;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return VK_GAMEPAD_RIGHT_THUMBSTICK_BUTTON;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return VK_GAMEPAD_LEFT_SHOULDER;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return VK_GAMEPAD_RIGHT_SHOULDER;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return VK_GAMEPAD_DPAD_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return VK_GAMEPAD_DPAD_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return VK_GAMEPAD_DPAD_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return VK_GAMEPAD_DPAD_RIGHT;
    default:
        return 0;
    }
}

// A linear search of the open controllers by SDL's instance id; null for a controller this layer
// never opened.
State::Pad* FindPad(SDL_JoystickID id) {
    for (State::Pad& pad : S().Pads)
        if (pad.Id == id) return &pad;
    return nullptr;
}

// One controller's key changes; the shared key goes down with the first
// controller that holds it and up when the last lets go.
void SetPadKey(State::Pad& pad, uint16_t vk, bool down) {
    // Repeated reports of the same state change nothing, and key 0 is ignored.
    if (vk == 0 || pad.Down[vk] == down) return;
    pad.Down[vk] = down;
    bool held = false;
    // Checks every controller, including this one, to decide whether the key is held. For example,
    // if two controllers hold A, releasing it on one leaves held true and nothing is queued until
    // the other lets go.
    for (const State::Pad& other : S().Pads) held = held || other.Down[vk];
    // A message is queued only when the combined state differs from the key state. Key-ups that
    // the keyboard already queued for the same code are therefore not repeated.
    if (held != S().KeyDown[vk]) QueueKey(KeyboardWindow(), vk, held);
}

// An analogue input as a key: down past PadPress, up again below PadRelease.
void SetPadLevel(State::Pad& pad, uint16_t vk, int value) {
    // Values between PadRelease and PadPress leave the key as it is. For example, a trigger rising
    // through 14000 stays up, reaching 16384 presses it, and falling back to 14000 keeps it down
    // until the value drops below 12288.
    if (value >= PadPress)
        SetPadKey(pad, vk, true);
    else if (value < PadRelease)
        SetPadKey(pad, vk, false);
}

// Only the left stick and the triggers act as keys; the right stick's axes fall to the default and
// are ignored.
void PadAxis(State::Pad& pad, uint8_t axis, int value) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        SetPadLevel(pad, VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT, value);
        // The negated value drives the opposite direction. Taking the value as int means that
        // -32768 becomes 32768 without overflow, and that passes PadPress.
        SetPadLevel(pad, VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, -value);
        break;
    case SDL_CONTROLLER_AXIS_LEFTY: // SDL's y grows downward
        SetPadLevel(pad, VK_GAMEPAD_LEFT_THUMBSTICK_DOWN, value);
        SetPadLevel(pad, VK_GAMEPAD_LEFT_THUMBSTICK_UP, -value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        SetPadLevel(pad, VK_GAMEPAD_LEFT_TRIGGER, value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        SetPadLevel(pad, VK_GAMEPAD_RIGHT_TRIGGER, value);
        break;
    default:
        break;
    }
}

// Called for every added event. Controllers plugged in before InitVideo also arrive this way, at
// the first pump.
void OpenPad(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // A second added event for a controller that is already open would otherwise hold two entries
    // with one id.
    if (FindPad(id)) {
        SDL_GameControllerClose(controller); // already open: drop the extra reference
        return;
    }
    S().Pads.push_back(State::Pad{controller, id, {}});
}

// Before the controller is closed, each of its held keys is released through SetPadKey, so that
// keys it alone held are queued up and cleared from the key state.
void ClosePad(SDL_JoystickID id) {
    auto& pads = S().Pads;
    const auto it = std::find_if(pads.begin(), pads.end(), [id](const State::Pad& p) { return p.Id == id; });
    if (it == pads.end()) return;
    for (int vk = 0; vk < 256; ++vk) SetPadKey(*it, static_cast<uint16_t>(vk), false);
    SDL_GameControllerClose(it->Controller);
    pads.erase(it);
}

// Drains every pending SDL event into the message queue. Key, text, close and resize events are
// turned into Win32 messages, and controller events update the pads. Before SDL's events are
// started it does nothing.
void PumpSdl() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Window* window = FindWindow(e.key.windowID);
            // An event whose window id is not one of ours, such as one with no window, goes to the
            // keyboard window instead.
            if (!window) window = KeyboardWindow();
            KeyEvent(window, VirtualKeyFromSdl(e.key.keysym.sym), e.type == SDL_KEYDOWN, e.key.repeat != 0);
            break;
        }
        case SDL_TEXTINPUT: {
            Window* window = FindWindow(e.text.windowID);
            if (!window) window = KeyboardWindow();
            // Text arrives as UTF-8. It is converted first, so a character that has no
            // Windows-1252 byte arrives as a single '?'.
            QueueChars(window, Utf8ToCp1252(e.text.text));
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            OpenPad(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            ClosePad(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (State::Pad* pad = FindPad(e.cbutton.which))
                SetPadKey(*pad, PadButtonKey(e.cbutton.button), e.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (State::Pad* pad = FindPad(e.caxis.which)) PadAxis(*pad, e.caxis.axis, e.caxis.value);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                if (Window* window = FindWindow(e.window.windowID))
                    S().Queue.push_back(Message{window, WM_CLOSE, 0, 0});
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                if (Window* window = FindWindow(e.window.windowID)) {
                    const auto size =
                        static_cast<intptr_t>((e.window.data2 & 0xFFFF) << 16 | (e.window.data1 & 0xFFFF));
                    S().Queue.push_back(Message{window, WM_SIZE, 0, size});
                }
            }
            break;
        default:
            break;
        }
    }
}

// The code points of bytes 0x80 to 0x9F, indexed by byte minus 0x80. Cp1252ToCodePoint reads it
// forwards, and Utf8ToCp1252 searches it to go back.
const std::array<uint16_t, 32> Cp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Every byte outside 0x80..0x9F stands for the code point of the same number.
uint32_t Cp1252ToCodePoint(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? Cp1252High[c - 0x80] : c;
}

// Strips leading and trailing whitespace. A string of only whitespace gives "".
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Accepts decimal, or hexadecimal after a 0x or 0X prefix. The whole text must be consumed: "12a"
// fails, and so does "0x" alone, which is read as decimal and stops at the x.
bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long v = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    // Also rejects values that fit an unsigned long but not 32 bits, where long is 64 bits wide.
    if (!end || *end != '\0' || v > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Tried in order: the name table, then a single letter or digit, then F1..F24, then a plain number
// up to 255. Because the single-character rule comes first, "1" means the key '1' (0x31), not code
// 1; a number needs two or more characters, such as "0x41".
bool KeyFromName(const std::string& name, uint16_t& key) {
    const std::string upper = UpperAscii(name);
    static const std::pair<const char*, uint16_t> names[] = {
        {"BACK", VK_BACK},     {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},           {"RETURN", VK_RETURN},
        {"ENTER", VK_RETURN},  {"SHIFT", VK_SHIFT},    {"CONTROL", VK_CONTROL},   {"CTRL", VK_CONTROL},
        {"MENU", VK_MENU},     {"ALT", VK_MENU},       {"ESCAPE", VK_ESCAPE},     {"ESC", VK_ESCAPE},
        {"SPACE", VK_SPACE},   {"PRIOR", VK_PRIOR},    {"PAGEUP", VK_PRIOR},      {"NEXT", VK_NEXT},
        {"PAGEDOWN", VK_NEXT}, {"END", VK_END},        {"HOME", VK_HOME},         {"LEFT", VK_LEFT},
        {"UP", VK_UP},         {"RIGHT", VK_RIGHT},    {"DOWN", VK_DOWN},         {"INSERT", VK_INSERT},
        {"DELETE", VK_DELETE}, {"ADD", VK_ADD},        {"SUBTRACT", VK_SUBTRACT}, {"MULTIPLY", VK_MULTIPLY},
        {"DIVIDE", VK_DIVIDE}, {"PAUSE", VK_PAUSE},
    };
    for (const auto& [n, vk] : names)
        if (upper == n) {
            key = vk;
            return true;
        }
    // A lone letter or digit is its own virtual key; "f" becomes 'F' (0x46) after upper-casing.
    if (upper.size() == 1 && ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'))) {
        key = static_cast<uint16_t>(upper[0]);
        return true;
    }
    // "F" followed by a number counts from VK_F1, so "F12" gives 0x70 + 11 = 0x7B. "F25" is
    // refused here and then also fails as a number.
    if (upper.size() >= 2 && upper[0] == 'F') {
        uint32_t n;
        if (ParseNumber(upper.substr(1), n) && n >= 1 && n <= 24) {
            key = static_cast<uint16_t>(VK_F1 + n - 1);
            return true;
        }
    }
    uint32_t n;
    if (ParseNumber(name, n) && n <= 0xFF) {
        key = static_cast<uint16_t>(n);
        return true;
    }
    return false;
}

} // namespace

// Null for a handle that is unknown or already destroyed.
SDL_Window* NativeWindow(WindowHandle window) {
    return IsWindow(window) ? window->Native : nullptr;
}

// Hands out the window's own shared_ptr as shared_ptr<void>, keeping the Window object and its
// procedure alive while the caller holds it. Once DestroyWindow has removed the window from the
// list, the result is null.
std::shared_ptr<void> RetainNativeWindow(WindowHandle window) {
    for (auto& w : S().Windows)
        if (w.get() == window) return w;
    return nullptr;
}

// Called again, it returns at once. CreateWindow and AttachVirtualGamepad call it themselves.
bool InitVideo(std::string& error) {
    if (S().VideoStarted) return true;
    // An offscreen request wins over the environment. Offscreen only takes effect when
    // UseOffscreenVideo was called before the first InitVideo.
    if (S().Offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Without a driver chosen, a display that fails to open is an error, not
    // SDL's quiet fall-back to drawing offscreen.
    else if (!SDL_getenv("SDL_VIDEODRIVER") || !*SDL_getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // Keeps SDL from installing its own signal handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Controllers are a bonus: without them the keyboard still drives. Those
    // already plugged in arrive as added events at the first PeekMessage.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Its result is not checked: when it fails, SDL_WasInit reports the controller subsystem as
    // down, and AttachVirtualGamepad checks that.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    S().VideoStarted = true;
    return true;
}

int GetGamepadCount() {
    return static_cast<int>(S().Pads.size());
}

// Opens at most one virtual controller: any earlier one is detached first. The controller then
// reaches the pads, as a real one does, through the added event seen at the next PeekMessage.
bool AttachVirtualGamepad() {
    std::string error;
    if (!InitVideo(error) || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
    DetachVirtualGamepad();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // Every axis and every button of the standard controller is present.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "Cinderpike virtual controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // A negative index means SDL could not attach the device; nothing is held then.
    if (index < 0) return false;
    S().VirtualPad = SDL_JoystickOpen(index);
    if (!S().VirtualPad) {
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    // Setting the triggers to 0 moves their raw axes to -32768, which the controller reports as
    // released. Without it they would rest at raw 0, which the controller reports as half travel.
    SetVirtualGamepadAxis(GamepadAxis::LeftTrigger, 0);
    SetVirtualGamepadAxis(GamepadAxis::RightTrigger, 0);
    return true;
}

// VirtualPad is cleared before closing, so the Set functions ignore calls from then on. SDL
// detaches by device index, so the loop searches for the index whose instance id matches the
// closed joystick.
void DetachVirtualGamepad() {
    SDL_Joystick* pad = S().VirtualPad;
    if (!pad) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    S().VirtualPad = nullptr;
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
}

void SetVirtualGamepadButton(GamepadButton button, bool down) {
    if (S().VirtualPad)
        SDL_JoystickSetVirtualButton(S().VirtualPad, static_cast<int>(button),
                                     down ? SDL_PRESSED : SDL_RELEASED);
}

// Does nothing without an attached virtual controller.
void SetVirtualGamepadAxis(GamepadAxis axis, int16_t value) {
    if (!S().VirtualPad) return;
    // A trigger's raw joystick axis spans the whole range; the controller
    // reports it as 0 to 32767.
    int raw = value;
    // The trigger value is mapped onto the raw range: 0 gives -32768, 16384 gives 0, and 32767
    // gives 32766.
    if (axis == GamepadAxis::LeftTrigger || axis == GamepadAxis::RightTrigger)
        raw = std::clamp(2 * static_cast<int>(value) - 32768, -32768, 32767);
    SDL_JoystickSetVirtualAxis(S().VirtualPad, static_cast<int>(axis), static_cast<Sint16>(raw));
}

void UseOffscreenVideo() {
    S().Offscreen = true;
}

// Before InitVideo the driver comes from SDL_VIDEODRIVER; afterwards it is the driver SDL actually
// chose. In both cases a display variable must be set as well.
bool HasDisplay() {
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    if (S().Offscreen) return false;
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr;
}

std::string MissingDisplayReason() {
    const auto set = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value && *value;
    };
    // Any of these means a driver was chosen or a Wayland display is named, so there is no display
    // to probe.
    if (S().Offscreen || set("SDL_VIDEODRIVER") || set("WAYLAND_DISPLAY")) return {};
    if (set("DISPLAY")) {
        // A display left over from an ended ssh session or a stopped X server:
        // said now, as a missing one is, rather than a window nobody sees.
        const std::string display = SDL_getenv("DISPLAY");
        // XServerSilence returning an empty string is taken to mean the server answered within the
        // limit.
        const std::string silence = XServerSilence(display, DisplayAnswerMilliseconds);
        if (silence.empty()) return {};
        return "the X display DISPLAY=" + display + " does not answer: " + silence;
    }
    return "no X11 or Wayland display found (DISPLAY and WAYLAND_DISPLAY are not set)";
}

// True when any one of the three standard streams is a terminal.
bool HasTerminal() {
    return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO);
}

WindowHandle CreateWindow(const std::string& caption, uint32_t style, int32_t x, int32_t y, int32_t width,
                          int32_t height, WindowProc proc) {
    std::string error;
    if (!InitVideo(error)) return nullptr;
    // Windows start hidden even when WS_VISIBLE is asked for; ShowWindow below shows them after
    // the window is in the list.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (style & WS_POPUP && !(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* native =
        SDL_CreateWindow(caption.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags);
    if (!native) return nullptr;
    auto window = std::make_shared<Window>();
    window->Native = native;
    window->Proc = std::move(proc);
    // WS_VISIBLE is stripped here so that ShowWindow sets it. The procedure then receives
    // WM_SHOWWINDOW before the window appears.
    window->Style = style & ~WS_VISIBLE;
    S().Windows.push_back(window);
    if (style & WS_VISIBLE) ShowWindow(window.get(), true);
    return window.get();
}

// Only windows still in the list count.
bool IsWindow(WindowHandle window) {
    if (!window) return false;
    for (auto& w : S().Windows)
        if (w.get() == window) return !w->Destroyed;
    return false;
}

bool DestroyWindow(WindowHandle window) {
    if (!IsWindow(window) || window->Destroying) return false;
    // The procedure still sees a live window while it answers WM_DESTROY, but
    // destroying it again from there does nothing.
    window->Destroying = true;
    // The procedure is called while the window is still in the list, so IsWindow holds for it
    // throughout WM_DESTROY.
    if (window->Proc) window->Proc(window, WM_DESTROY, 0, 0);
    window->Destroyed = true;
    auto& windows = S().Windows;
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.get() == window; });
    // The native window is only hidden here. The Window object, and with it the native window,
    // goes when the last shared_ptr does; that may be a holder from RetainNativeWindow, such as
    // the DispatchMessage that is destroying it.
    if (it != windows.end()) {
        // A device may still hold the native window; it goes with the last holder.
        SDL_HideWindow(window->Native);
        windows.erase(it);
    }
    auto& queue = S().Queue;
    // Removes every queued message for this window, so none is dispatched to a handle that no
    // longer exists.
    queue.erase(
        std::remove_if(queue.begin(), queue.end(), [&](const Message& m) { return m.Window == window; }),
        queue.end());
    return true;
}

// The procedure hears WM_SHOWWINDOW before the native window changes. ShowWindow is the only
// function that clears WS_VISIBLE.
void ShowWindow(WindowHandle window, bool visible) {
    if (!IsWindow(window)) return;
    if (window->Proc) window->Proc(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    if (visible) {
        SDL_ShowWindow(window->Native);
        window->Style |= WS_VISIBLE;
    } else {
        SDL_HideWindow(window->Native);
        window->Style &= ~WS_VISIBLE;
    }
}

// Stores the style and applies its resizable and caption bits. The window is shown when WS_VISIBLE
// is set; nothing here hides it when the bit is clear.
void SetWindowStyle(WindowHandle window, uint32_t style) {
    if (!IsWindow(window)) return;
    window->Style = style;
    SDL_SetWindowResizable(window->Native, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowBordered(window->Native, (style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
    if (style & WS_VISIBLE) SDL_ShowWindow(window->Native);
}

uint32_t GetWindowStyle(WindowHandle window) {
    return IsWindow(window) ? window->Style : 0;
}

void SetWindowClientRect(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!IsWindow(window)) return;
    SDL_SetWindowSize(window->Native, std::max(width, 1), std::max(height, 1));
    SDL_SetWindowPosition(window->Native, x, y);
}

// SDL positions and sizes refer to the client area, so Right and Bottom are position plus client
// size. An unknown handle gives an all-zero rectangle.
Rect GetWindowRect(WindowHandle window) {
    Rect r;
    if (!IsWindow(window)) return r;
    int x, y, w, h;
    SDL_GetWindowPosition(window->Native, &x, &y);
    SDL_GetWindowSize(window->Native, &w, &h);
    r.Left = x;
    r.Top = y;
    r.Right = x + w;
    r.Bottom = y + h;
    return r;
}

void GetClientSize(WindowHandle window, int32_t& width, int32_t& height) {
    width = height = 0;
    if (!IsWindow(window)) return;
    int w, h;
    SDL_GetWindowSize(window->Native, &w, &h);
    width = w;
    height = h;
}

// Our windows are sized by their client area, so the rectangle is left unchanged.
void AdjustWindowRect(Rect&, uint32_t) {}

void SetWindowCaption(WindowHandle window, const std::string& caption) {
    if (IsWindow(window)) SDL_SetWindowTitle(window->Native, caption.c_str());
}

void SetWindowIcon(WindowHandle window, uint32_t width, uint32_t height, const uint32_t* pixels) {
    if (!IsWindow(window) || !pixels || width == 0 || height == 0) return;
    // The surface wraps the caller's pixels in place, with a row pitch of width * 4 bytes. It is
    // freed right after SDL_SetWindowIcon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), static_cast<int>(width), static_cast<int>(height), 32,
        static_cast<int>(width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window->Native, icon); // SDL keeps its own copy
    SDL_FreeSurface(icon);
}

// Windowed mode only clears the fullscreen flags; the window is not moved.
bool SetWindowFullscreen(WindowHandle window, FullscreenMode mode, int display) {
    if (!IsWindow(window)) return false;
    // Full screen goes to the display the window is on; to reach another one
    // it moves there first. A window already on that display stays where it
    // is, so that leaving full screen brings it back to the same place.
    if (mode != FullscreenMode::Windowed && SDL_GetWindowDisplayIndex(window->Native) != display) {
        const Rect bounds = GetDisplayBounds(display);
        SDL_SetWindowPosition(window->Native, bounds.Left, bounds.Top);
    }
    Uint32 flags = 0;
    if (mode == FullscreenMode::Exclusive) flags = SDL_WINDOW_FULLSCREEN;
    if (mode == FullscreenMode::Desktop) flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    return SDL_SetWindowFullscreen(window->Native, flags) == 0;
}

int GetDisplayCount() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    // SDL's negative error count is reported as zero displays.
    return std::max(SDL_GetNumVideoDisplays(), 0);
}

// Without video, or for an invalid display index, the result is an all-zero rectangle.
Rect GetDisplayBounds(int display) {
    Rect r;
    SDL_Rect bounds;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayBounds(display, &bounds) == 0) {
        r.Left = bounds.x;
        r.Top = bounds.y;
        r.Right = bounds.x + bounds.w;
        r.Bottom = bounds.y + bounds.h;
    }
    return r;
}

// Every message other than WM_CLOSE is ignored.
intptr_t DefWindowProc(WindowHandle window, uint32_t msg, uintptr_t, intptr_t) {
    if (msg == WM_CLOSE) DestroyWindow(window);
    return 0;
}

// Script events come first, so those due by now are queued ahead of real input pumped in the same
// call. One message is taken per call; the loop calls again until false.
bool PeekMessage(Message& message) {
    DeliverScript();
    PumpSdl();
    if (S().Queue.empty()) return false;
    message = S().Queue.front();
    S().Queue.pop_front();
    return true;
}

void TranslateMessage(const Message& message) {
    if (message.Msg != WM_KEYDOWN) return;
    // Only plain key-downs are translated, not WM_SYSKEYDOWN. These four virtual keys have the
    // same numbers as their control characters (0x08, 0x09, 0x0D, 0x1B), so WParam passes through
    // unchanged.
    switch (message.WParam) {
    case VK_TAB:
    case VK_BACK:
    case VK_RETURN:
    case VK_ESCAPE:
        // A translated character is the next message, as a posted WM_CHAR is.
        S().Queue.push_front(Message{message.Window, WM_CHAR, message.WParam, message.LParam});
        break;
    default:
        break;
    }
}

// A handle that is unknown or already destroyed gets 0 without any call.
intptr_t DispatchMessage(const Message& message) {
    if (message.Msg == WM_QUIT || !IsWindow(message.Window)) return 0;
    WindowHandle window = message.Window;
    // The procedure may destroy its own window (DefWindowProc on WM_CLOSE); the
    // window, and the procedure it holds, must outlive the call.
    const std::shared_ptr<void> alive = RetainNativeWindow(window);
    if (window->Proc) return window->Proc(window, message.Msg, message.WParam, message.LParam);
    return DefWindowProc(window, message.Msg, message.WParam, message.LParam);
}

// The quit message comes before anything else queued: once a program asks to
// quit, it takes no more input.
void PostQuitMessage(int exitCode) {
    // A second call puts its own WM_QUIT in front of the first.
    S().Queue.push_front(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

void PostMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    S().Queue.push_back(Message{window, msg, wParam, lParam});
}

// Out-of-range codes read as up. Bit 15 set makes the returned int16 negative.
int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return S().KeyDown[static_cast<size_t>(virtualKey)] ? static_cast<int16_t>(0x8000) : 0;
}

uint32_t GetTickCount() {
    return ProcessClock().Tick();
}

uint32_t PeekTickCount() {
    return ProcessClock().Peek();
}

std::unique_ptr<Clock> MakeRealClock() {
    return std::make_unique<RealClock>();
}

std::unique_ptr<Clock> MakeFixedStepClock(uint32_t step, uint32_t start) {
    return std::make_unique<FixedStepClock>(step, start);
}

// The clock is replaced at once. A fixed-step clock starting at 0 means times already handed out
// no longer line up with the new ones.
void SetClock(std::unique_ptr<Clock> clock) {
    S().ProcessClock = std::move(clock);
}

bool ParseInputScript(const std::string& text, std::vector<InputEvent>& events, std::string& error) {
    std::istringstream in(text);
    std::string line;
    // Counts every line, blank and comment lines included, so that a number in an error matches
    // the line in the file.
    int number = 0;
    std::vector<InputEvent> parsed;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::istringstream words(trimmed);
        std::string timeText, kind, key, extra;
        // Reading a fourth word only to test that it is empty is how surplus text gets caught;
        // words that are missing stay empty.
        words >> timeText >> kind >> key >> extra;
        kind = LowerAscii(kind);
        InputEvent e;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why + ": " + trimmed;
            return false;
        };
        // The time is checked before the kind, so a line with no valid time is reported as such
        // whatever follows it.
        if (!ParseNumber(timeText, e.Time)) return fail("expected a time in milliseconds");
        if (!extra.empty()) return fail("unexpected text after the key");
        if (kind == "close") {
            if (!key.empty()) return fail("close takes no key");
            e.Type = InputEvent::Kind::Close;
        } else if (kind == "down" || kind == "up") {
            e.Type = kind == "down" ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            if (!KeyFromName(key, e.Key)) return fail("unknown key '" + key + "'");
        } else if (kind == "char") {
            e.Type = InputEvent::Kind::Char;
            uint32_t n;
            if (key.size() == 1)
                e.Key = static_cast<unsigned char>(key[0]);
            else if (ParseNumber(key, n) && n <= 0xFF)
                e.Key = static_cast<uint16_t>(n);
            else
                return fail("a char is one character or a number up to 255");
        } else {
            return fail("expected down, up, char or close");
        }
        parsed.push_back(e);
    }
    // The stable sort keeps events with equal times in the order the file gives them, so "down"
    // before "up" at the same millisecond stays that way.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.Time < b.Time; });
    events = std::move(parsed);
    return true;
}

// Sorted again because callers may pass events that ParseInputScript did not produce. Any events
// still pending from an earlier script are replaced.
void SetInputScript(std::vector<InputEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.Time < b.Time; });
    S().Script.assign(events.begin(), events.end());
}

bool InputScriptPending() {
    return !S().Script.empty();
}

// Goes through the same repeat merging as the real keyboard.
void InjectKey(uint16_t virtualKey, bool down, bool repeat) {
    KeyEvent(KeyboardWindow(), virtualKey, down, repeat);
}

void InjectChar(uint8_t ch) {
    QueueChars(KeyboardWindow(), std::string(1, static_cast<char>(ch)));
}

void InjectClose(WindowHandle window) {
    if (IsWindow(window)) S().Queue.push_back(Message{window, WM_CLOSE, 0, 0});
}

// Caption and text are Windows-1252 and are converted to UTF-8 for SDL and for the terminal.
void MessageBox(WindowHandle owner, const std::string& text, const std::string& caption) {
    if (HasDisplay()) {
        SDL_Window* parent = IsWindow(owner) ? owner->Native : nullptr;
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Cp1252ToUtf8(caption).c_str(),
                                     Cp1252ToUtf8(text).c_str(), parent) == 0)
            return;
    }
    // Also reached when a display exists but the box could not be shown, so the text is never
    // lost.
    std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(caption).c_str(), Cp1252ToUtf8(text).c_str());
    std::fflush(stderr);
}

// The command is $VISUAL, else $EDITOR, split at whitespace, else xdg-open, with the path appended
// as the last argument. For example, EDITOR="vim -R" runs {"vim", "-R", path}.
bool OpenInTextEditor(const std::string& path) {
    std::vector<std::string> command;
    const char* editor = std::getenv("VISUAL");
    if (!editor || !*editor) editor = std::getenv("EDITOR");
    if (editor && *editor) {
        // Only whitespace is a separator; quotes inside the variable are kept as part of the
        // words.
        std::istringstream words(editor);
        for (std::string w; words >> w;) command.push_back(w);
    }
    if (command.empty()) command.push_back("xdg-open");
    command.push_back(path);
    // Built before forking: between fork and exec only async-signal-safe calls
    // are allowed, and SDL may run threads of its own.
    std::vector<char*> argv;
    // argv points into command's strings, which live until the function returns.
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The editor runs in a grandchild, so it is not our child to wait for. It
    // reports a failed exec through a pipe that a successful exec closes.
    int report[2];
    // With close-on-exec, a successful exec closes the grandchild's write end of the pipe by
    // itself.
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        // A new session detaches the editor from this program's terminal and process group.
        setsid();
        const pid_t grandchild = fork();
        // execvp only returns when it fails; the grandchild then continues into the branch below
        // and reports errno.
        if (grandchild == 0) execvp(argv[0], argv.data());
        // Taken by a grandchild whose exec failed (grandchild is 0 there) and by a child whose
        // second fork failed. Both write errno before exiting.
        if (grandchild <= 0) {
            const int error = errno;
            if (write(report[1], &error, sizeof error) < 0) _exit(1);
        }
        // The child exits right away, so the editor's process is orphaned rather than left as our
        // child.
        _exit(0);
    }
    // The parent's own write end has to be closed; otherwise the read below would never see the
    // end of the pipe.
    close(report[1]);
    int status = 0;
    // Reaps the short-lived child so that it does not linger as a zombie.
    waitpid(child, &status, 0);
    int error = 0;
    ssize_t got = 0;
    // Blocks until the grandchild has either exec'd, closing the pipe, or written an errno;
    // interrupted reads are retried.
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // End of file with nothing read means the exec succeeded. Any bytes read, or a read error,
    // count as failure.
    return got == 0;
}

// Each byte becomes its Windows-1252 code point, which AppendUtf8 appends. Every byte has a code
// point, so nothing becomes '?' in this direction.
std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) AppendUtf8(out, Cp1252ToCodePoint(c));
    return out;
}

// Decodes one UTF-8 sequence at a time from its lead byte and maps the resulting code point back
// to a byte. A lead byte that starts no sequence, such as a stray continuation byte, becomes one
// '?'.
std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t length;
        if (c < 0x80) {
            cp = c;
            length = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            length = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text gives one '?' and ends the conversion.
        if (i + length > text.size()) {
            out += '?';
            break;
        }
        // Continuation bits are shifted in six at a time. For example, C3 A9 gives (0x03 << 6) |
        // 0x29 = 0xE9.
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Code points below 0x80 and from 0xA0 to 0xFF are the byte of the same number, so 0xE9
        // becomes byte 0xE9.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        // Other code points are looked up in the table and become 0x80 plus their index; anything
        // not found becomes '?'.
        const auto it = std::find(Cp1252High.begin(), Cp1252High.end(), cp);
        out += it != Cp1252High.end() ? static_cast<char>(0x80 + (it - Cp1252High.begin())) : '?';
    }
    return out;
}

} // namespace os
