// Internal to platform/gfx assets: the DirectX .x reader.
//
// Reads a whole .x file held in memory, text or binary with 32- or 64-bit
// floats, in one pass over its bytes: the meshes with the frames around them,
// their normals, texture coordinates and material lists, and the materials
// with their texture file names. Templates, animations and every other object
// are stepped over; compressed files and skinned meshes are refused.
//
// Nothing in the file is trusted. Every count is checked against the bytes
// left before anything is reserved (N items need at least N times the item's
// smallest encoding), and every kind of object the reader keeps is counted
// against a limit for the whole file (the Max constants below), so what a
// file can make the reader hold is bounded whatever its size: about 100 MB
// for a file at every limit, a few times a real model's size otherwise.
// Frames nest at most MaxFrameDepth deep, the only recursion. Indices are
// checked against what they index. The mesh loader (mesh.cpp) builds its
// buffers from the result.
#pragma once

#include "platform/gfx/mesh.h"
#include "platform/gfx/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gfx::xfile {

// Limits for the whole file. A drawable model has at most 65535 distinct
// vertices, so real files stay far below each.
constexpr int MaxFrameDepth = 64;
constexpr uint32_t MaxVertices = 1u << 20;  // positions of all the file's meshes together
constexpr uint32_t MaxNormals = 1u << 21;   // normals of all the file's meshes together
constexpr uint32_t MaxTriangles = 1u << 20; // after polygons become fans; a face of fewer than
                                            // three corners counts as one
constexpr uint32_t MaxFrames = 1u << 14;
constexpr uint32_t MaxMeshes = 1u << 14;
constexpr uint32_t MaxMaterials = 1u << 14; // materials defined, and entries of material lists

// One Mesh object, as the file gives it.
struct MeshData {
    Matrix World; // the transforms of the frames around it, innermost first
    std::vector<Vector3> Positions;
    // Face f's corners are Corners[FaceStarts[f]] up to Corners[FaceStarts[f + 1]]:
    // indices into Positions. FaceStarts has one entry more than there are faces.
    std::vector<uint32_t> FaceStarts{0};
    std::vector<uint32_t> Corners;
    std::vector<Vector3> Normals;
    // The normal of each corner, laid out as Corners; empty without normals.
    // A normal face with fewer corners than its face leaves the rest
    // NoNormal.
    std::vector<uint32_t> NormalCorners;
    std::vector<std::array<float, 2>> TexCoords; // one per position, or none
    // The mesh's material list, as indices into Scene::Materials; empty when
    // the mesh has none. FaceMaterials holds one index into it per face.
    std::vector<uint32_t> Materials;
    std::vector<uint32_t> FaceMaterials;

    uint32_t FaceCount() const { return static_cast<uint32_t>(FaceStarts.size() - 1); }
};

constexpr uint32_t NoNormal = 0xFFFFFFFFu;

struct Scene {
    std::vector<XMaterial> Materials; // every material the file defines, in file order
    std::vector<MeshData> Meshes;     // in file order, frames flattened
};

// False with a reason when bytes are not a .x file this reader takes.
bool ReadXFile(std::string_view bytes, Scene& scene, std::string& why);

} // namespace gfx::xfile
