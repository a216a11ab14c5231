// Terrain loading and height queries on the recording device.
//
// The track file is 64 tiles (8 by 8) of 64 by 64 cells, about 270,000 "vtx"
// records, written into a temporary folder. BM_ReadAndCountLines reads it and
// counts its lines (fread and memchr), the least any reader must do;
// BM_TerrainLoad loads it. The summary after the table gives the load's
// throughput as a share of the baseline's, both measured in this run (five
// repetitions each, interleaved). BM_HeightAt asks the tiles in list order for
// the height under a point, as the car does, and reports the time per query.
#include "bench/recording_engine.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_terrain.h"
#include "platform/gfx/recording/recording_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int GridSide = 8;
constexpr int Cells = 64;
constexpr float TileSize = 64.0f;

const std::string& TrackFile() {
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("cinderpike-terrain-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "terrain.txt").string();
        std::string text = "size:" + FormatReal2(TileSize) + "|" + FormatReal2(TileSize) + "|" +
                           std::to_string(Cells) + "|" + std::to_string(Cells) + "\r\n";
        for (int gy = 0; gy < GridSide; ++gy)
            for (int gx = 0; gx < GridSide; ++gx)
                text += "tile:|" + std::to_string(gx) + "|" + std::to_string(gy) + "\r\n";
        std::mt19937 random(7);
        std::uniform_real_distribution<float> height(-3.0f, 12.0f);
        const int vertices = (Cells + 1) * (Cells + 1);
        for (int tile = 0; tile < GridSide * GridSide; ++tile) {
            for (int k = 0; k < vertices; ++k) {
                const uint32_t color = 0xFF000000u | (random() & 0xFFFFFFu);
                text += "vtx:" + std::to_string(tile) + "|" + std::to_string(k) + "|" +
                        FormatHexColor(color) + "|" + FormatReal2(height(random)) + "\r\n";
            }
        }
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

void RemoveTrackFile() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(TrackFile()).parent_path(), ec);
}

void BM_ReadAndCountLines(benchmark::State& state) {
    const std::string& file = TrackFile();
    int64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        std::string text(static_cast<size_t>(std::filesystem::file_size(file)), '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in));
        std::fclose(in);
        int64_t lines = 0;
        for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(
                                               p, '\n', static_cast<size_t>(text.data() + text.size() - p))));
             ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
        bytes += static_cast<int64_t>(text.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadAndCountLines)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_TerrainLoad(benchmark::State& state) {
    UseRecordingDevice();
    const std::string& file = TrackFile();
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file));
    TTerrain terrain;
    for (auto _ : state) {
        terrain.LoadFromFile(file);
        benchmark::DoNotOptimize(terrain.Tiles.Count());
    }
    if (terrain.Tiles.Count() != GridSide * GridSide) state.SkipWithError("the terrain did not load");
    state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_TerrainLoad)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_HeightAt(benchmark::State& state) {
    UseRecordingDevice();
    TTerrain terrain;
    terrain.LoadFromFile(TrackFile());
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(0.0f, TileSize * GridSide);
    std::vector<std::pair<float, float>> points(4096);
    for (auto& p : points) p = {coordinate(random), coordinate(random)};
    size_t next = 0;
    int64_t answered = 0;
    for (auto _ : state) {
        const auto [x, y] = points[next];
        next = (next + 1) % points.size();
        TVector3D normal;
        float height = 0;
        for (int i = 0; i < terrain.Tiles.Count(); ++i) {
            if (terrain.Tiles.Tile(i)->HeightAt(normal, height, x, y)) {
                ++answered;
                break;
            }
        }
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(normal);
    }
    state.counters["answered"] = benchmark::Counter(static_cast<double>(answered) / state.iterations());
}
BENCHMARK(BM_HeightAt);

// Prints the table as usual and, at the end, the load's throughput as a share
// of reading and counting lines: from the best repetition of each (the one
// least disturbed by whatever else runs on the machine) and from the medians.
class ShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                Best[name] = std::max(Best[name], double(it->second));
            else if (run.aggregate_name == "median")
                Median[name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Share("best", Best);
        Share("median", Median);
    }

private:
    static void Share(const char* which, std::map<std::string, double>& rates) {
        const double baseline = rates["BM_ReadAndCountLines"], load = rates["BM_TerrainLoad"];
        if (baseline > 0 && load > 0)
            std::printf(
                "terrain load throughput (%s runs): %.1f %% of reading and counting lines (%.0f MB/s of %.0f "
                "MB/s)\n",
                which, 100.0 * load / baseline, load / 1e6, baseline / 1e6);
    }

    std::map<std::string, double> Best, Median;
};

} // namespace

int main(int argc, char** argv) {
    // The repetitions of the two throughputs take turns, so that a busy
    // moment of the machine does not fall on one of them only.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    RemoveTrackFile();
    return 0;
}
