// e_meshes: models loaded from DirectX .x files, shared by name between the
// objects that use them, and the list of placed objects drawn every frame.
//
// MeshManager caches each TXMesh under the name it was first requested by
// (names compare ignoring ASCII case) and owns it until the program ends; a
// file that does not load is cached too, as a TXMesh without a Mesh, and draws
// nothing. MeshObjects owns the placed objects; each refers to its model
// without owning it. MeshManager goes before MeshObjects at program end, so an
// object never touches its model when it is destroyed.
//
// Units: world x and y on the ground, z up. Rotation holds radians: X the yaw
// (about the model's y axis), Y the pitch (about x), Z the roll (about z); as
// z is up in the world, turning about the vertical is the third angle. World
// is the rotation (roll, then pitch, then yaw) followed by the move to
// Position.
//
// objects.txt, one object a line: mesh file name (relative to the mesh folder
// the caller gives), position x, y, z, rotation x, y, z, separated by ",";
// missing or unparsable reals read as 0, and every line makes an object, a
// blank one included.
//
// Users: the driving session (loads the track's objects, draws them), the car
// (adds its body and sets its environment map), the editor's object window
// (places, moves, saves with FormatObjects), the track inspector.
#pragma once

#include "engine/core/e_sys.h"
#include "engine/core/kvvector3d.h"
#include "platform/gfx/device.h"
#include "platform/gfx/mesh.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TLoadWarnings;
class TViewFrustum;

class TXMesh {
public:
    // Loads fileName with the current device; without a device or when the
    // file does not load, Mesh stays empty. Material textures come from the
    // texture cache under the file's absolute folder followed by their names
    // (through os::NameInFolder: a name that would leave that folder is not
    // requested).
    explicit TXMesh(const std::string& fileName);
    TXMesh(const TXMesh&) = delete;
    TXMesh& operator=(const TXMesh&) = delete;

    // Material record index, shared by every object of this model. Throws
    // EListError outside 0 .. MaterialCount - 1.
    gfx::XMaterial& GetMaterial(int index);

    std::vector<uint32_t> Adjacency;
    std::vector<gfx::XMaterial> Materials;
    gfx::MeshPtr Mesh;
    std::string LoadError; // why Mesh is empty
    uint32_t MaterialCount = 0;
    std::vector<gfx::TexturePtr> Textures; // per material; empty where none loaded
    // The names Textures were requested under ("" where a material names none).
    std::vector<std::string> TextureNames;
    // Why a named texture is empty ("" where it loaded or none is named).
    std::vector<std::string> TextureFailures;
    // What the model holds that is not what the format asks, though it loads:
    // numbers that are not finite, texture names cut at a control character.
    std::vector<std::string> Notes;
    // Drawn additively over the whole model when set (the car's reflection).
    gfx::TexturePtr EnvTexture;
    gfx::Material EnvMaterial;
    // A sphere holding every vertex, in the model's coordinates (radius 0 and
    // nothing to hold when Mesh is empty).
    TVector3D BoundsCentre;
    float BoundsRadius = 0;
};

class TMeshManager : public TResourceManager {
public:
    ~TMeshManager() override;
    // The model cached under name, loaded on its first request. Owned by the
    // cache; never nullptr.
    TXMesh* GetMesh(const std::string& name);

protected:
    bool LoadResource(const std::string& name, std::shared_ptr<void>& data) override;
    void FreeResource(std::shared_ptr<void>& data) override;
};

class TMeshObject {
public:
    TMeshObject();
    // Recomputes World from Position and Rotation; call after changing them.
    void UpdateMatrix();
    // Draws the model with the current device: a base pass per material and,
    // with an environment map, an additive pass per material. Nothing without
    // a loaded model.
    void Render() const;
    // Draws the model's base pass see-through over what is drawn: each
    // material's colour at opacity (0 to 1), depth tested but not written, no
    // environment pass (a ghost of the car). Leaves blending on, depth
    // writes on and stage 0 alpha as it was.
    void RenderBlended(float opacity) const;
    // False when the model, placed by World, lies wholly outside view.
    bool Visible(const TViewFrustum& view) const;

    TXMesh* Mesh = nullptr; // not owned: the mesh cache owns it
    gfx::Matrix World;
    TVector3D Position;
    TVector3D Rotation;

private:
    friend class TMeshObjectList;
    // Render's passes; without draw only their states are set.
    void Passes(bool draw) const;
};

// The most objects a track places: 9 times test2 tiled 64 times (7,168). The
// engine's own cost of one (loading it, testing it against the view each
// frame) is about a microsecond; drawing those in view costs what the device
// takes to draw them.
constexpr int MaxPlacedObjects = 65536;

class TMeshObjectList {
public:
    TMeshObjectList() = default;
    TMeshObjectList(const TMeshObjectList&) = delete;
    TMeshObjectList& operator=(const TMeshObjectList&) = delete;
    ~TMeshObjectList() { Clear(); }

    // A new object at the origin with the model MeshManager caches under
    // meshName; the list owns it.
    TMeshObject* AddMeshObject(const std::string& meshName);
    // Throws EListError outside the list.
    TMeshObject* Objects(int index) const;
    int Count() const { return static_cast<int>(Items.size()); }
    int IndexOf(const TMeshObject* object) const;
    // Frees the object at index; throws EListError outside the list.
    void Delete(int index);
    // Frees every object, last first.
    void Clear();
    // Exchanges the objects of the two lists; nothing is freed.
    void Swap(TMeshObjectList& other) noexcept { Items.swap(other.Items); }
    // Lighting on, then every object; the lights are the caller's. Objects
    // without an environment map are opaque and depth-tested, so the order in
    // which they are drawn changes no pixel but where depths tie exactly, as
    // they may where a model's parts meet: they go first, grouped by texture
    // and material as far as each model's own subset order allows (a model's
    // later subset still wins a tie with an earlier one), so that a texture or
    // material shared by several objects or models is mostly set once. Objects
    // with an environment map follow in list order with both passes; the
    // additive pass adds only where the object's own base pass is in front,
    // whatever was drawn before. Given a view, objects wholly outside it are
    // not drawn, and an opaque object of the same model with the same World
    // as one already drawn is not drawn again (it would change no pixel). The
    // render states left afterwards are still those the last object's passes
    // set.
    void RenderAll(const TViewFrustum* view = nullptr) const;
    // Replaces the objects with those of an objects.txt, each mesh looked up
    // as meshFolder joined with its name (through os::NameInFolder: a name
    // that would leave meshFolder makes an object without a model). A file
    // that cannot be read, or memory running short, leaves the list empty;
    // records past MaxPlacedObjects are skipped. Warnings, when given, hear
    // (with file and line) of meshes and textures that did not load, names
    // refused or cut short, fields missing or not numbers, and a file with no
    // usable record.
    void LoadFromFile(const std::string& fileName, const std::string& meshFolder,
                      TLoadWarnings* warnings = nullptr);

private:
    // LoadFromFile's reading.
    void Read(const std::string& fileName, const std::string& meshFolder, TLoadWarnings* warnings);
    // An object without an environment map to draw this frame, with its
    // model's place in OpaqueModels and its own in the queue.
    struct TOpaqueObject {
        const TMeshObject* Object;
        uint32_t Model;
        uint32_t Sequence;
    };
    // A model of the queued objects: where its objects lie in OpaqueObjects
    // once sorted, where its subsets' groups start in SubsetGroups, and its
    // next subset to draw.
    struct TOpaqueModel {
        const TXMesh* Mesh;
        uint32_t FirstObject, EndObject;
        uint32_t FirstGroup;
        uint32_t Next;
    };
    // The texture and material a subset draws with; subsets with equal ones
    // (materials compared by value) share a group.
    struct TDrawGroup {
        const gfx::TexturePtr* Texture;
        const gfx::Material* Material;
    };

    // Queues an object without an environment map.
    void QueueOpaque(const TMeshObject& object) const;
    // Draws the queued objects by group and empties the queue. Returns the
    // object whose own passes would leave the states it leaves, or nullptr.
    const TMeshObject* DrawOpaque(gfx::Device& device) const;
    // The group to draw after last (none at first); none when all is drawn.
    uint32_t NextGroup(uint32_t last) const;
    // The end of the model's run of subsets of one group from its next.
    uint32_t RunEnd(const TOpaqueModel& model) const;

    // A model and a World, bit for bit: objects with equal placements draw the
    // same pixels.
    struct TPlacement {
        const TXMesh* Mesh;
        uint32_t World[16];
        bool operator==(const TPlacement& other) const {
            return Mesh == other.Mesh && std::memcmp(World, other.World, sizeof World) == 0;
        }
    };
    struct TPlacementHash {
        size_t operator()(const TPlacement& placement) const;
    };

    std::vector<std::unique_ptr<TMeshObject>> Items;
    // The opaque placements queued this frame.
    mutable std::unordered_set<TPlacement, TPlacementHash> Placed;
    // RenderAll's lists, kept between frames so that drawing allocates
    // nothing once they have grown.
    mutable std::vector<TOpaqueObject> OpaqueObjects;
    mutable std::vector<TOpaqueModel> OpaqueModels;
    mutable std::vector<uint32_t> SubsetGroups;
    mutable std::vector<TDrawGroup> Groups;
    // Per group, how many of the models' subsets of it wait behind others.
    mutable std::vector<uint32_t> Waiting;
    mutable std::vector<const TMeshObject*> Additive;
};

extern TMeshObjectList MeshObjects;
extern TMeshManager MeshManager;

// The editor's objects.txt: per object its mesh's file name without folder and
// the six reals with two decimals, CR LF.
std::string FormatObjects(const TMeshObjectList& objects);

// Where placed objects' models are looked up: data\objects of the data folder
// (beside the program in a build, the installed share folder otherwise). The
// game, the editor and the track inspector all start from it.
std::string DefaultMeshFolder();
