// Internal to platform/gfx assets: a safety check of DirectX .x data before it
// reaches assimp.
//
// assimp's X reader trusts counts and indices in the file: a face index equal
// to the vertex count, a normal index past the normals, a skin weight past the
// vertices or a binary token longer than the file make it read or write out of
// bounds, and a huge count makes it allocate gigabytes. CheckXFile walks the
// data token by token exactly as that reader does (same tokens, same objects,
// same numbers in the same order) and refuses anything that would take it off
// its safe path. It also counts the top-level frames and meshes, which the
// loader needs to keep the reader from misplacing meshes outside any frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx::xfile {

struct Layout {
    uint32_t TopLevelFrames = 0;
    uint32_t TopLevelMeshes = 0;
};

// data must be followed by a zero byte that is not part of the file (size
// excludes it), as assimp keeps one after what it reads. False with a reason when the
// data is not a text or binary .x file that assimp reads safely.
bool CheckXFile(const char* data, size_t size, Layout& layout, std::string& reason);

// assimp's text reader takes "1,5" as the number 1.5; Direct3D reads it as two
// numbers. Puts a space after every comma outside quoted strings so both read
// the same numbers.
void SpaceOutCommas(std::vector<char>& text);

} // namespace gfx::xfile
