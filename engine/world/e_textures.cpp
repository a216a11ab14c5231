#include "engine/world/e_textures.h"

#include "engine/core/e_video.h"
#include "platform/gfx/image.h"
#include "platform/os/files.h"

#include <algorithm>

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

void TTextureManager::Clear() {
    TResourceManager::Clear();
    LoadedBytes = 0;
}

bool TTextureManager::LoadResource(const std::string& name, std::shared_ptr<void>& data) {
    data.reset();
    const gfx::DevicePtr device = GetDevice();
    if (!device) {
        FailureReason = "no graphics device";
        RememberFailure = false;
        return false;
    }
    // Once the budget is spent no picture fits, whatever its size: the file
    // is not even read.
    if (LoadedBytes + 4 > TextureMemoryLimit) {
        FailureReason = "the textures loaded before it take " + os::FormatByteCount(LoadedBytes) +
                        " of the " + os::FormatByteCount(TextureMemoryLimit) + " a track's textures may take";
        return false;
    }
    const uint64_t left = LoadedBytes < TextureMemoryLimit ? TextureMemoryLimit - LoadedBytes : 0;
    const uint64_t maxPixels = std::min(gfx::MaxImagePixels, left / 4);
    gfx::TexturePtr texture;
    uint64_t headerPixels = 0;
    const gfx::Result result =
        gfx::CreateTextureFromFile(*device, name, texture, maxPixels, &FailureReason, &headerPixels);
    if (gfx::Failed(result) || !texture) {
        // A picture that failed while decoding cost what decoding it costs:
        // it counts as its header's size, so aliases of a picture that
        // inflates before it fails cannot cost that time again and again.
        if (result != gfx::err::OutOfMemory && headerPixels > 0 && headerPixels <= maxPixels)
            LoadedBytes += headerPixels * 4;
        if (result == gfx::err::OutOfMemory && maxPixels < gfx::MaxImagePixels)
            FailureReason += "; the textures loaded before it take " + os::FormatByteCount(LoadedBytes) +
                             " of the " + os::FormatByteCount(TextureMemoryLimit) +
                             " a track's textures may take";
        return false;
    }
    gfx::SurfaceDesc desc;
    if (gfx::Succeeded(texture->GetLevelDesc(0, desc))) LoadedBytes += uint64_t(desc.Width) * desc.Height * 4;
    data = texture;
    return true;
}

// Textures are shared by counted reference; the cache's own reference goes with
// the entry, and users keep theirs.
void TTextureManager::FreeResource(std::shared_ptr<void>&) {}

std::string TextureFailureNote(const std::string& name) {
    const std::string reason = TextureManager.FailureOf(name);
    return reason.empty() ? std::string() : " (" + reason + ")";
}
