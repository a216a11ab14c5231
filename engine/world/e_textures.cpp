#include "engine/world/e_textures.h"

#include "engine/core/e_video.h"
#include "platform/gfx/image.h"

TTextureManager TextureManager;

TTextureManager::~TTextureManager() {
    Clear();
}

void TTextureManager::GetTexture(const std::string& name, gfx::TexturePtr& texture) {
    texture = std::static_pointer_cast<gfx::Texture>(Acquire(name));
}

gfx::TexturePtr TTextureManager::GetTexture(const std::string& name) {
    gfx::TexturePtr texture;
    GetTexture(name, texture);
    return texture;
}

bool TTextureManager::LoadResource(const std::string& name, std::shared_ptr<void>& data) {
    data.reset();
    const gfx::DevicePtr device = GetDevice();
    if (!device) return false;
    gfx::TexturePtr texture;
    if (gfx::Failed(gfx::CreateTextureFromFile(*device, name, texture)) || !texture) return false;
    data = texture;
    return true;
}

// Textures are shared by counted reference; the cache's own reference goes with
// the entry, and users keep theirs.
void TTextureManager::FreeResource(std::shared_ptr<void>&) {}
