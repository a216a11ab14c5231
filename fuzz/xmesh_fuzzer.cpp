// .x models through the entry the game's loader reads a file's content with:
// any bytes either fail, leaving nothing behind and saying why, or give a
// mesh whose every subset draws, whose indices stay inside the range each
// subset declares, and whose adjacency names other faces of the mesh.
#include "fuzz/fuzz_support.h"
#include "platform/gfx/mesh.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    // The draws' arguments are read back, so calls are recorded in full; the
    // log is cleared for every input.
    device.SetMode(gfx::RecordingDevice::Mode::Full);
    device.ClearLog();

    std::vector<uint32_t> adjacency;
    std::vector<gfx::XMaterial> materials;
    gfx::MeshPtr mesh;
    std::string why;
    const gfx::Result r = gfx::LoadMeshFromXInMemory(data, size, 0, device, adjacency, materials, mesh, &why);
    if (gfx::Failed(r)) {
        fuzz::Check(!mesh && adjacency.empty() && materials.empty(), "nothing left after a failed load");
        fuzz::Check(!why.empty(), "a reason for a failed load");
        return 0;
    }
    fuzz::Check(mesh != nullptr, "a mesh after a load that succeeded");
    const uint32_t subsets = mesh->GetSubsetCount(), faces = mesh->GetNumFaces();
    fuzz::Check(subsets >= 1 && materials.size() == subsets, "one material per subset");
    fuzz::Check(mesh->GetFVF() == 0x112 && mesh->GetNumVertices() <= 65535, "the vertex format and limit");
    fuzz::Check(adjacency.size() == size_t(faces) * 3, "three neighbours a face");
    for (size_t i = 0; i < adjacency.size(); ++i)
        fuzz::Check(adjacency[i] == 0xFFFFFFFFu || (adjacency[i] < faces && adjacency[i] != i / 3),
                    "neighbours are other faces of the mesh");

    device.BeginScene();
    uint64_t drawn = 0;
    for (uint32_t s = 0; s < subsets; ++s) {
        device.ClearLog();
        fuzz::Check(mesh->DrawSubset(s) == gfx::Ok, "every subset draws");
        const std::vector<gfx::CallRecord> draws = device.CallsOf(gfx::CallKind::DrawIndexedPrimitive);
        fuzz::Check(draws.size() == 1, "one draw a subset");
        const uint32_t minIndex = draws[0].Args[1], vertices = draws[0].Args[2], start = draws[0].Args[3],
                       count = draws[0].Args[4];
        drawn += count;
        const gfx::IndexBufferPtr indices = device.BoundIndices();
        uint8_t* bytes = nullptr;
        fuzz::Check(indices && indices->Lock(start * 2, count * 6, bytes, gfx::LOCK_READONLY) == gfx::Ok,
                    "the subset's indices can be read");
        for (uint32_t i = 0; i < count * 3; ++i) {
            uint16_t index;
            std::memcpy(&index, bytes + i * 2, 2);
            fuzz::Check(index >= minIndex && index < minIndex + vertices,
                        "indices inside the subset's range");
        }
        indices->Unlock();
    }
    fuzz::Check(drawn == faces, "the subsets draw every face");
    fuzz::Check(mesh->DrawSubset(subsets) == gfx::err::InvalidCall, "no subset past the last");
    device.EndScene();
    return 0;
}
