// vertices.txt with lines.txt: the input up to its first NUL byte is the
// vertices file, the rest the lines file (without a NUL, both get the whole
// input). Load, draw, and check that the written files load back into the
// same text.
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    const uint8_t* split = std::find(data, data + size, uint8_t(0));
    const size_t verticesSize = static_cast<size_t>(split - data);
    const std::string vertices = fuzz::Hold("vertices.txt", data, verticesSize);
    const std::string lines = split == data + size
                                  ? fuzz::Hold("lines.txt", data, size)
                                  : fuzz::Hold("lines.txt", split + 1, size - verticesSize - 1);

    TControlLayer layer;
    TLoadWarnings warnings;
    layer.LoadFromFiles(vertices, lines, &warnings);
    device.BeginScene();
    device.SetVertexShader(gfx::FVF_ENGINE_VERTEX);
    layer.Render(device);
    device.EndScene();
    layer.Vertices->FindVertex(0, 0, 5);
    layer.Lines->FindLine(0, 0, 5);

    const std::string writtenVertices = FormatVertices(layer);
    const std::string writtenLines = FormatLines(layer);
    TControlLayer back;
    back.LoadFromFiles(fuzz::Hold("written_vertices.txt", writtenVertices),
                       fuzz::Hold("written_lines.txt", writtenLines));
    fuzz::CheckSameText(FormatVertices(back), writtenVertices, "written vertices read back unchanged");
    fuzz::CheckSameText(FormatLines(back), writtenLines, "written lines read back unchanged");
    return 0;
}
