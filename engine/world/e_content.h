// e_content: the one owner of the order in which the engine's process-wide
// track content lets go of what it holds.
//
// The placed objects (MeshObjects), the mesh and texture caches (MeshManager,
// TextureManager), the lights (LightList) and the control layer
// (ControlLayer) are global objects of their units. They hold device
// resources, so they are emptied while the device that made them is still
// the engine's: at the end of every program, before the device closes, and
// between tests or fuzz inputs that load content on a device of their own.
// FreeEngineContent empties them in the one safe order: placed objects before
// the models they refer to without owning, then the models, the lights and
// the walls, and the textures last, after everything that took them from the
// cache. TEngineContentScope does it when a scope starts and when it ends.
//
// Users: the game's entry, the track inspector, the editor, the fuzzers and
// the tests.
#pragma once

void FreeEngineContent();

class TEngineContentScope {
public:
    TEngineContentScope() { FreeEngineContent(); }
    ~TEngineContentScope() { FreeEngineContent(); }
    TEngineContentScope(const TEngineContentScope&) = delete;
    TEngineContentScope& operator=(const TEngineContentScope&) = delete;
};
