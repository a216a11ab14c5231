/*
 * Loads DirectX .x meshes with their material textures, places copies of them from a track's
 * objects file and draws them each frame. Each TXMesh is built once by the mesh manager, which
 * resolves its texture names against the mesh's own folder, computes a bounding sphere and records
 * notes about names and non-finite numbers. TMeshObjectList::Read turns each record into a
 * TMeshObject that holds a plain pointer to its TXMesh. RenderAll culls the objects, drops exact
 * repeats and queues the opaque ones, which DrawOpaque draws grouped by material and texture;
 * environment-mapped ones follow with their own passes. The queues, groups and counts behind this
 * are rebuilt every frame and emptied before RenderAll returns; FormatObjects writes the records
 * back in the layout Read takes.
 */
#include "engine/world/e_meshes.h"

#include "engine/core/e_video.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <tuple>

namespace {

// The centre and radius of a sphere around the mesh's vertex positions: the
// centre of their box, the radius to the furthest of them.
void MeshBounds(gfx::Mesh& mesh, TVector3D& centre, float& radius) {
    // Every early return below leaves this zero bound: centre at the origin, radius 0.
    centre = Vec3Make(0, 0, 0);
    radius = 0;
    gfx::VertexBufferPtr buffer;
    const uint32_t stride = gfx::FvfStride(mesh.GetFVF());
    const uint32_t count = mesh.GetNumVertices();
    // Twelve bytes are the three position floats read at the start of each vertex; a smaller
    // stride cannot hold them.
    if (gfx::Failed(mesh.GetVertexBuffer(buffer)) || !buffer || stride < 12 || count == 0) return;
    // Done in 64 bits so that a large count times the stride cannot wrap below the buffer's size:
    // a stride of 32 with 2^28 vertices is 2^33 bytes.
    if (uint64_t{stride} * count > buffer->GetDesc().Size) return;
    uint8_t* data = nullptr;
    if (gfx::Failed(buffer->Lock(0, stride * count, data, gfx::LOCK_READONLY)) || !data) return;
    const auto position = [&](uint32_t i) {
        float p[3];
        // Copied out byte by byte because a vertex's floats sit at arbitrary byte offsets in the
        // locked data.
        std::memcpy(p, data + static_cast<size_t>(i) * stride, sizeof p);
        return Vec3Make(p[0], p[1], p[2]);
    };
    // The box starts at the first vertex, so count must be at least 1, which the check above
    // ensures.
    TVector3D low = position(0), high = low;
    for (uint32_t i = 1; i < count; ++i) {
        const TVector3D p = position(i);
        low = Vec3Make(std::min(low.X, p.X), std::min(low.Y, p.Y), std::min(low.Z, p.Z));
        high = Vec3Make(std::max(high.X, p.X), std::max(high.Y, p.Y), std::max(high.Z, p.Z));
    }
    // The centre is the middle of the box, not the average of the vertices. With x at 0, 1 and 10
    // the centre is at 5 and the radius is 5, the distance to both ends.
    centre = Vec3Scale(Vec3Add(low, high), 0.5f);
    for (uint32_t i = 0; i < count; ++i) radius = std::max(radius, Vec3Length(Vec3Sub(position(i), centre)));
    // A bound that is not finite culls nothing.
    if (!std::isfinite(radius)) radius = std::numeric_limits<float>::infinity();
    buffer->Unlock();
}

// The states every base pass draws with: depth-tested, Gouraud-shaded,
// texture coordinates from the vertices, no blending.
void SetBaseStates(gfx::Device& device) {
    // TexCoordIndex 0 undoes the camera-space reflection coordinates that an environment pass
    // leaves set.
    device.SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_TRUE);
    device.SetRenderState(gfx::RenderState::ShadeMode, gfx::SHADE_GOURAUD);
    device.SetTextureStageState(0, gfx::TextureStageState::TexCoordIndex, 0);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
}

// Stands for "no group": the group before the first in DrawOpaque's loop, and NextGroup's answer
// once no model has subsets left.
constexpr uint32_t NoGroup = std::numeric_limits<uint32_t>::max();

// Where the mesh's numbers are not finite ("" when all are): its vertices
// (positions, normals, texture coordinates) or its materials' colours.
std::string NonFiniteParts(gfx::Mesh& mesh, const std::vector<gfx::XMaterial>& materials) {
    std::vector<std::string> parts;
    gfx::VertexBufferPtr buffer;
    const uint32_t fvf = mesh.GetFVF();
    const uint32_t stride = gfx::FvfStride(fvf);
    const uint32_t count = mesh.GetNumVertices();
    // Vertices without colours are floats throughout; with them, only the
    // position is looked at.
    const uint32_t floats = (fvf & (gfx::FVF_DIFFUSE | gfx::FVF_SPECULAR)) ? 3 : stride / 4;
    uint8_t* data = nullptr;
    if (gfx::Succeeded(mesh.GetVertexBuffer(buffer)) && buffer && stride >= 12 && count > 0 &&
        uint64_t{stride} * count <= buffer->GetDesc().Size &&
        gfx::Succeeded(buffer->Lock(0, stride * count, data, gfx::LOCK_READONLY)) && data) {
        bool finite = true;
        // Scanning stops at the first value that is not finite.
        for (uint32_t i = 0; i < count && finite; ++i)
            for (uint32_t k = 0; k < floats && finite; ++k) {
                float value;
                std::memcpy(&value, data + size_t{i} * stride + size_t{k} * 4, sizeof value);
                finite = std::isfinite(value);
            }
        buffer->Unlock();
        if (!finite) parts.emplace_back("its vertices");
    }
    // A material counts as bad when any of its 17 numbers is not finite; one bad material is
    // enough, hence the break.
    for (const gfx::XMaterial& material : materials) {
        const gfx::Material& m = material.MatD3D;
        const float values[] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b,  m.Diffuse.a,  m.Ambient.r,
                                m.Ambient.g,  m.Ambient.b,  m.Ambient.a,  m.Specular.r, m.Specular.g,
                                m.Specular.b, m.Specular.a, m.Emissive.r, m.Emissive.g, m.Emissive.b,
                                m.Emissive.a, m.Power};
        if (std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }))
            continue;
        parts.emplace_back("its materials");
        break;
    }
    if (parts.empty()) return {};
    // At most two parts can be named: the vertices, then the materials.
    return parts.size() == 1 ? parts[0] : parts[0] + " and " + parts[1];
}

} // namespace

// Defined in this order so that MeshManager, constructed last, is destroyed
// first: the objects hold plain pointers into it and never touch them when
// they go.
TMeshObjectList MeshObjects;
TMeshManager MeshManager;

TXMesh::TXMesh(const std::string& fileName) {
    // The absolute folder of the mesh file; the material texture names are resolved inside it.
    const std::string folder = os::ExtractFilePath(os::ExpandFileName(fileName));
    const os::TFolderListings listings;
    if (const gfx::DevicePtr device = GetDevice()) {
        // A failed load drops whatever mesh came back, and LoadError holds the loader's reason;
        // Mesh being empty is what every user tests.
        if (gfx::Failed(gfx::LoadMeshFromX(fileName, 0, *device, Adjacency, Materials, Mesh, &LoadError)))
            Mesh.reset();
    } else {
        LoadError = "no graphics device";
    }
    if (Mesh) {
        // The three per-material arrays are sized together so that index i means the same material
        // in each.
        MaterialCount = static_cast<uint32_t>(Materials.size());
        Textures.resize(MaterialCount);
        TextureNames.resize(MaterialCount);
        TextureFailures.resize(MaterialCount);
        for (uint32_t i = 0; i < MaterialCount; ++i) {
            // A material without a texture would name the folder itself, which
            // never loads; it is not requested.
            const std::string& name = Materials[i].TextureFilename;
            if (!Materials[i].HasTexture || name.empty()) continue;
            const os::TFolderName found = os::NameInFolder(folder, name);
            if (!found.Refused.empty()) {
                // A refused name is kept, cut to MaxPathBytes, only so that the warning can show
                // it; no texture is requested for it.
                TextureNames[i] = folder + name.substr(0, std::min(name.size(), os::MaxPathBytes));
                TextureFailures[i] = "the name is refused: " + found.Refused;
                continue;
            }
            TextureNames[i] = found.Path;
            // The name was accepted after being adjusted; the note is reported to the track's
            // warnings when an object first uses this mesh.
            if (!found.Cleaned.empty())
                Notes.push_back("texture name " + QuoteField(name) + ": " + found.Cleaned);
            TextureManager.GetTexture(TextureNames[i], Textures[i]);
            // The texture manager's reason is kept so that the warning can say why the texture did
            // not load.
            if (!Textures[i]) TextureFailures[i] = TextureManager.FailureOf(TextureNames[i]);
        }
        // The bound and the finiteness check are only computed for a loaded mesh; Visible tests an
        // unloaded one before it reads the bound.
        MeshBounds(*Mesh, BoundsCentre, BoundsRadius);
        const std::string notFinite = NonFiniteParts(*Mesh, Materials);
        if (!notFinite.empty())
            Notes.push_back(notFinite +
                            " hold numbers that are not finite; what uses them does not draw rightly");
    } else {
        // The loader may have filled these before failing; they are emptied so nothing from a
        // failed load remains.
        Adjacency.clear();
        Materials.clear();
    }
    // The environment pass draws every subset with this material and adds its colour with ONE/ONE
    // blending, so the reflection is lit at 0.7 of full brightness.
    EnvMaterial.Diffuse = {0.7f, 0.7f, 0.7f, 0.7f};
    EnvMaterial.Ambient = {0, 0, 0, 0};
    EnvMaterial.Specular = {0, 0, 0, 0};
    EnvMaterial.Emissive = {0, 0, 0, 0};
    EnvMaterial.Power = 0.1f;
}

gfx::XMaterial& TXMesh::GetMaterial(int index) {
    // Throws EListError for an index outside the mesh's materials, including every index when the
    // mesh did not load and has no materials.
    if (index < 0 || static_cast<uint32_t>(index) >= MaterialCount) throw EListError(index);
    return Materials[static_cast<size_t>(index)];
}

TMeshManager::~TMeshManager() {
    // Releases every mesh the manager holds; the objects' plain pointers into them must already be
    // gone, which the order of the global definitions above ensures.
    Clear();
}

TXMesh* TMeshManager::GetMesh(const std::string& name) {
    // Returns the TXMesh that LoadResource creates for this name.
    return static_cast<TXMesh*>(Acquire(name).get());
}

bool TMeshManager::LoadResource(const std::string& name, std::shared_ptr<void>& data) {
    // Always reports success: a mesh that fails to load is still a TXMesh, with an empty Mesh and
    // a LoadError, so each name is tried once and its failure can be reported.
    data = std::make_shared<TXMesh>(name);
    return true;
}

void TMeshManager::FreeResource(std::shared_ptr<void>& data) {
    data.reset();
}

TMeshObject::TMeshObject() {
    // World starts out from the default Position and Rotation, so an object can be drawn before
    // anything sets them.
    UpdateMatrix();
}

void TMeshObject::UpdateMatrix() {
    // With row vectors the rotation is applied first and the translation after it; Rotation.X is
    // passed as yaw, Y as pitch and Z as roll.
    World = gfx::MatrixMultiply(gfx::MatrixRotationYawPitchRoll(Rotation.X, Rotation.Y, Rotation.Z),
                                gfx::MatrixTranslation(Position.X, Position.Y, Position.Z));
}

void TMeshObject::Render() const {
    // Draws every pass; Passes(false) sets the same states without drawing anything.
    Passes(true);
}

void TMeshObject::RenderBlended(float opacity) const {
    if (!Mesh || !Mesh->Mesh) return;
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    gfx::Mesh& mesh = *Mesh->Mesh;
    device->SetTransform(gfx::TransformType::World, World);
    SetBaseStates(*device);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    // Depth writes are turned off so that a see-through object does not hide what is drawn behind
    // it later.
    device->SetRenderState(gfx::RenderState::ZWriteEnable, 0);
    uint32_t alphaOp = gfx::TOP_SELECTARG1, alphaArg1 = gfx::TA_TEXTURE, alphaArg2 = gfx::TA_CURRENT;
    // The stage's alpha setup is read back first so that it can be put back after the loop.
    device->GetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device->GetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    device->GetTextureStageState(0, gfx::TextureStageState::AlphaArg2, alphaArg2);
    // The lit diffuse alpha is the material's: the opacity.
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    for (uint32_t i = 0; i < Mesh->MaterialCount; ++i) {
        gfx::Material material = Mesh->Materials[i].MatD3D;
        // Only this copy of the material takes the opacity; the mesh's own materials are left
        // unchanged.
        material.Diffuse.a = opacity;
        device->SetMaterial(material);
        device->SetTexture(0, Mesh->Textures[i]);
        mesh.DrawSubset(i);
    }
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg2, alphaArg2);
    // Depth writing is restored; blending stays as set here.
    device->SetRenderState(gfx::RenderState::ZWriteEnable, 1);
}

bool TMeshObject::Visible(const TViewFrustum& view) const {
    if (!Mesh || !Mesh->Mesh) return false;
    const TVector3D c = Mesh->BoundsCentre;
    const gfx::Matrix& w = World;
    // The bounds centre is transformed as a row vector, so row 3 of the world matrix supplies the
    // translation.
    const TVector3D centre = Vec3Make(c.X * w.m[0][0] + c.Y * w.m[1][0] + c.Z * w.m[2][0] + w.m[3][0],
                                      c.X * w.m[0][1] + c.Y * w.m[1][1] + c.Z * w.m[2][1] + w.m[3][1],
                                      c.X * w.m[0][2] + c.Y * w.m[1][2] + c.Z * w.m[2][2] + w.m[3][2]);
    // How far the world matrix stretches a vector at most: the longest row when
    // the rows are at right angles (rotation and scale), else the Frobenius
    // norm, which bounds every matrix.
    float rowSq[3], frobeniusSq = 0, dots = 0;
    for (int r = 0; r < 3; ++r) {
        rowSq[r] = w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2];
        frobeniusSq += rowSq[r];
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            dots += std::fabs(w.m[a][0] * w.m[b][0] + w.m[a][1] * w.m[b][1] + w.m[a][2] * w.m[b][2]);
    // A rotation with a uniform scale of 2 has rows of length 2 that are at right angles (dots 0),
    // which gives a scale of 2. The Frobenius bound would give sqrt(12), about 3.46, a larger
    // sphere than needed.
    const float scale = dots <= 1e-5f * frobeniusSq ? std::sqrt(std::max({rowSq[0], rowSq[1], rowSq[2]}))
                                                    : std::sqrt(frobeniusSq);
    // The model's radius times the largest stretch gives a sphere that holds the transformed mesh.
    return view.SphereVisible(centre, Mesh->BoundsRadius * scale);
}

void TMeshObject::Passes(bool draw) const {
    if (!Mesh || !Mesh->Mesh) return;
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    gfx::Mesh& mesh = *Mesh->Mesh;
    device->SetTransform(gfx::TransformType::World, World);
    SetBaseStates(*device);
    for (uint32_t i = 0; i < Mesh->MaterialCount; ++i) {
        device->SetMaterial(Mesh->Materials[i].MatD3D);
        device->SetTexture(0, Mesh->Textures[i]);
        // When draw is false each material and texture is still set in turn, so the device ends in
        // the state a real draw would leave.
        if (draw) mesh.DrawSubset(i);
    }
    if (Mesh->EnvTexture) {
        // The environment pass takes its texture coordinates from the camera-space reflection
        // vector and adds its colour over the base pass.
        device->SetTextureStageState(0, gfx::TextureStageState::TexCoordIndex,
                                     gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ONE);
        device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_ONE);
        for (uint32_t i = 0; i < Mesh->MaterialCount; ++i) {
            device->SetMaterial(Mesh->EnvMaterial);
            device->SetTexture(0, Mesh->EnvTexture);
            if (draw) mesh.DrawSubset(i);
        }
    }
    // Only the coordinate source is reset; the environment pass's blending stays on.
    device->SetTextureStageState(0, gfx::TextureStageState::TexCoordIndex, 0);
}

TMeshObject* TMeshObjectList::AddMeshObject(const std::string& meshName) {
    auto object = std::make_unique<TMeshObject>();
    // The pointer may be to a mesh that failed to load; drawing and culling check Mesh->Mesh
    // before using it.
    object->Mesh = MeshManager.GetMesh(meshName);
    Items.push_back(std::move(object));
    return Items.back().get();
}

TMeshObject* TMeshObjectList::Objects(int index) const {
    // Throws EListError for an index outside the list.
    if (index < 0 || index >= Count()) throw EListError(index);
    return Items[static_cast<size_t>(index)].get();
}

int TMeshObjectList::IndexOf(const TMeshObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (Items[static_cast<size_t>(i)].get() == object) return i;
    return -1;
}

void TMeshObjectList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    std::unique_ptr<TMeshObject> object = std::move(Items[static_cast<size_t>(index)]);
    Items.erase(Items.begin() + index);
}

void TMeshObjectList::Clear() {
    while (!Items.empty()) Items.pop_back();
}

void TMeshObjectList::RenderAll(const TViewFrustum* view) const {
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    // Lighting is on because the meshes are shaded from their materials.
    device->SetRenderState(gfx::RenderState::Lighting, 1);
    // The last object in list order that has a loaded model, whether or not it is culled below;
    // its states are the ones left for the code after RenderAll.
    const TMeshObject* lastLoaded = nullptr;
    for (const auto& object : Items) {
        if (!object->Mesh || !object->Mesh->Mesh) continue;
        lastLoaded = object.get();
        // Culling happens only when a view is given; with a null view every loaded object is
        // drawn.
        if (view && !object->Visible(*view)) continue;
        if (object->Mesh->EnvTexture) {
            Additive.push_back(object.get());
        } else {
            // An opaque object where the same model already stands, placed
            // the same way, would draw the same pixels again: it is drawn
            // once, so a file of one line repeated costs what one line costs.
            TPlacement placement{object->Mesh, {}};
            // The key is the mesh pointer plus the exact bits of the world matrix, so only objects
            // with byte-identical placements count as the same.
            std::memcpy(placement.World, &object->World, sizeof placement.World);
            if (Placed.insert(placement).second) QueueOpaque(*object);
        }
    }
    // Cleared each frame, so repeats are only looked for within one frame.
    Placed.clear();
    const TMeshObject* statesOf = DrawOpaque(*device);
    for (const TMeshObject* object : Additive) {
        object->Render();
        statesOf = object;
    }
    Additive.clear();
    // What follows relies on the states of the last object's passes.
    if (lastLoaded && statesOf != lastLoaded) lastLoaded->Passes(false);
}

size_t TMeshObjectList::TPlacementHash::operator()(const TPlacement& placement) const {
    // An FNV-1a style hash over the matrix words with the 64-bit FNV prime, seeded with the mesh's
    // address instead of the usual offset basis.
    uint64_t hash = reinterpret_cast<uintptr_t>(placement.Mesh);
    for (const uint32_t bits : placement.World) hash = (hash ^ bits) * 1099511628211ull;
    return static_cast<size_t>(hash);
}

void TMeshObjectList::QueueOpaque(const TMeshObject& object) const {
    const TXMesh& mesh = *object.Mesh;
    // The model's index is its position in OpaqueModels; for a new model it is the current size,
    // which becomes its index once it is pushed below.
    const auto model = std::find_if(OpaqueModels.begin(), OpaqueModels.end(),
                                    [&](const TOpaqueModel& m) { return m.Mesh == &mesh; });
    // Sequence records the order in which objects were queued, so that the sort in DrawOpaque
    // keeps list order within each model.
    OpaqueObjects.push_back({&object, static_cast<uint32_t>(model - OpaqueModels.begin()),
                             static_cast<uint32_t>(OpaqueObjects.size())});
    if (model != OpaqueModels.end()) return;
    // A new model's subsets take the next slots in SubsetGroups, starting at FirstGroup, one per
    // material.
    OpaqueModels.push_back({&mesh, 0, 0, static_cast<uint32_t>(SubsetGroups.size()), 0});
    for (uint32_t i = 0; i < mesh.MaterialCount; ++i) {
        // Groups holds pointers into the mesh's own texture and material arrays, which stay in
        // place while the manager holds the mesh.
        const TDrawGroup subset{&mesh.Textures[i], &mesh.Materials[i].MatD3D};
        const auto group = std::find_if(Groups.begin(), Groups.end(), [&](const TDrawGroup& g) {
            // Subsets share a group only when they use the same texture pointer and byte-identical
            // materials.
            return *g.Texture == *subset.Texture &&
                   std::memcmp(g.Material, subset.Material, sizeof(gfx::Material)) == 0;
        });
        SubsetGroups.push_back(static_cast<uint32_t>(group - Groups.begin()));
        if (group == Groups.end()) Groups.push_back(subset);
    }
}

uint32_t TMeshObjectList::RunEnd(const TOpaqueModel& model) const {
    // The slot in SubsetGroups for the model's next subset is FirstGroup plus Next.
    const uint32_t* groups = SubsetGroups.data() + model.FirstGroup;
    uint32_t end = model.Next;
    while (end < model.Mesh->MaterialCount && groups[end] == groups[model.Next]) ++end;
    return end;
}

uint32_t TMeshObjectList::NextGroup(uint32_t last) const {
    // Of the groups some model draws next: a ready one (no model has it
    // later, so drawing it now draws all of it) before one that is not (which
    // splits it), one of the last texture before another, then the first seen.
    const gfx::Texture* lastTexture = last == NoGroup ? nullptr : Groups[last].Texture->get();
    uint32_t best = NoGroup;
    int bestScore = -1;
    for (const TOpaqueModel& model : OpaqueModels) {
        if (model.Next >= model.Mesh->MaterialCount) continue;
        const uint32_t group = SubsetGroups[model.FirstGroup + model.Next];
        const bool sameTexture = last != NoGroup && Groups[group].Texture->get() == lastTexture;
        // Scores: 3 for a ready group with the last texture, 2 for a ready one, 1 for the last
        // texture alone, 0 for the rest; a tie goes to the lower group index.
        const int score = (Waiting[group] == 0 ? 2 : 0) + (sameTexture ? 1 : 0);
        if (score > bestScore || (score == bestScore && group < best)) {
            best = group;
            bestScore = score;
        }
    }
    return best;
}

const TMeshObject* TMeshObjectList::DrawOpaque(gfx::Device& device) const {
    // Each model's objects together, in list order.
    std::sort(OpaqueObjects.begin(), OpaqueObjects.end(), [](const TOpaqueObject& a, const TOpaqueObject& b) {
        return std::tie(a.Model, a.Sequence) < std::tie(b.Model, b.Sequence);
    });
    for (uint32_t i = 0; i < OpaqueObjects.size(); ++i) {
        TOpaqueModel& model = OpaqueModels[OpaqueObjects[i].Model];
        // FirstObject and EndObject mark the model's range in the sorted OpaqueObjects.
        if (i == 0 || OpaqueObjects[i - 1].Model != OpaqueObjects[i].Model) model.FirstObject = i;
        model.EndObject = i + 1;
    }
    // Waiting counts, per group, the subsets that come after each model's first run. A model with
    // groups [0, 1, 0] adds 1 to group 1 and 1 to group 0, so group 0 is not ready even though its
    // first run is next.
    Waiting.assign(Groups.size(), 0);
    for (const TOpaqueModel& model : OpaqueModels)
        for (uint32_t i = RunEnd(model); i < model.Mesh->MaterialCount; ++i)
            ++Waiting[SubsetGroups[model.FirstGroup + i]];

    // The base states are set once, and only when there is something to draw.
    if (!OpaqueObjects.empty()) SetBaseStates(device);
    const TMeshObject* lastObject = nullptr;
    uint32_t lastEnd = 0; // the last object's subsets drawn so far
    for (uint32_t group = NextGroup(NoGroup), last = NoGroup; group != NoGroup;
         last = group, group = NextGroup(group)) {
        device.SetMaterial(*Groups[group].Material);
        // The texture is set only when it differs from the previous group's; the material is set
        // for every group.
        if (last == NoGroup || Groups[last].Texture->get() != Groups[group].Texture->get())
            device.SetTexture(0, *Groups[group].Texture);
        // Every model whose next subsets are of the group draws them, object
        // by object.
        for (TOpaqueModel& model : OpaqueModels) {
            if (model.Next >= model.Mesh->MaterialCount ||
                SubsetGroups[model.FirstGroup + model.Next] != group)
                continue;
            const uint32_t end = RunEnd(model);
            for (uint32_t i = model.FirstObject; i < model.EndObject; ++i) {
                // The world matrix is set only when the object changes; an object's transform
                // carries across the groups that follow while it stays the same.
                if (OpaqueObjects[i].Object != lastObject) {
                    lastObject = OpaqueObjects[i].Object;
                    device.SetTransform(gfx::TransformType::World, lastObject->World);
                }
                // Each object draws the whole run of subsets before the next object takes over.
                for (uint32_t subset = model.Next; subset < end; ++subset)
                    model.Mesh->Mesh->DrawSubset(subset);
                // Tracks how far the last object has got, for the return value below.
                lastEnd = end;
            }
            // The model's next run is no longer waiting.
            model.Next = end;
            if (end < model.Mesh->MaterialCount)
                Waiting[SubsetGroups[model.FirstGroup + end]] -= RunEnd(model) - end;
        }
    }
    // Emptied so the next frame builds its groups from scratch; Groups' pointers are not kept past
    // this frame.
    OpaqueObjects.clear();
    OpaqueModels.clear();
    SubsetGroups.clear();
    Groups.clear();
    // Ending on an object's last subset leaves what its own pass would.
    return lastObject && lastEnd == lastObject->Mesh->MaterialCount ? lastObject : nullptr;
}

void TMeshObjectList::LoadFromFile(const std::string& fileName, const std::string& meshFolder,
                                   TLoadWarnings* warnings) {
    // Clears first, so that a file that cannot be read leaves an empty list.
    Clear();
    try {
        Read(fileName, meshFolder, warnings);
    } catch (const std::bad_alloc&) {
        // On running out of memory, the part of the list already read is dropped.
        Clear();
        if (warnings)
            warnings->AddSummary(fileName +
                                 ": there is not enough memory to read it; there are no placed objects");
    }
}

void TMeshObjectList::Read(const std::string& fileName, const std::string& meshFolder,
                           TLoadWarnings* warnings) {
    std::string text, reason;
    if (!ReadTrackFile(fileName, text, reason, warnings)) {
        if (warnings)
            warnings->Add(fileName + ": cannot be read (" + reason + "); there are no placed objects");
        return;
    }
    const os::TFolderListings listings;
    // Past the warnings' limit only the count goes on: no text is built.
    const auto quiet = [&] {
        if (!warnings) return true;
        if (!warnings->Full()) return false;
        warnings->Add(std::string());
        return true;
    };
    // Each mesh's load problems are reported once, on the first line that uses it.
    std::set<const TXMesh*> reported;
    TFieldProblems fields;
    int usable = 0;
    TLineReader lines(text);
    for (std::string_view line; lines.Next(line);) {
        // Records past MaxPlacedObjects end the reading with one summary.
        if (Count() >= MaxPlacedObjects) {
            if (warnings)
                warnings->AddSummary(fileName, lines.LineNumber(),
                                     "a track has at most " + std::to_string(MaxPlacedObjects) +
                                         " placed objects; this record and those after it are skipped");
            break;
        }
        std::string_view field;
        // The first comma-separated field is the mesh name, resolved inside meshFolder.
        TakeField(line, ',', field);
        const std::string_view name = field;
        const os::TFolderName found = os::NameInFolder(meshFolder, name);
        TMeshObject* object = nullptr;
        if (!found.Refused.empty()) {
            // A refused name still makes an object, without a model, so that the record keeps its
            // place and its numbers.
            Items.push_back(std::make_unique<TMeshObject>());
            object = Items.back().get();
            if (!quiet())
                warnings->Add(fileName, lines.LineNumber(),
                              "mesh name " + QuoteField(name) + " is refused: " + found.Refused +
                                  "; the object has no model");
        } else {
            if (!found.Cleaned.empty() && !quiet())
                warnings->Add(fileName, lines.LineNumber(),
                              "mesh name " + QuoteField(name) + ": " + found.Cleaned);
            object = AddMeshObject(found.Path);
        }
        static const char* const Names[] = {"x", "y", "z", "rotation x", "rotation y", "rotation z"};
        float values[6];
        for (int i = 0; i < 6; ++i) {
            TakeField(line, ',', field);
            // A field that is missing or not a number reads as 0 and is noted in fields for the
            // warning below.
            values[i] = fields.Real(field, Names[i], 0);
        }
        object->Position = Vec3Make(values[0], values[1], values[2]);
        object->Rotation = Vec3Make(values[3], values[4], values[5]);
        object->UpdateMatrix();
        if (fields.Any()) {
            if (!quiet())
                warnings->Add(fileName, lines.LineNumber(),
                              (name.empty() ? std::string("object") : "object " + QuoteField(name)) + ": " +
                                  fields.Text());
            fields.Clear();
        } else if (!name.empty() && found.Refused.empty()) {
            ++usable;
        }

        // The mesh checks that follow are skipped with no warnings, for an object without a mesh,
        // or for a mesh already reported.
        if (!warnings || !object->Mesh || !reported.insert(object->Mesh).second) continue;
        const std::string meshName = MeshManager.NameOf(object->Mesh);
        if (!object->Mesh->Mesh) {
            if (!quiet())
                warnings->Add(fileName, lines.LineNumber(),
                              "mesh " + meshName + " did not load (" + object->Mesh->LoadError +
                                  "); the object draws nothing");
            continue;
        }
        const TXMesh& mesh = *object->Mesh;
        for (const std::string& note : mesh.Notes)
            if (!quiet()) warnings->Add(fileName, lines.LineNumber(), "mesh " + meshName + ": " + note);
        for (uint32_t i = 0; i < mesh.MaterialCount; ++i)
            if (!mesh.TextureNames[i].empty() && !mesh.Textures[i] && !quiet())
                warnings->Add(
                    fileName, lines.LineNumber(),
                    "texture " + mesh.TextureNames[i] + " of mesh " + meshName + " did not load" +
                        (mesh.TextureFailures[i].empty() ? "" : " (" + mesh.TextureFailures[i] + ")"));
    }
    // An empty file gets no summary; a file with text but no usable record does.
    if (usable == 0 && !text.empty() && warnings)
        warnings->AddSummary(fileName + ": no record places a named model with its six numbers");
}

std::string DefaultMeshFolder() {
    // The folder name is joined with backslashes to the data folder.
    return os::DataFolder() + "data\\objects";
}

std::string FormatObjects(const TMeshObjectList& objects) {
    std::string text;
    for (int i = 0; i < objects.Count(); ++i) {
        const TMeshObject* object = objects.Objects(i);
        // Only the file name is written, so that loading resolves it again inside the mesh folder.
        text += os::ExtractFileName(MeshManager.NameOf(object->Mesh));
        for (float value : {object->Position.X, object->Position.Y, object->Position.Z, object->Rotation.X,
                            object->Rotation.Y, object->Rotation.Z}) {
            text += ',';
            // Each of the six numbers goes through FormatReal2, and each record ends in CR LF,
            // matching the fields Read takes in order.
            text += FormatReal2(value);
        }
        text += "\r\n";
    }
    return text;
}
