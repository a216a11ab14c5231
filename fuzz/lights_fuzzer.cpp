// lights.txt: load, run both light passes for a few frames (so that any
// position, size or colour reaches the flares' depth read), and check that the
// written file loads back into the same text with one light per line.
#include "engine/core/textfile.h"
#include "engine/world/e_lights.h"
#include "fuzz/fuzz_support.h"
#include "platform/gfx/d3dx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    TLightList lights;
    TLoadWarnings warnings;
    lights.LoadFromFile(fuzz::Hold("lights.txt", data, size), &warnings);

    lights.InitTargets(device);
    lights.Ambient = lights.Count() > 0 ? lights.Light(0)->Color : 0;
    device.Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 0.5f, 0);
    device.BeginScene();
    for (int frame = 0; frame < 3; ++frame) {
        lights.RenderLightMap(device);
        // Identity view and projection: x and y in -1..1 are on the screen.
        device.SetTransform(gfx::TransformType::View, gfx::MatrixIdentity());
        device.SetTransform(gfx::TransformType::Projection, gfx::MatrixIdentity());
        lights.RenderFlares(device);
    }
    device.EndScene();

    const std::string written = FormatLights(lights, fuzz::Folder());
    TLightList back;
    back.LoadFromFile(fuzz::Hold("written_lights.txt", written));
    fuzz::Check(back.Count() == lights.Count(), "one light per written line");
    fuzz::CheckSameText(FormatLights(back, fuzz::Folder()), written, "written lights read back unchanged");
    fuzz::EndRun();
    return 0;
}
