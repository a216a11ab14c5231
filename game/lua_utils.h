// lua_utils: one Lua interpreter state for reading the car's parameter script.
//
// No Lua library is opened, so a script can assign numbers and compute but
// cannot reach files, the operating system or other code; binary chunks are
// refused. A script that runs away (an endless loop) or grows without bound is
// stopped after a fixed amount of work or memory and counts as failed.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

class TLuaState {
public:
    TLuaState();
    ~TLuaState();
    TLuaState(const TLuaState&) = delete;
    TLuaState& operator=(const TLuaState&) = delete;

    // Runs the script file; on failure closes the state (Handle becomes null).
    bool DoFile(const std::string& fileName);
    // value := the global as a number (numbers and numeric strings), result true;
    // else value := def, result false. Without a state: false, value untouched.
    // Not-a-number and infinite values count as not numeric.
    bool GetNumber(const std::string& name, float& value, float def);

    lua_State* Handle = nullptr;

    // Limits on one script.
    static constexpr size_t MemoryLimit = 16u << 20;
    static constexpr int InstructionLimit = 10'000'000;

private:
    size_t MemoryUsed = 0;
    int Executed = 0;
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static void CountInstructions(lua_State* state, struct lua_Debug* debug);
};
