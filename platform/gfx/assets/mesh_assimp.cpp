// .x models through assimp, turned back into the file's own coordinates and
// put into device buffers one subset per material.
#include "platform/gfx/assets/mesh_assimp.h"

#include "platform/gfx/assets/file_bytes.h"
#include "platform/gfx/assets/xfile_check.h"
#include "platform/gfx/d3dx.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace gfx::assimp_path {

namespace {

constexpr uint32_t MeshFvf = FVF_XYZ | FVF_NORMAL | FVF_TEX1; // 0x112
// Indices are 16-bit, so at most 65535 distinct vertices fit; AddMesh refuses the model once a new
// vertex would go past this.
constexpr uint32_t MaxVertices = 65535;
// The bundled models' largest file (the car) has 160 KB.
constexpr size_t MaxFileBytes = size_t(32) << 20;
// Marks an edge in the adjacency output that no other face shares.
constexpr uint32_t NoNeighbour = 0xFFFFFFFFu;

// The field order matches MeshFvf: position, normal, then one texture-coordinate pair. Eight
// floats make the 32-byte stride passed to SetStreamSource.
struct MeshVertex {
    float X, Y, Z;
    float Nx, Ny, Nz;
    float U, V;
};
static_assert(sizeof(MeshVertex) == 32);

// A draw range in the shared buffers: FaceCount triangles read from StartIndex, whose indices all
// lie between MinIndex and MinIndex + NumVertices - 1.
struct Subset {
    uint32_t StartIndex = 0;
    uint32_t FaceCount = 0;
    uint32_t MinIndex = 0;
    uint32_t NumVertices = 0;
};

// Holds the filled buffers and the subset table. It keeps a reference to the device, so the device
// must outlive the mesh.
class XMesh final : public Mesh {
public:
    XMesh(Device& device, VertexBufferPtr vertices, IndexBufferPtr indices, std::vector<Subset> subsets,
          uint32_t vertexCount, uint32_t faceCount)
        : Dev(device), Vertices(std::move(vertices)), Indices(std::move(indices)),
          Subsets(std::move(subsets)), VertexCount(vertexCount), FaceCount(faceCount) {}

    // Binds the vertex format and both buffers on every call, then draws one subset's triangles.
    // An index past the subset count draws nothing and returns InvalidCall.
    Result DrawSubset(uint32_t index) override {
        if (index >= Subsets.size()) return err::InvalidCall;
        const Subset& s = Subsets[index];
        Dev.SetVertexShader(MeshFvf);
        Dev.SetStreamSource(0, Vertices, sizeof(MeshVertex));
        Dev.SetIndices(Indices, 0);
        return Dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, s.MinIndex, s.NumVertices, s.StartIndex,
                                        s.FaceCount);
    }
    uint32_t GetNumFaces() const override { return FaceCount; }
    uint32_t GetNumVertices() const override { return VertexCount; }
    uint32_t GetFVF() const override { return MeshFvf; }
    uint32_t GetSubsetCount() const override { return static_cast<uint32_t>(Subsets.size()); }
    Result GetVertexBuffer(VertexBufferPtr& buffer) override {
        buffer = Vertices;
        return Ok;
    }

private:
    Device& Dev;
    VertexBufferPtr Vertices;
    IndexBufferPtr Indices;
    std::vector<Subset> Subsets;
    uint32_t VertexCount;
    uint32_t FaceCount;
};

// Stores the reason only when the caller asked for one, and passes the result through unchanged so
// callers can return it directly.
Result Refuse(std::string* why, Result result, const std::string& reason) {
    if (why) *why = reason;
    return result;
}

// -0 becomes 0 so that equal vertices compare equal byte for byte.
float Tidy(float f) {
    return f + 0.0f;
}

// assimp's X reader mirrors z (S = diag(1, 1, -1)) and stores transforms for
// column vectors: it keeps S * transpose(M) * S. This gives M back.
Matrix FileMatrix(const aiMatrix4x4& m) {
    Matrix out;
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col) {
            // Conjugating by S negates the entries in row 2 or column 2 but not both, so entry
            // (2,2) is negated twice and keeps its sign. Writing to out.m[col][row] undoes the
            // transpose.
            const float sign = (row == 2) != (col == 2) ? -1.0f : 1.0f;
            out.m[col][row] = m[row][col] * sign;
        }
    return out;
}

// The transpose of the inverse of m's upper 3x3, for normals (zero when m
// flattens space).
void NormalMatrix(const Matrix& m, float n[3][3]) {
    const auto& a = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Example: for a uniform scale of 2, det is 8 and c00 is 4, so n[0][0] is 0.5. A zero det
    // gives an all-zero matrix.
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    // Cofactor matrix divided by the determinant: the inverse's transpose.
    n[0][0] = c00 * inv;
    n[0][1] = c01 * inv;
    n[0][2] = c02 * inv;
    n[1][0] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    n[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    n[1][2] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    n[2][0] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    n[2][1] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    n[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
}

struct Placement {
    unsigned MeshIndex;
    Matrix Transform;
};

// Walks the node tree depth first and applies each node's matrix before its parent's (row-vector
// order). It emits one placement per mesh reference, so a mesh referenced by two nodes is placed
// twice.
void Place(const aiNode* node, const Matrix& parent, std::vector<Placement>& out) {
    const Matrix global = MatrixMultiply(FileMatrix(node->mTransformation), parent);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) out.push_back({node->mMeshes[i], global});
    for (unsigned i = 0; i < node->mNumChildren; ++i) Place(node->mChildren[i], global, out);
}

struct VertexKey {
    MeshVertex V;
    bool operator==(const VertexKey& o) const { return std::memcmp(&V, &o.V, sizeof V) == 0; }
};

struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(&k.V), sizeof k.V));
    }
};

ColorValue Color4(const aiMaterial& m, const char* key, unsigned type, unsigned index) {
    aiColor4D c(0, 0, 0, 0);
    // A missing key gives a value-initialised colour instead of failing the load.
    if (m.Get(key, type, index, c) != AI_SUCCESS) return {};
    return {c.r, c.g, c.b, c.a};
}

XMaterial ConvertMaterial(const aiMaterial& m) {
    XMaterial out;
    out.MatD3D.Diffuse = Color4(m, AI_MATKEY_COLOR_DIFFUSE);
    out.MatD3D.Specular = Color4(m, AI_MATKEY_COLOR_SPECULAR);
    out.MatD3D.Emissive = Color4(m, AI_MATKEY_COLOR_EMISSIVE);
    float power = 0;
    // Without a shininess entry, Power keeps XMaterial's default.
    if (m.Get(AI_MATKEY_SHININESS, power) == AI_SUCCESS) out.MatD3D.Power = power;
    aiString texture;
    // The diffuse texture is preferred. Failing that, slot 0 of each other texture type is tried
    // in enum order up to aiTextureType_UNKNOWN, and the first one found wins.
    bool found = m.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS;
    for (int type = aiTextureType_NONE + 1; !found && type <= aiTextureType_UNKNOWN; ++type)
        found = m.GetTexture(static_cast<aiTextureType>(type), 0, &texture) == AI_SUCCESS;
    // An empty name counts as no texture.
    if (found && texture.length > 0) {
        out.TextureFilename = texture.C_Str();
        out.HasTexture = true;
    }
    return out;
}

// Three neighbours per face: the face sharing each edge (the edge from
// corner k to corner k + 1), matched by vertex position. Positions compare by
// their bits (-0 was tidied away), so a NaN in a file matches itself instead
// of breaking the ordering.
std::vector<uint32_t> Adjacency(const std::vector<MeshVertex>& vertices,
                                const std::vector<uint16_t>& indices) {
    std::map<std::array<uint32_t, 3>, uint32_t> points;
    std::vector<uint32_t> point(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const std::array<uint32_t, 3> key = {std::bit_cast<uint32_t>(vertices[i].X),
                                             std::bit_cast<uint32_t>(vertices[i].Y),
                                             std::bit_cast<uint32_t>(vertices[i].Z)};
        // Equal positions share one point id, numbered in order of first appearance. Vertices that
        // differ only in normal or texture coordinates therefore still meet at an edge.
        point[i] = points.emplace(key, static_cast<uint32_t>(points.size())).first->second;
    }
    const size_t faces = indices.size() / 3;
    std::unordered_map<uint64_t, std::vector<uint32_t>> edges;
    auto edgeKey = [&](size_t face, int k) {
        // The smaller id goes in the high half so both directions of an edge give one key.
        // Example: points 7 and 3 give 3 << 32 | 7 either way.
        const uint64_t a = point[indices[face * 3 + k]], b = point[indices[face * 3 + (k + 1) % 3]];
        return a < b ? a << 32 | b : b << 32 | a;
    };
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) edges[edgeKey(f, k)].push_back(static_cast<uint32_t>(f));
    std::vector<uint32_t> out(faces * 3, NoNeighbour);
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const uint64_t key = edgeKey(f, k);
            if ((key >> 32) == (key & 0xFFFFFFFFu)) continue; // a collapsed edge
            // The first face in the list other than this one becomes the neighbour, which is the
            // lowest-numbered sharer. With three or more sharers, the rest are ignored.
            for (uint32_t other : edges[key])
                if (other != f) {
                    out[f * 3 + k] = other;
                    break;
                }
        }
    return out;
}

template <typename T> Result Fill(T& buffer, const void* data, size_t bytes) {
    uint8_t* target = nullptr;
    const Result r = buffer.Lock(0, 0, target, 0);
    // A success that yields a null pointer still counts as a failure, reported as InvalidCall.
    // Otherwise Unlock's result becomes Fill's result.
    if (Failed(r) || !target) return Failed(r) ? r : err::InvalidCall;
    std::memcpy(target, data, bytes);
    return buffer.Unlock();
}

// The file's bytes, made safe for assimp's reader: checked token by token,
// commas spaced out in text files, and a second top-level frame added where
// the reader would misplace meshes. size is the file's length; data holds 16
// zero bytes after it, as the reader expects.
Result ReadXFile(const std::string& path, std::vector<char>& data, size_t& size, std::string* why) {
    {
        std::string bytes, reason;
        const Result read = ReadFileBytes(path, MaxFileBytes, bytes, &reason);
        if (Failed(read)) return Refuse(why, read, reason);
        data.assign(bytes.begin(), bytes.end());
    }
    // Bytes 8 to 11 of a .x header give the format. Only text files get their commas spaced out,
    // and a file shorter than a 16-byte header is treated as binary here.
    const bool text = data.size() >= 16 && std::memcmp(data.data() + 8, "txt ", 4) == 0;
    if (text) xfile::SpaceOutCommas(data);
    size = data.size();
    // size keeps the length assimp is told about, and the padding sits past it.
    data.resize(size + 16, '\0');

    xfile::Layout layout;
    std::string reason;
    if (!xfile::CheckXFile(data.data(), size, layout, reason)) return Refuse(why, err::InvalidData, reason);
    // Layout counts what lies at the top level; with neither a frame nor a mesh there is nothing
    // to place.
    if (layout.TopLevelFrames == 0 && layout.TopLevelMeshes == 0)
        return Refuse(why, err::InvalidData, "the file holds no frame or mesh");

    // With a single top-level frame, assimp files the meshes written outside any
    // frame under that frame (taking its transform, and losing and leaking the
    // frame's own mesh list). A second, empty top-level frame makes it put both
    // under a root of its own, where each keeps its place.
    if (layout.TopLevelMeshes > 0 && layout.TopLevelFrames == 1) {
        // Dropping the padding makes the frame land right after the file's last byte.
        data.resize(size);
        if (text) {
            const std::string frame = "\nFrame {\n}\n";
            data.insert(data.end(), frame.begin(), frame.end());
        } else {
            const char frame[] = {1, 0, 5, 0, 0, 0, 'F', 'r', 'a', 'm', 'e', 0x0a, 0, 0x0b, 0};
            data.insert(data.end(), frame, frame + sizeof frame);
        }
        // The bytes are padded and checked again, so layout and size describe exactly what assimp
        // will read.
        size = data.size();
        data.resize(size + 16, '\0');
        if (!xfile::CheckXFile(data.data(), size, layout, reason))
            return Refuse(why, err::InvalidData, reason);
    }
    return Ok;
}

// One vertex of a placed mesh in the file's coordinates (assimp mirrored z
// and flipped v), with its normal turned by the placement but keeping the
// file's length.
MeshVertex PlacedVertex(const aiMesh& source, unsigned v, const Matrix& transform,
                        const float normalMatrix[3][3]) {
    const aiVector3D& pos = source.mVertices[v];
    // Negating z undoes assimp's mirroring before the placement, which FileMatrix has already
    // returned to the file's form.
    const Vector3 placed = Vec3TransformCoord(Vector3{pos.x, pos.y, -pos.z}, transform);
    MeshVertex out{Tidy(placed.x), Tidy(placed.y), Tidy(placed.z), 0, 0, 0, 0, 0};
    if (source.mNormals) {
        const float n[3] = {source.mNormals[v].x, source.mNormals[v].y, -source.mNormals[v].z};
        float t[3];
        for (int c = 0; c < 3; ++c)
            t[c] = n[0] * normalMatrix[0][c] + n[1] * normalMatrix[1][c] + n[2] * normalMatrix[2][c];
        const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero, infinite or NaN length leaves the normal at zero. Example: normal (0,0,1) under
        // a uniform scale of 2 becomes (0,0,0.5), with length 0.5 and nl 1, so scale 2 gives
        // (0,0,1) back.
        if (length > 0.0f && std::isfinite(length)) {
            const float scale = nl / length;
            out.Nx = Tidy(t[0] * scale);
            out.Ny = Tidy(t[1] * scale);
            out.Nz = Tidy(t[2] * scale);
        }
    }
    if (source.mTextureCoords[0]) {
        out.U = Tidy(source.mTextureCoords[0][v].x);
        // Example: assimp's v of 0.25 becomes the file's 0.75.
        out.V = Tidy(1.0f - source.mTextureCoords[0][v].y);
    }
    return out;
}

// The model flattened into one vertex list (equal vertices shared) and one
// index list, a subset per material in the order materials are first used.
struct Geometry {
    std::vector<MeshVertex> Vertices;
    std::vector<uint16_t> Indices;
    std::vector<Subset> Subsets;
    std::vector<unsigned> SubsetMaterials; // the scene's material of each subset
    // Persists across AddMesh calls, so equal vertices are shared between meshes and between
    // subsets. Subset vertex ranges may therefore overlap.
    std::unordered_map<VertexKey, uint16_t, VertexKeyHash> VertexIndex;

    // False when the model would need more than MaxVertices.
    bool AddMesh(const aiMesh& source, const Matrix& transform, Subset& subset, uint32_t& lowest,
                 uint32_t& highest) {
        float normalMatrix[3][3];
        NormalMatrix(transform, normalMatrix);
        // Maps each of the source mesh's vertices to its index in the shared list.
        std::vector<uint16_t> corner(source.mNumVertices);
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            const MeshVertex vertex = PlacedVertex(source, v, transform, normalMatrix);
            const auto [it, added] = VertexIndex.emplace(
                VertexKey{vertex}, static_cast<uint16_t>(std::min<size_t>(Vertices.size(), 0xFFFF)));
            if (added) {
                if (Vertices.size() >= MaxVertices) return false;
                Vertices.push_back(vertex);
            }
            corner[v] = it->second;
        }
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Points and lines hold no triangle and are dropped.
            if (face.mNumIndices < 3) continue;
            // assimp reversed each face; read the corners back in file order and
            // split polygons into fans from their first corner.
            const auto at = [&](unsigned k) {
                // k = 0 reads the last stored index. Example: stored (d, c, b, a) reads back as a,
                // b, c, d and gives triangles (a, b, c) and (a, c, d). An index outside the mesh
                // reads as vertex 0.
                const unsigned i = face.mIndices[face.mNumIndices - 1 - k];
                return i < source.mNumVertices ? corner[i] : uint16_t(0);
            };
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                for (uint16_t i : {at(0), at(k), at(k + 1)}) {
                    Indices.push_back(i);
                    // lowest and highest span every mesh added to this subset and become its
                    // MinIndex and NumVertices.
                    lowest = std::min<uint32_t>(lowest, i);
                    highest = std::max<uint32_t>(highest, i);
                }
                ++subset.FaceCount;
            }
        }
        return true;
    }
};

Result BuildGeometry(const aiScene& scene, Geometry& geometry, std::string* why) {
    std::vector<Placement> placements;
    // The root is placed under the identity, so its own transform still applies.
    Place(scene.mRootNode, MatrixIdentity(), placements);
    // Placements naming a mesh the scene lacks are dropped before anything indexes mMeshes.
    std::erase_if(placements, [&](const Placement& p) { return p.MeshIndex >= scene.mNumMeshes; });
    // Sorting by mesh index while keeping tree order among copies of one mesh makes the output
    // follow the scene's mesh order rather than the node order.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) { return a.MeshIndex < b.MeshIndex; });

    std::vector<unsigned> materials;
    for (const Placement& p : placements) {
        const unsigned m = scene.mMeshes[p.MeshIndex]->mMaterialIndex;
        // Materials are ordered by first use in that mesh order. A mesh whose material index is
        // out of range joins no subset and is never drawn.
        if (m < scene.mNumMaterials && std::find(materials.begin(), materials.end(), m) == materials.end())
            materials.push_back(m);
    }
    // Each material takes one full pass over the placements, which keeps each subset's indices
    // contiguous.
    for (unsigned material : materials) {
        Subset subset;
        subset.StartIndex = static_cast<uint32_t>(geometry.Indices.size());
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (const Placement& p : placements) {
            const aiMesh& source = *scene.mMeshes[p.MeshIndex];
            if (source.mMaterialIndex != material) continue;
            if (!geometry.AddMesh(source, p.Transform, subset, lowest, highest))
                return Refuse(why, err::InvalidData, "more than 65535 vertices");
        }
        // A material whose meshes hold only points or lines gets no subset, and its material is
        // not reported.
        if (subset.FaceCount == 0) continue;
        subset.MinIndex = lowest;
        // Example: indices ranging from 4 to 9 give MinIndex 4 and NumVertices 6.
        subset.NumVertices = highest - lowest + 1;
        geometry.Subsets.push_back(subset);
        geometry.SubsetMaterials.push_back(material);
    }
    if (geometry.Subsets.empty()) return Refuse(why, err::InvalidData, "the file holds no faces");
    return Ok;
}

Result Load(const std::string& path, Device& device, std::vector<uint32_t>& adjacency,
            std::vector<XMaterial>& materials, MeshPtr& mesh, std::string* why) {
    std::vector<char> data;
    size_t size = 0;
    const Result read = ReadXFile(path, data, size, why);
    if (Failed(read)) return read;

    Assimp::Importer importer;
    // No post-processing flags are set, and the hint selects assimp's X reader. size excludes the
    // 16 padding bytes.
    const aiScene* scene = importer.ReadFileFromMemory(data.data(), size, 0, "x");
    // The scene belongs to importer, so it is only read inside this function while importer lives.
    if (!scene || !scene->mRootNode) return Refuse(why, err::InvalidData, importer.GetErrorString());

    Geometry geometry;
    const Result built = BuildGeometry(*scene, geometry, why);
    if (Failed(built)) return built;

    VertexBufferPtr vb;
    IndexBufferPtr ib;
    const uint32_t vbBytes = static_cast<uint32_t>(geometry.Vertices.size() * sizeof(MeshVertex));
    const uint32_t ibBytes = static_cast<uint32_t>(geometry.Indices.size() * sizeof(uint16_t));
    Result r = device.CreateVertexBuffer(vbBytes, USAGE_WRITEONLY, MeshFvf, Pool::Managed, vb);
    if (Succeeded(r) && vb) r = Fill(*vb, geometry.Vertices.data(), vbBytes);
    if (Succeeded(r))
        r = device.CreateIndexBuffer(ibBytes, USAGE_WRITEONLY, Format::Index16, Pool::Managed, ib);
    if (Succeeded(r) && ib) r = Fill(*ib, geometry.Indices.data(), ibBytes);
    // A null buffer that comes with a success result is still a refusal, reported as InvalidCall.
    if (Failed(r) || !vb || !ib)
        return Refuse(why, Failed(r) ? r : err::InvalidCall, "the device refused the buffers");

    // Materials are converted only after the buffers exist, one per subset in subset order, so
    // materials[i] describes DrawSubset(i). Each index is in range because BuildGeometry kept only
    // valid ones.
    for (unsigned material : geometry.SubsetMaterials)
        materials.push_back(ConvertMaterial(*scene->mMaterials[material]));
    // Adjacency holds three entries per face over the whole index list, not per subset.
    adjacency = Adjacency(geometry.Vertices, geometry.Indices);
    const auto vertexCount = static_cast<uint32_t>(geometry.Vertices.size());
    const auto faceCount = static_cast<uint32_t>(geometry.Indices.size() / 3);
    mesh = std::make_shared<XMesh>(device, std::move(vb), std::move(ib), std::move(geometry.Subsets),
                                   vertexCount, faceCount);
    return Ok;
}

} // namespace

// The unnamed flags argument is ignored.
Result LoadMeshFromX(const std::string& path, uint32_t, Device& device, std::vector<uint32_t>& adjacency,
                     std::vector<XMaterial>& materials, MeshPtr& mesh, std::string* why) {
    // The outputs are emptied first, so a caller never sees results left from an earlier load.
    if (why) why->clear();
    adjacency.clear();
    materials.clear();
    mesh.reset();
    Result r = Ok;
    try {
        r = Load(path, device, adjacency, materials, mesh, why);
    } catch (const std::exception& e) {
        r = Refuse(why, err::InvalidData, e.what());
    } catch (...) {
        r = Refuse(why, err::InvalidData, "the reader failed");
    }
    // A failure partway through, such as an exception after the materials were filled, leaves
    // every output empty.
    if (Failed(r)) {
        adjacency.clear();
        materials.clear();
        mesh.reset();
    }
    return r;
}

} // namespace gfx::assimp_path
