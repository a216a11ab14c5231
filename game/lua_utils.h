// lua_utils: one Lua interpreter state for reading the car's parameter script.
//
// No Lua library is opened, so a script can assign numbers and compute but
// cannot reach files, the operating system or other code; binary chunks are
// refused. A script is stopped, and counts as failed, when it runs past a
// number of instructions or a deadline of processor time (checked every
// HookInterval instructions and on every large allocation, so even a few long
// string operations cannot hold the game), or grows past a memory limit.
// The script file is read whole first (at most MaxScriptBytes), so a pipe or
// a device where the script should be is refused by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

class TLuaState {
public:
    TLuaState();
    ~TLuaState();
    TLuaState(const TLuaState&) = delete;
    TLuaState& operator=(const TLuaState&) = delete;

    // Runs the script file; on failure closes the state (Handle becomes null)
    // and Error says why, with the file and line where Lua knows them.
    bool DoFile(const std::string& fileName);
    // The same for a script held in memory; chunkName names it in messages.
    bool DoString(const std::string& script, const std::string& chunkName);
    // value := the global as a number (numbers and numeric strings), result true;
    // else value := def, result false, and why (when given) says what the
    // global is instead, as the end of a sentence after its name (" is
    // missing", " is a table, not a number", " = \"fast\" is not a number").
    // Without a state: false, value untouched. Not-a-number and infinite
    // values, and numbers beyond a 32-bit float, count as not numeric.
    bool GetNumber(const std::string& name, float& value, float def, std::string* why = nullptr);

    lua_State* Handle = nullptr;
    std::string Error;

    // Limits on one script; the defaults are far above what params.txt needs
    // (under a thousand instructions, a few kilobytes, well under 1 ms).
    static constexpr uint64_t MaxScriptBytes = 1u << 20;
    size_t MemoryLimit = 16u << 20;
    int64_t InstructionLimit = 10'000'000;
    double TimeLimit = 0.25; // seconds of this thread's processor time

private:
    size_t MemoryUsed = 0;
    int64_t Executed = 0;
    double Deadline = 0;
    bool Running = false;
    bool TimedOut = false;
    bool OutOfMemory = false;
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static void Hook(lua_State* state, struct lua_Debug* debug);
    bool PastDeadline();
    void Fail(int result, const std::string& chunkName);
};
