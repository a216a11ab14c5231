// The editor's problem checks (editor/core/trackproblems.h) on test2 and on
// test2 tiled N x N (N = 1, 4, 16): the generated track read from the data
// folder beside the program, then its tiles, walls, objects and lights laid
// out again N times along x and y in memory, as bench/tile_track.py lays them
// out on disk (the race stays the first copy's). One iteration is one full
// check, what the editor runs once the edits pause; the counters give the
// size of the track and the problems found.
#include "bench/recording_engine.h"
#include "editor/core/trackdocument.h"
#include "editor/core/trackproblems.h"
#include "engine/world/e_meshes.h"
#include "platform/os/paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// test2 as the document opens it, then tiled n x n; false when the data is missing.
bool LoadTiled(TTrackDocument& document, int n) {
    TTrackReport report;
    std::string error;
    const std::string folder = os::JoinPath(os::ProgramFolder(), "data/tracks/test2");
    if (!document.Open(folder, report, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    TTerrain& terrain = document.Terrain();
    const int tiles = terrain.Tiles.Count();
    float spanX = 0, spanY = 0;
    for (int i = 0; i < tiles; ++i) {
        const TTile* t = terrain.Tiles.Tile(i);
        spanX = std::max(spanX, t->OriginX + t->SizeX);
        spanY = std::max(spanY, t->OriginY + t->SizeY);
    }
    const int vertices = document.Control.Vertices->Count(), lines = document.Control.Lines->Count();
    const int objects = document.Objects.Count(), lights = document.Lights.Count();
    for (int cy = 0; cy < n; ++cy) {
        for (int cx = 0; cx < n; ++cx) {
            if (cx == 0 && cy == 0) continue;
            const float dx = spanX * static_cast<float>(cx), dy = spanY * static_cast<float>(cy);
            // Flat copies of the tiles: the checks read where a tile lies and its texture.
            for (int i = 0; i < tiles; ++i) {
                const TTile& from = *terrain.Tiles.Tile(i);
                TTile* tile = terrain.Tiles.AddTile();
                tile->Build(from.GridX, from.GridY, 1, 1, from.SizeX, from.SizeY);
                tile->OriginX = from.OriginX + dx;
                tile->OriginY = from.OriginY + dy;
                tile->Texture = from.Texture;
                tile->TextureName = from.TextureName;
            }
            const int first = document.Control.Vertices->Count();
            for (int i = 0; i < vertices; ++i) {
                const TVector2D p = document.Control.Vertices->Vertex(i)->Position;
                document.Control.Vertices->AddVertex(p.X + dx, p.Y + dy);
            }
            for (int i = 0; i < lines; ++i) {
                const TLine* line = document.Control.Lines->Line(i);
                document.Control.Lines->AddLine(
                    document.Control.Vertices->Vertex(first +
                                                      document.Control.Vertices->IndexOfObject(line->V1)),
                    document.Control.Vertices->Vertex(first +
                                                      document.Control.Vertices->IndexOfObject(line->V2)));
            }
            for (int i = 0; i < objects; ++i) {
                const TMeshObject* from = document.Objects.Objects(i);
                TMeshObject* object = document.Objects.AddMeshObject(MeshManager.NameOf(from->Mesh));
                object->Position = Vec3Make(from->Position.X + dx, from->Position.Y + dy, from->Position.Z);
                object->Rotation = from->Rotation;
            }
            for (int i = 0; i < lights; ++i) {
                TLight copy = *document.Lights.Light(i);
                copy.X += dx;
                copy.Y += dy;
                *document.Lights.AddLight() = copy;
            }
        }
    }
    return true;
}

void BM_FindTrackProblems(benchmark::State& state) {
    UseRecordingDevice();
    TControlLayer control;
    TMeshObjectList objects;
    TLightList lights;
    auto document = std::make_unique<TTrackDocument>(control, objects, lights);
    if (!LoadTiled(*document, static_cast<int>(state.range(0)))) {
        state.SkipWithError("test2 is missing beside the program");
        return;
    }
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<TTrackProblem> problems = FindTrackProblems(*document);
        found = problems.size();
        benchmark::DoNotOptimize(problems.data());
    }
    state.counters["tiles"] = document->Terrain().Tiles.Count();
    state.counters["walls"] = document->Control.Lines->Count();
    state.counters["objects"] = document->Objects.Count();
    state.counters["lights"] = document->Lights.Count();
    state.counters["problems"] = static_cast<double>(found);
    document.reset();
}
BENCHMARK(BM_FindTrackProblems)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
