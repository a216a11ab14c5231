// The editor's terrain brush and its undo on the recording device.
//
// The terrain is 16 by 16 tiles of 32 by 32 cells of 8 units (a 4096-unit
// square, 278,784 vertices), built flat. BM_BrushMove applies the brush (radius
// 10) once per iteration along a line, as a mouse move does; BM_BrushMoveEveryTile
// locks and walks every tile as the brush did before it skipped the tiles its
// circle cannot reach: the baseline, measured in the same run. Both report
// uploaded_bytes, the vertex-buffer bytes a move hands back to the device.
// BM_StrokeUndo records a 200-move stroke as one step of the track document's
// history and times undoing it through the document (one exchange of the
// touched vertices, each touched tile locked once); its counters are the
// median over the strokes of each stroke's slowest single move
// (slowest_move_us, the bound the undo must stay within), the step's memory
// (step_bytes) with the vertices it touched, and the terrain's vertex bytes
// for comparison.
#include "bench/recording_engine.h"
#include "editor/core/edithistory.h"
#include "editor/core/terrainbrush.h"
#include "editor/core/trackdocument.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_terrain.h"
#include "platform/gfx/recording/recording_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int GridSide = 16;
constexpr int Cells = 32;
constexpr float TileSize = 256.0f;

std::unique_ptr<TTerrain> FlatTerrain() {
    UseRecordingDevice();
    auto terrain = std::make_unique<TTerrain>();
    for (int gy = 0; gy < GridSide; ++gy)
        for (int gx = 0; gx < GridSide; ++gx)
            terrain->Tiles.AddTile()->Build(gx, gy, Cells, Cells, TileSize, TileSize);
    return terrain;
}

size_t TileBytes(const TTerrain& terrain) {
    return static_cast<size_t>(terrain.Tiles.Tile(0)->VertexCount()) * EngineVertexSize;
}

const TShiftState Raise{TShift::Left, TShift::Ctrl};

// The centre of move i: along a line through the middle of the terrain, so
// that the brush crosses tile edges now and then.
TVector3D Centre(int64_t i) {
    return Vec3Make(1000.0f + static_cast<float>(i % 2000) * 0.5f, 1020.0f, 0);
}

void BM_BrushMove(benchmark::State& state) {
    const auto terrain = FlatTerrain();
    const TTerrainBrushSettings brush;
    int64_t i = 0, tiles = 0;
    for (auto _ : state) tiles += TerrainBrushApply(*terrain, Raise, Centre(i++), brush);
    state.counters["uploaded_bytes"] =
        static_cast<double>(tiles) * static_cast<double>(TileBytes(*terrain)) / static_cast<double>(i);
}
BENCHMARK(BM_BrushMove);

// The brush as it was: every tile locked, every vertex measured.
void BM_BrushMoveEveryTile(benchmark::State& state) {
    const auto terrain = FlatTerrain();
    const TTerrainBrushSettings brush;
    int64_t i = 0;
    for (auto _ : state) {
        const TVector3D g = Centre(i++);
        for (int t = 0; t < terrain->Tiles.Count(); ++t) {
            TTile* tile = terrain->Tiles.Tile(t);
            uint8_t* data = nullptr;
            const uint32_t count = static_cast<uint32_t>(tile->VertexCount());
            if (gfx::Failed(tile->VertexBuffer->Lock(0, count * EngineVertexSize, data, 0)) || !data)
                continue;
            auto* vertices = reinterpret_cast<TEngineVertex*>(data);
            for (uint32_t k = 0; k < count; ++k) {
                const float dx = vertices[k].X - g.X, dy = vertices[k].Y - g.Y;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < brush.BrushRadius) vertices[k].Z += (brush.BrushRadius - d) * brush.HeightStrength;
            }
            tile->VertexBuffer->Unlock();
        }
    }
    state.counters["uploaded_bytes"] =
        static_cast<double>(terrain->Tiles.Count()) * static_cast<double>(TileBytes(*terrain));
}
BENCHMARK(BM_BrushMoveEveryTile);

// One stroke of 200 moves, recorded by the track document as one step of its
// history as the viewport records a press, moves and release; then the undo
// of it through the document, which is what is timed. Each iteration strokes
// the terrain again (the step undone before is dropped), so the history holds
// one step throughout.
void BM_StrokeUndo(benchmark::State& state) {
    TTrackDocument document;
    {
        TTrackContent content;
        content.Terrain = FlatTerrain();
        document.OpenTrack(content, "");
    }
    TTerrain& terrain = document.Terrain();
    const TTerrainBrushSettings brush;
    std::vector<double> slowest; // per stroke, microseconds
    size_t bytes = 0, touched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double slowestMove = 0;
        document.BeginGesture();
        for (int i = 0; i < 200; ++i) {
            const auto start = std::chrono::steady_clock::now();
            TerrainBrushApply(terrain, Raise, Centre(i), brush, &document.Stroke());
            document.Changed(TLayer::Terrain);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            slowestMove = std::max(slowestMove, took.count());
        }
        touched = document.Stroke().Count();
        document.EndGesture();
        slowest.push_back(slowestMove);
        bytes = document.History.Bytes();
        state.ResumeTiming();
        document.Undo();
    }
    std::nth_element(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(slowest.size() / 2),
                     slowest.end());
    state.counters["slowest_move_us"] = slowest[slowest.size() / 2];
    state.counters["step_bytes"] = static_cast<double>(bytes);
    state.counters["touched_vertices"] = static_cast<double>(touched);
    state.counters["terrain_vertex_bytes"] =
        static_cast<double>(terrain.Tiles.Count()) * static_cast<double>(TileBytes(terrain));
}
// Each iteration strokes 200 moves untimed: a fixed count keeps the run short.
BENCHMARK(BM_StrokeUndo)->Unit(benchmark::kMicrosecond)->Iterations(40);

} // namespace

BENCHMARK_MAIN();
