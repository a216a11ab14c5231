#include "game/lua_utils.h"

#include "platform/os/paths.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int HookInterval = 10'000;

} // namespace

void TLuaState::CountInstructions(lua_State* state, lua_Debug*) {
    TLuaState* self = *static_cast<TLuaState**>(lua_getextraspace(state));
    self->Executed += HookInterval;
    if (self->Executed >= InstructionLimit) luaL_error(state, "the script runs too long");
}

void* TLuaState::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto* state = static_cast<TLuaState*>(self);
    const size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        state->MemoryUsed -= old;
        std::free(block);
        return nullptr;
    }
    if (newSize > old && state->MemoryUsed - old + newSize > MemoryLimit) return nullptr;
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

bool TLuaState::DoFile(const std::string& fileName) {
    if (!Handle) return false;
    Executed = 0;
    lua_sethook(Handle, CountInstructions, LUA_MASKCOUNT, HookInterval);
    const std::string path = os::ResolvePath(fileName);
    int result = luaL_loadfilex(Handle, path.c_str(), "t");
    if (result == LUA_OK) result = lua_pcall(Handle, 0, LUA_MULTRET, 0);
    lua_sethook(Handle, nullptr, 0, 0);
    if (result != LUA_OK) {
        lua_close(Handle);
        Handle = nullptr;
        return false;
    }
    return true;
}

bool TLuaState::GetNumber(const std::string& name, float& value, float def) {
    if (!Handle) return false;
    lua_getglobal(Handle, name.c_str());
    bool numeric = false;
    if (lua_isnumber(Handle, -1)) {
        const lua_Number number = lua_tonumber(Handle, -1);
        const float single = static_cast<float>(number);
        if (std::isfinite(single)) {
            value = single;
            numeric = true;
        }
    }
    if (!numeric) value = def;
    lua_settop(Handle, -2);
    return numeric;
}
