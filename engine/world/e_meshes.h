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
#include <memory>
#include <string>
#include <vector>

class TLoadWarnings;
class TViewFrustum;

class TXMesh {
public:
    // Loads fileName with the current device; without a device or when the
    // file does not load, Mesh stays empty. Material textures come from the
    // texture cache under the file's absolute folder followed by their names;
    // a name that climbs out of that folder with ".." is not requested.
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
    // Lighting on, then every object in list order; the lights are the caller's.
    // Given a view, objects wholly outside it are not drawn; the render states
    // left afterwards are still those the last object's passes set.
    void RenderAll(const TViewFrustum* view = nullptr) const;
    // Replaces the objects with those of an objects.txt, each mesh looked up
    // as meshFolder joined with its name. A file that cannot be read leaves
    // the list empty. A name that climbs out of meshFolder with ".." makes an
    // object without a model. Meshes and textures that did not load are
    // reported to warnings when given.
    void LoadFromFile(const std::string& fileName, const std::string& meshFolder,
                      TLoadWarnings* warnings = nullptr);

private:
    std::vector<std::unique_ptr<TMeshObject>> Items;
};

extern TMeshObjectList MeshObjects;
extern TMeshManager MeshManager;

// The editor's objects.txt: per object its mesh's file name without folder and
// the six reals with two decimals, CR LF.
std::string FormatObjects(const TMeshObjectList& objects);
