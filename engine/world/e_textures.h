// e_textures: the process-wide texture cache. Every texture the engine and the
// programs draw with is requested from TextureManager by file name, so a file
// used by many tiles, lights, materials or particles loads once.
//
// Names are paths exactly as the caller built them (absolute, or relative to
// the current folder); lookups ignore ASCII case, other spellings of the same
// file are separate entries. A failed load (missing or undecodable file, no
// device yet) caches nothing and is retried at the next request. Callers hold
// their textures by counted reference.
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

protected:
    bool LoadResource(const std::string& name, std::shared_ptr<void>& data) override;
    void FreeResource(std::shared_ptr<void>& data) override;
};

extern TTextureManager TextureManager;
