// Loading the bundled models from their .x files on the recording device.
//
// The default content's models (the track's objects and the toy car) are made
// by the content generator and written, as the content writes them, into a
// temporary folder. BM_LoadModel loads one of them through LoadMeshFromX, as
// the mesh cache does, reading the file, building the vertex and index lists
// and filling the device's buffers; BM_LoadAllModels loads every one once,
// what a track's start costs. Each runs five repetitions, interleaved.
#include "platform/gfx/assets/mesh_assimp.h"
#include "platform/gfx/mesh.h"
#include "platform/gfx/recording/recording_device.h"
#include "tools/contentgen/models.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct BenchModel {
    std::string Name, Path;
    int64_t Bytes = 0;
};

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cinderpike-mesh-bench-" + std::to_string(::getpid()));
    return folder;
}

const std::vector<BenchModel>& Models() {
    static const std::vector<BenchModel> models = [] {
        std::filesystem::create_directories(Folder());
        std::vector<contentgen::TNamedModel> named = contentgen::MakeObjectModels();
        named.push_back({"car.x", contentgen::MakeToyCar()});
        std::vector<BenchModel> out;
        for (const contentgen::TNamedModel& m : named) {
            const std::string text = m.Model.Text();
            const std::string path = (Folder() / m.FileName).string();
            std::ofstream(path, std::ios::binary) << text;
            out.push_back({m.FileName, path, static_cast<int64_t>(text.size())});
        }
        return out;
    }();
    return models;
}

gfx::RecordingDevice& Device() {
    static const gfx::RecordingDevicePtr device = [] {
        gfx::RecordingDevicePtr d = gfx::CreateRecordingDevice(gfx::PresentParameters{64, 64});
        d->SetMode(gfx::RecordingDevice::Mode::CountOnly);
        return d;
    }();
    return *device;
}

using Loader = gfx::Result (*)(const std::string&, uint32_t, gfx::Device&, std::vector<uint32_t>&,
                               std::vector<gfx::XMaterial>&, gfx::MeshPtr&, std::string*);

bool LoadOne(Loader load, const BenchModel& model) {
    std::vector<uint32_t> adjacency;
    std::vector<gfx::XMaterial> materials;
    gfx::MeshPtr mesh;
    const gfx::Result r = load(model.Path, 0, Device(), adjacency, materials, mesh, nullptr);
    benchmark::DoNotOptimize(mesh);
    return gfx::Succeeded(r) && mesh;
}

void LoadModel(benchmark::State& state, Loader load) {
    const BenchModel& model = Models()[static_cast<size_t>(state.range(0))];
    state.SetLabel(model.Name);
    for (auto _ : state)
        if (!LoadOne(load, model)) state.SkipWithError("the model did not load");
    state.SetBytesProcessed(model.Bytes * state.iterations());
}

void LoadAllModels(benchmark::State& state, Loader load) {
    int64_t bytes = 0;
    for (const BenchModel& model : Models()) bytes += model.Bytes;
    for (auto _ : state)
        for (const BenchModel& model : Models())
            if (!LoadOne(load, model)) state.SkipWithError("a model did not load");
    state.SetBytesProcessed(bytes * state.iterations());
}

void ModelArguments(benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < Models().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

void BM_LoadModel(benchmark::State& state) {
    LoadModel(state, gfx::LoadMeshFromX);
}
BENCHMARK(BM_LoadModel)->Apply(ModelArguments)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_LoadAllModels(benchmark::State& state) {
    LoadAllModels(state, gfx::LoadMeshFromX);
}
BENCHMARK(BM_LoadAllModels)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_LoadModelAssimp(benchmark::State& state) {
    LoadModel(state, gfx::assimp_path::LoadMeshFromX);
}
BENCHMARK(BM_LoadModelAssimp)->Apply(ModelArguments)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_LoadAllModelsAssimp(benchmark::State& state) {
    LoadAllModels(state, gfx::assimp_path::LoadMeshFromX);
}
BENCHMARK(BM_LoadAllModelsAssimp)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Prints the table as usual and, at the end, each median of the own reader
// beside the assimp path's.
class ShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Median[run.run_name.function_name + "/" + run.run_name.args + " " + run.report_label] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : Median) {
            if (name.find("Assimp") != std::string::npos) continue;
            std::string other = name;
            other.insert(name.find('/'), "Assimp");
            const auto it = Median.find(other);
            if (it != Median.end() && time > 0)
                std::printf("%-40s own %10.1f  assimp %10.1f  (assimp / own %.2f)\n", name.c_str(), time,
                            it->second, it->second / time);
        }
    }

private:
    std::map<std::string, double> Median;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
