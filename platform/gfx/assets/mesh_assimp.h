// The earlier .x loader through assimp, kept beside the own reader only to
// measure the two side by side.
#pragma once

#include "platform/gfx/mesh.h"

namespace gfx::assimp_path {

Result LoadMeshFromX(const std::string& path, uint32_t options, Device& device,
                     std::vector<uint32_t>& adjacency, std::vector<XMaterial>& materials, MeshPtr& mesh,
                     std::string* why = nullptr);

} // namespace gfx::assimp_path
