// objects.txt, with the test fixtures' meshes as the mesh folder so that some
// names load real models: load, draw, and check that the written file loads
// back into the same text.
#include "engine/core/textfile.h"
#include "engine/world/e_meshes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    const std::string meshFolder = CINDERPIKE_MESH_FOLDER;
    TLoadWarnings warnings;
    MeshObjects.LoadFromFile(fuzz::Hold("objects.txt", data, size), meshFolder, &warnings);
    device.BeginScene();
    MeshObjects.RenderAll();
    device.EndScene();

    const std::string written = FormatObjects(MeshObjects);
    MeshObjects.LoadFromFile(fuzz::Hold("written.txt", written), meshFolder);
    // The cache hands out a model under the first spelling it was asked for,
    // so a name may come back in another letter case.
    fuzz::Check(SameTextAscii(FormatObjects(MeshObjects), written), "written objects read back unchanged");

    fuzz::EndRun();
    return 0;
}
