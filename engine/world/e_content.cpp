/*
 * Empties the engine's global content stores, placed objects first and textures last, each after
 * its users.
 */
#include "engine/world/e_content.h"

#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"

void FreeEngineContent() {
    MeshObjects.Clear();
    MeshManager.Clear();
    LightList.Clear();
    LightList.FreeTargets();
    ControlLayer.Clear();
    TextureManager.Clear();
}
