// .x models: the file read by our own reader (xfile.h), flattened into one
// vertex list and one index list with a subset per material, and put into
// device buffers.
#include "platform/gfx/mesh.h"

#include "platform/gfx/assets/file_bytes.h"
#include "platform/gfx/assets/xfile.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace gfx {

namespace {

constexpr uint32_t MeshFvf = FVF_XYZ | FVF_NORMAL | FVF_TEX1; // 0x112
constexpr uint32_t MaxVertices = 65535;
// The largest .x file read. The bundled models' largest file (the car) has
// 160 KB; a model at the most vertices one mesh can hold, with a normal per
// corner, is about 28 MB as text. Larger files are refused before anything
// is read, so a huge (or sparse) file costs nothing.
constexpr size_t MaxFileBytes = size_t(32) << 20;
constexpr uint32_t NoNeighbour = 0xFFFFFFFFu;
constexpr uint32_t NoSubset = 0xFFFFFFFFu;

struct MeshVertex {
    float X, Y, Z;
    float Nx, Ny, Nz;
    float U, V;
};
static_assert(sizeof(MeshVertex) == 32);

struct Subset {
    uint32_t StartIndex = 0;
    uint32_t FaceCount = 0;
    uint32_t MinIndex = 0;
    uint32_t NumVertices = 0;
};

class XMesh final : public Mesh {
public:
    XMesh(Device& device, VertexBufferPtr vertices, IndexBufferPtr indices, std::vector<Subset> subsets,
          uint32_t vertexCount, uint32_t faceCount)
        : Dev(device), Vertices(std::move(vertices)), Indices(std::move(indices)),
          Subsets(std::move(subsets)), VertexCount(vertexCount), FaceCount(faceCount) {}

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

Result Refuse(std::string* why, Result result, const std::string& reason) {
    if (why) *why = reason;
    return result;
}

// -0 becomes 0 so that equal vertices compare equal byte for byte.
float Tidy(float f) {
    return f + 0.0f;
}

// The transpose of the inverse of m's upper 3x3, for normals (zero when m
// flattens space).
void NormalMatrix(const Matrix& m, float n[3][3]) {
    const auto& a = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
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

// A normal turned by the placement, keeping the length the file gave it
// (zero where the placement flattens it).
Vector3 PlacedNormal(const Vector3& n, const float normalMatrix[3][3]) {
    float t[3];
    for (int c = 0; c < 3; ++c)
        t[c] = n.x * normalMatrix[0][c] + n.y * normalMatrix[1][c] + n.z * normalMatrix[2][c];
    const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0f) || !std::isfinite(length)) return {};
    const float scale = nl / length;
    return {Tidy(t[0] * scale), Tidy(t[1] * scale), Tidy(t[2] * scale)};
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

// The material of the meshes without a material list: mid grey, no texture.
XMaterial DefaultMaterial() {
    XMaterial m;
    m.MatD3D.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    m.MatD3D.Specular = {0, 0, 0, 1.0f};
    m.MatD3D.Emissive = {0, 0, 0, 1.0f};
    m.MatD3D.Power = 1.0f;
    return m;
}

// The model flattened into one vertex list (equal vertices shared) and one
// index list, a subset per material in the order the meshes' material lists
// first use them.
struct Geometry {
    std::vector<MeshVertex> Vertices;
    std::vector<uint16_t> Indices;
    std::vector<Subset> Subsets;
    std::vector<XMaterial> Materials; // one per subset
};

Result BuildGeometry(const xfile::Scene& scene, Geometry& geometry, std::string* why) {
    // Each mesh's faces by subset. The meshes without a material list share
    // one default material, the last entry of subsetOfMaterial.
    const auto meshCount = scene.Meshes.size();
    std::vector<uint32_t> subsetOfMaterial(scene.Materials.size() + 1, NoSubset);
    std::vector<std::vector<uint32_t>> faceSubsets(meshCount);
    std::vector<uint32_t> facesInSubset;
    for (size_t m = 0; m < meshCount; ++m) {
        const xfile::MeshData& mesh = scene.Meshes[m];
        const uint32_t faces = mesh.FaceCount();
        // The subset of each slot of the mesh's list, given in list order to
        // the slots some face with a triangle uses.
        const size_t slots = std::max<size_t>(mesh.Materials.size(), 1);
        std::vector<bool> used(slots, false);
        for (uint32_t f = 0; f < faces; ++f)
            if (mesh.FaceStarts[f + 1] - mesh.FaceStarts[f] >= 3)
                used[mesh.Materials.empty() ? 0 : mesh.FaceMaterials[f]] = true;
        std::vector<uint32_t> slotSubset(slots, NoSubset);
        for (size_t s = 0; s < slots; ++s) {
            if (!used[s]) continue;
            const uint32_t material =
                mesh.Materials.empty() ? uint32_t(scene.Materials.size()) : mesh.Materials[s];
            uint32_t& subset = subsetOfMaterial[material];
            if (subset == NoSubset) {
                subset = static_cast<uint32_t>(geometry.Materials.size());
                geometry.Materials.push_back(mesh.Materials.empty() ? DefaultMaterial()
                                                                    : scene.Materials[material]);
                facesInSubset.push_back(0);
            }
            slotSubset[s] = subset;
        }
        faceSubsets[m].resize(faces, NoSubset);
        for (uint32_t f = 0; f < faces; ++f) {
            if (mesh.FaceStarts[f + 1] - mesh.FaceStarts[f] < 3) continue;
            const uint32_t s = slotSubset[mesh.Materials.empty() ? 0 : mesh.FaceMaterials[f]];
            faceSubsets[m][f] = s;
            ++facesInSubset[s];
        }
    }
    if (geometry.Materials.empty()) return Refuse(why, err::InvalidData, "the file holds no faces");

    // Faces in subset order, each subset's in file order.
    struct FaceRef {
        uint32_t Mesh, Face;
    };
    std::vector<uint32_t> next(facesInSubset.size() + 1, 0);
    for (size_t s = 0; s < facesInSubset.size(); ++s) next[s + 1] = next[s] + facesInSubset[s];
    std::vector<FaceRef> ordered(next.back());
    for (size_t m = 0; m < meshCount; ++m)
        for (uint32_t f = 0; f < faceSubsets[m].size(); ++f)
            if (faceSubsets[m][f] != NoSubset) ordered[next[faceSubsets[m][f]]++] = {uint32_t(m), f};

    // Positions and normals moved by the frames around their mesh.
    std::vector<std::vector<Vector3>> positions(meshCount), normals(meshCount);
    for (size_t m = 0; m < meshCount; ++m) {
        const xfile::MeshData& mesh = scene.Meshes[m];
        positions[m].reserve(mesh.Positions.size());
        for (const Vector3& p : mesh.Positions) {
            const Vector3 placed = Vec3TransformCoord(p, mesh.World);
            positions[m].push_back({Tidy(placed.x), Tidy(placed.y), Tidy(placed.z)});
        }
        float normalMatrix[3][3];
        NormalMatrix(mesh.World, normalMatrix);
        normals[m].reserve(mesh.Normals.size());
        for (const Vector3& n : mesh.Normals) normals[m].push_back(PlacedNormal(n, normalMatrix));
    }

    std::unordered_map<VertexKey, uint16_t, VertexKeyHash> vertexIndex;
    std::vector<uint16_t> corners;
    size_t at = 0;
    for (size_t s = 0; s < facesInSubset.size(); ++s) {
        Subset subset;
        subset.StartIndex = static_cast<uint32_t>(geometry.Indices.size());
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (const size_t end = at + facesInSubset[s]; at < end; ++at) {
            const xfile::MeshData& mesh = scene.Meshes[ordered[at].Mesh];
            const uint32_t first = mesh.FaceStarts[ordered[at].Face],
                           last = mesh.FaceStarts[ordered[at].Face + 1];
            corners.clear();
            for (uint32_t c = first; c < last; ++c) {
                const uint32_t p = mesh.Corners[c];
                const Vector3& pos = positions[ordered[at].Mesh][p];
                MeshVertex v{pos.x, pos.y, pos.z, 0, 0, 0, 0, 0};
                if (!mesh.NormalCorners.empty() && mesh.NormalCorners[c] != xfile::NoNormal) {
                    const Vector3& n = normals[ordered[at].Mesh][mesh.NormalCorners[c]];
                    v.Nx = n.x;
                    v.Ny = n.y;
                    v.Nz = n.z;
                }
                if (!mesh.TexCoords.empty()) {
                    v.U = Tidy(mesh.TexCoords[p][0]);
                    v.V = Tidy(mesh.TexCoords[p][1]);
                }
                const auto [it, added] = vertexIndex.emplace(
                    VertexKey{v}, static_cast<uint16_t>(std::min<size_t>(geometry.Vertices.size(), 0xFFFF)));
                if (added) {
                    if (geometry.Vertices.size() >= MaxVertices)
                        return Refuse(why, err::InvalidData, "more than 65535 vertices");
                    geometry.Vertices.push_back(v);
                }
                corners.push_back(it->second);
                lowest = std::min<uint32_t>(lowest, it->second);
                highest = std::max<uint32_t>(highest, it->second);
            }
            // Polygons become fans from their first corner.
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                geometry.Indices.insert(geometry.Indices.end(), {corners[0], corners[k], corners[k + 1]});
                ++subset.FaceCount;
            }
        }
        subset.MinIndex = lowest;
        subset.NumVertices = highest - lowest + 1;
        geometry.Subsets.push_back(subset);
    }
    return Ok;
}

// Three neighbours per face: the face sharing each edge (the edge from
// corner k to corner k + 1), matched by vertex position; of several, the
// first in face order. Positions compare by their bits (-0 was tidied away),
// so a NaN in a file matches itself.
std::vector<uint32_t> Adjacency(const std::vector<MeshVertex>& vertices,
                                const std::vector<uint16_t>& indices) {
    struct PositionHash {
        size_t operator()(const std::array<uint32_t, 3>& p) const {
            return std::hash<uint64_t>()(uint64_t(p[0]) * 0x9E3779B97F4A7C15ull ^ uint64_t(p[1]) << 21 ^
                                         p[2]);
        }
    };
    std::unordered_map<std::array<uint32_t, 3>, uint32_t, PositionHash> points;
    std::vector<uint32_t> point(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const std::array<uint32_t, 3> key = {std::bit_cast<uint32_t>(vertices[i].X),
                                             std::bit_cast<uint32_t>(vertices[i].Y),
                                             std::bit_cast<uint32_t>(vertices[i].Z)};
        point[i] = points.emplace(key, static_cast<uint32_t>(points.size())).first->second;
    }
    const size_t faces = indices.size() / 3;
    const auto edgeKey = [&](size_t corner) {
        const size_t next = corner % 3 == 2 ? corner - 2 : corner + 1;
        const uint64_t a = point[indices[corner]], b = point[indices[next]];
        return a < b ? a << 32 | b : b << 32 | a;
    };
    // Every edge with its face, sorted by edge and then face.
    std::vector<std::pair<uint64_t, uint32_t>> edges(faces * 3);
    for (size_t c = 0; c < edges.size(); ++c) edges[c] = {edgeKey(c), static_cast<uint32_t>(c / 3)};
    std::sort(edges.begin(), edges.end());
    std::vector<uint32_t> out(faces * 3, NoNeighbour);
    for (size_t c = 0; c < out.size(); ++c) {
        const uint64_t key = edgeKey(c);
        if ((key >> 32) == (key & 0xFFFFFFFFu)) continue; // a collapsed edge
        const auto face = static_cast<uint32_t>(c / 3);
        auto it = std::lower_bound(edges.begin(), edges.end(), std::pair<uint64_t, uint32_t>{key, 0});
        while (it != edges.end() && it->first == key && it->second == face) ++it;
        if (it != edges.end() && it->first == key) out[c] = it->second;
    }
    return out;
}

template <typename T> Result Fill(T& buffer, const void* data, size_t bytes) {
    uint8_t* target = nullptr;
    const Result r = buffer.Lock(0, 0, target, 0);
    if (Failed(r) || !target) return Failed(r) ? r : err::InvalidCall;
    std::memcpy(target, data, bytes);
    return buffer.Unlock();
}

Result Load(std::string_view bytes, Device& device, std::vector<uint32_t>& adjacency,
            std::vector<XMaterial>& materials, MeshPtr& mesh, std::string* why) {
    xfile::Scene scene;
    std::string reason;
    if (!xfile::ReadXFile(bytes, scene, reason)) return Refuse(why, err::InvalidData, reason);

    Geometry geometry;
    const Result built = BuildGeometry(scene, geometry, why);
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
    if (Failed(r) || !vb || !ib)
        return Refuse(why, Failed(r) ? r : err::InvalidCall, "the device refused the buffers");

    materials = std::move(geometry.Materials);
    adjacency = Adjacency(geometry.Vertices, geometry.Indices);
    const auto vertexCount = static_cast<uint32_t>(geometry.Vertices.size());
    const auto faceCount = static_cast<uint32_t>(geometry.Indices.size() / 3);
    mesh = std::make_shared<XMesh>(device, std::move(vb), std::move(ib), std::move(geometry.Subsets),
                                   vertexCount, faceCount);
    return Ok;
}

// Runs a load with the out-parameters emptied first and left empty on
// failure; an allocation failure is a refusal like any other.
template <typename F>
Result Guarded(std::vector<uint32_t>& adjacency, std::vector<XMaterial>& materials, MeshPtr& mesh,
               std::string* why, F load) {
    if (why) why->clear();
    adjacency.clear();
    materials.clear();
    mesh.reset();
    Result r = Ok;
    try {
        r = load();
    } catch (const std::exception& e) {
        r = Refuse(why, err::InvalidData, e.what());
    }
    if (Failed(r)) {
        adjacency.clear();
        materials.clear();
        mesh.reset();
    }
    return r;
}

} // namespace

Result LoadMeshFromX(const std::string& path, uint32_t, Device& device, std::vector<uint32_t>& adjacency,
                     std::vector<XMaterial>& materials, MeshPtr& mesh, std::string* why) {
    return Guarded(adjacency, materials, mesh, why, [&] {
        std::string data, reason;
        const Result read = ReadFileBytes(path, MaxFileBytes, data, &reason);
        if (Failed(read)) return Refuse(why, read, reason);
        return Load(data, device, adjacency, materials, mesh, why);
    });
}

Result LoadMeshFromXInMemory(const void* data, size_t size, uint32_t, Device& device,
                             std::vector<uint32_t>& adjacency, std::vector<XMaterial>& materials,
                             MeshPtr& mesh, std::string* why) {
    return Guarded(adjacency, materials, mesh, why, [&] {
        return Load(std::string_view(static_cast<const char*>(data), size), device, adjacency, materials,
                    mesh, why);
    });
}

} // namespace gfx
