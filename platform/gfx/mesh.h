// platform/gfx meshes: models loaded from DirectX .x files (text or binary,
// 32- or 64-bit floats), drawn one subset per material.
//
// Frames are flattened with their transforms into one vertex list in the
// file's coordinates, with the file's winding, as the original loader gives
// them. Subset i is drawn with material i; subsets follow the order in which
// the meshes' material lists, in file order, first use each material (a named
// material that several lists refer to is one material; meshes without a list
// share one mid-grey default), and polygons become fans from their first
// corner. Vertices are FVF 0x112 (position, normal, one texture pair; zero
// where the file has none), at most 65535 of them, in the order faces first
// use them. The .x material has no ambient colour, so Ambient is 0, as
// Direct3D's loader leaves it. Compressed files and skinned meshes are
// refused. The reader is our own (assets/xfile.h): each kind of object a file
// can make it keep has a limit for the whole file, and files over 32 MB are
// refused before they are read, so what one load holds is bounded whatever
// the file says.
#pragma once

#include "platform/gfx/device.h"

#include <memory>
#include <string>
#include <vector>

namespace gfx {

// One material of a loaded model: the colours and the texture file name as the
// file gives it (no folder added); HasTexture false when it names none.
struct XMaterial {
    Material MatD3D;
    std::string TextureFilename;
    bool HasTexture = false;
};

class Mesh {
public:
    virtual ~Mesh() = default;
    // Sets the mesh's vertex format, stream and indices on the device and draws
    // the triangles of subset (material) index. No other state changes.
    virtual Result DrawSubset(uint32_t index) = 0;
    virtual uint32_t GetNumFaces() const = 0;
    virtual uint32_t GetNumVertices() const = 0;
    virtual uint32_t GetFVF() const = 0;
    virtual uint32_t GetSubsetCount() const = 0;
    // The buffer of the mesh's vertices (GetFVF's layout), shared: locking it
    // for reading gives the positions, for bounds and picking.
    virtual Result GetVertexBuffer(VertexBufferPtr& buffer) = 0;
};

using MeshPtr = std::shared_ptr<Mesh>;

// Loads path (found through the os path rules). On success mesh is set,
// materials holds one record per subset (at least one) and adjacency three
// face indices per face (the face across the edge from corner k to corner
// k + 1, matched by position; 0xFFFFFFFF where an edge has no neighbour). On
// failure mesh stays empty, a failure result is returned (err::NotFound for a
// missing file) and why, when given, says what was wrong with the file. The
// mesh draws on device, which must outlive it.
Result LoadMeshFromX(const std::string& path, uint32_t options, Device& device,
                     std::vector<uint32_t>& adjacency, std::vector<XMaterial>& materials, MeshPtr& mesh,
                     std::string* why = nullptr);

// The same for a file's content held in memory (size bytes at data).
Result LoadMeshFromXInMemory(const void* data, size_t size, uint32_t options, Device& device,
                             std::vector<uint32_t>& adjacency, std::vector<XMaterial>& materials,
                             MeshPtr& mesh, std::string* why = nullptr);

} // namespace gfx
