// e_textures: the process-wide texture cache. Every texture the engine and the
// programs draw with is requested from TextureManager by file name, so a file
// used by many tiles, lights, materials or particles loads once.
//
// Names are paths exactly as the caller built them (absolute, or relative to
// the current folder); lookups ignore ASCII case, other spellings of the same
// file are separate entries. A failed load (missing or undecodable file, a
// picture over the limits) caches nothing and is remembered with its reason
// (FailureOf) until the cache is cleared; without a device the next request
// tries again. Callers hold their textures by counted reference.
//
// Limits: each picture at most gfx::MaxImagePixels, and all textures loaded
// since the cache was last cleared (one track with its car and effects) at
// most TextureMemoryLimit bytes of decoded pixels, checked from each picture's header
// before it is decoded. A picture that fails while it decodes counts against
// that budget too, by the size its header promised.
#pragma once

#include "engine/core/e_sys.h"
#include "platform/gfx/device.h"

#include <string>

class TTextureManager : public TResourceManager {
public:
    ~TTextureManager() override;
    // texture := the cached texture of name, loading it on first request;
    // empty when the file cannot be loaded.
    void GetTexture(const std::string& name, gfx::TexturePtr& texture);
    gfx::TexturePtr GetTexture(const std::string& name);

    // Decoded pixel bytes of all textures the cache loaded (or tried to
    // decode) since it was last cleared, and the most it loads (test2 with the car and effects loads
    // about 3 MB).
    static constexpr uint64_t DefaultTextureMemoryLimit = uint64_t(256) << 20;
    uint64_t TextureMemoryLimit = DefaultTextureMemoryLimit;
    uint64_t TextureBytes() const { return LoadedBytes; }
    void Clear();

protected:
    bool LoadResource(const std::string& name, std::shared_ptr<void>& data) override;
    void FreeResource(std::shared_ptr<void>& data) override;

private:
    uint64_t LoadedBytes = 0;
};

extern TTextureManager TextureManager;

// " (why)" for a texture name whose load failed, "" otherwise: the end of a
// reader's "texture ... did not load" warning.
std::string TextureFailureNote(const std::string& name);
