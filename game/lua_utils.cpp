#include "game/lua_utils.h"

#include "platform/os/files.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Instructions between two looks at the clock and the instruction count. A
// look costs well under a microsecond; a hundred plain instructions take about
// one, while a hundred string operations on megabyte strings take a few
// milliseconds, which is how far past the deadline a script can get.
constexpr int HookInterval = 100;

// Allocations at least this large look at the clock too: a script that builds
// ever longer strings does its work in them.
constexpr size_t LargeAllocation = 64u << 10;

// Memory beyond the limit for reading the globals after the script: those
// reads run unprotected, where a failed allocation would end the program.
constexpr size_t ReadingHeadroom = 1u << 20;

double ThreadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string Millions(int64_t count) {
    return count % 1'000'000 == 0 ? std::to_string(count / 1'000'000) + " million" : std::to_string(count);
}

// Raises an error from the hook, placed at the line the script is on (inside
// a hook, level 0 is the running function of the script). lua_error jumps
// over every C++ frame between here and the script, so no object with a
// destructor may be alive in them: the reason comes as plain characters.
[[noreturn]] void Stop(lua_State* state, const char* reason) {
    luaL_where(state, 0);
    lua_pushstring(state, reason);
    lua_concat(state, 2);
    lua_error(state);
    std::abort(); // lua_error does not return
}

} // namespace

bool TLuaState::PastDeadline() {
    if (!TimedOut && ThreadProcessorSeconds() > Deadline) TimedOut = true;
    return TimedOut;
}

void TLuaState::Hook(lua_State* state, lua_Debug*) {
    TLuaState* self = *static_cast<TLuaState**>(lua_getextraspace(state));
    char reason[128];
    if (self->PastDeadline()) {
        std::snprintf(reason, sizeof reason, "the script runs too long (more than %ld ms of processor time)",
                      std::lround(self->TimeLimit * 1000));
    } else if ((self->Executed += HookInterval) >= self->InstructionLimit) {
        std::snprintf(reason, sizeof reason, "the script runs too long (more than %s instructions)",
                      Millions(self->InstructionLimit).c_str());
    } else {
        return;
    }
    Stop(state, reason);
}

void* TLuaState::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto* state = static_cast<TLuaState*>(self);
    const size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        state->MemoryUsed -= old;
        std::free(block);
        return nullptr;
    }
    if (newSize > old) {
        // Once the script has run, reading its globals may take a little more.
        const size_t limit = state->MemoryLimit + (state->Running ? 0 : ReadingHeadroom);
        if (state->MemoryUsed - old + newSize > limit) {
            state->OutOfMemory = true;
            return nullptr;
        }
        // Past the deadline the hook stops the script at its next instruction,
        // where the message can name the line.
        if (newSize >= LargeAllocation && state->Running && state->PastDeadline())
            lua_sethook(state->Handle, Hook, LUA_MASKCOUNT, 1);
    }
    void* grown = std::realloc(block, newSize);
    if (grown) state->MemoryUsed = state->MemoryUsed - old + newSize;
    return grown;
}

TLuaState::TLuaState() {
    Handle = lua_newstate(&TLuaState::Allocate, this);
    if (Handle) *static_cast<TLuaState**>(lua_getextraspace(Handle)) = this;
}

TLuaState::~TLuaState() {
    if (Handle) lua_close(Handle);
}

void TLuaState::Fail(int result, const std::string& chunkName) {
    // A memory error raised by the limit says which limit.
    if (OutOfMemory && result == LUA_ERRMEM)
        Error = chunkName + ": the script needs more than " + os::FormatByteCount(MemoryLimit) + " of memory";
    else if (const char* message = lua_tostring(Handle, -1))
        // Messages place themselves as ":line: ..." in the unnamed chunk.
        Error = chunkName + (message[0] == ':' ? "" : ": ") + message;
    else
        Error = chunkName + ": the script failed";
    lua_close(Handle);
    Handle = nullptr;
}

bool TLuaState::DoString(const std::string& script, const std::string& chunkName) {
    if (!Handle) return false;
    Error.clear();
    Executed = 0;
    TimedOut = OutOfMemory = false;
    Deadline = ThreadProcessorSeconds() + TimeLimit;
    Running = true;
    lua_sethook(Handle, Hook, LUA_MASKCOUNT, HookInterval);
    // The chunk's name is empty ("=" and nothing): Lua would cut a long name
    // short in its messages, so Fail puts the whole of chunkName in front.
    int result = luaL_loadbufferx(Handle, script.data(), script.size(), "=", "t");
    if (result == LUA_OK) result = lua_pcall(Handle, 0, LUA_MULTRET, 0);
    lua_sethook(Handle, nullptr, 0, 0);
    Running = false;
    if (result != LUA_OK) {
        Fail(result, chunkName);
        return false;
    }
    return true;
}

bool TLuaState::DoFile(const std::string& fileName) {
    if (!Handle) return false;
    std::string script, reason;
    if (!os::ReadWholeFile(fileName, MaxScriptBytes, script, reason)) {
        Error = fileName + ": cannot be read (" + reason + ")";
        lua_close(Handle);
        Handle = nullptr;
        return false;
    }
    return DoString(script, fileName);
}

bool TLuaState::GetNumber(const std::string& name, float& value, float def, std::string* why) {
    if (!Handle) return false;
    lua_getglobal(Handle, name.c_str());
    bool numeric = false;
    if (lua_isnumber(Handle, -1)) {
        const lua_Number number = lua_tonumber(Handle, -1);
        const float single = static_cast<float>(number);
        if (std::isfinite(single)) {
            value = single;
            numeric = true;
        } else if (why) {
            char text[64];
            std::snprintf(text, sizeof text, " = %g is not a finite number", static_cast<double>(number));
            *why = text;
        }
    } else if (why) {
        const int type = lua_type(Handle, -1);
        if (type == LUA_TNIL) {
            *why = " is missing";
        } else if (type == LUA_TSTRING) {
            // lua_tolstring leaves a string a string: the value stays as it was.
            size_t length = 0;
            const char* text = lua_tolstring(Handle, -1, &length);
            std::string shown(text, std::min<size_t>(length, 40));
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
            *why = " = \"" + shown + (length > 40 ? "...\"" : "\"") + " is not a number";
        } else {
            *why = std::string(" is a ") + lua_typename(Handle, type) + ", not a number";
        }
    }
    if (!numeric) value = def;
    lua_settop(Handle, -2);
    return numeric;
}
