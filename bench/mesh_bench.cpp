// Loading models from their .x files on the recording device: time and peak
// memory.
//
// The default content's models (the track's objects and the toy car) are made
// by the content generator and written, as the content writes them, into a
// temporary folder, beside a large generated model (four bumpy lumps, about
// 44,000 vertices and 85,000 faces, near the most one mesh can hold) in text
// and in binary. BM_Load/<loader>/<model> loads one of them as the mesh cache
// does, reading the file, building the vertex and index lists and filling the
// device's buffers. Each runs five repetitions, interleaved with the others.
// Loaders holds one entry per loader to compare: a candidate goes beside the
// own reader there, and every table gets a column for it.
//
// After the timings, each file is loaded once in a fresh run of this program
// (five runs, the median kept) to measure the peak memory a load adds: the
// resident set's high-water mark above what the process held just before,
// read from /proc/self/status. Besides the models, two hostile files join the
// memory table: one with 16,000 materials and a 200 MB sparse file.
#include "platform/gfx/mesh.h"
#include "platform/gfx/recording/recording_device.h"
#include "tools/contentgen/models.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Loader = gfx::Result (*)(const std::string&, uint32_t, gfx::Device&, std::vector<uint32_t>&,
                               std::vector<gfx::XMaterial>&, gfx::MeshPtr&, std::string*);

struct NamedLoader {
    const char* Name;
    Loader Load;
};

const std::array<NamedLoader, 1> Loaders = {{{"own", gfx::LoadMeshFromX}}};

struct BenchModel {
    std::string Name, Path;
    int64_t Bytes = 0;
    bool Timed = true; // false: in the memory table only
};

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cinderpike-mesh-bench-" + std::to_string(::getpid()));
    return folder;
}

contentgen::TXModel MakeLargeModel() {
    contentgen::TXModel model;
    contentgen::TXMaterialDef stone;
    stone.Name = "Stone";
    stone.Texture = "stone.bmp";
    const uint32_t material = model.AddMaterial(stone);
    for (int i = 0; i < 4; ++i)
        model.AddPart("Lump" + std::to_string(i), {8.0 * i, 0, 0})
            .Lump({0, 0, 2}, {3, 2.5, 2}, 90, 120, material, 17u + uint32_t(i), 0.3);
    return model;
}

// One mesh of count triangles over three shared corners, each triangle with
// its own inline material.
std::string ManyMaterials(int count) {
    std::string x =
        "xof 0303txt 0032\nMesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n" + std::to_string(count) + ";\n";
    for (int i = 0; i < count; ++i) x += i + 1 < count ? "3;0,1,2;,\n" : "3;0,1,2;;\n";
    x += "MeshMaterialList {\n" + std::to_string(count) + ";\n" + std::to_string(count) + ";\n";
    for (int i = 0; i < count; ++i) x += std::to_string(i) + (i + 1 < count ? ",\n" : ";\n");
    for (int i = 0; i < count; ++i)
        x += "Material M" + std::to_string(i) +
             " {\n0.5;0.5;0.5;1.0;;\n10.0;\n0.2;0.2;0.2;;\n0.0;0.0;0.0;;\n"
             "TextureFilename { \"t" +
             std::to_string(i % 8) + ".bmp\"; }\n}\n";
    return x + "}\n}\n";
}

BenchModel Write(const std::string& name, const std::string& bytes, bool timed = true) {
    const std::string path = (Folder() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return {name, path, static_cast<int64_t>(bytes.size()), timed};
}

const std::vector<BenchModel>& Models() {
    static const std::vector<BenchModel> models = [] {
        std::filesystem::create_directories(Folder());
        std::vector<contentgen::TNamedModel> named = contentgen::MakeObjectModels();
        named.push_back({"car.x", contentgen::MakeToyCar()});
        std::vector<BenchModel> out;
        for (const contentgen::TNamedModel& m : named) out.push_back(Write(m.FileName, m.Model.Text()));
        const contentgen::TXModel large = MakeLargeModel();
        out.push_back(Write("large.x", large.Text()));
        out.push_back(Write("large_binary.x", large.Binary()));
        out.push_back(Write("many_materials.x", ManyMaterials(16000), false));
        // 200 MB of nothing after a text header, as a sparse file.
        BenchModel sparse = Write("sparse.x", "xof 0303txt 0032\n", false);
        std::filesystem::resize_file(sparse.Path, 200u << 20);
        sparse.Bytes = 200 << 20;
        out.push_back(sparse);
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

bool LoadOne(Loader load, const std::string& path) {
    std::vector<uint32_t> adjacency;
    std::vector<gfx::XMaterial> materials;
    gfx::MeshPtr mesh;
    const gfx::Result r = load(path, 0, Device(), adjacency, materials, mesh, nullptr);
    benchmark::DoNotOptimize(mesh);
    return gfx::Succeeded(r) && mesh;
}

void BM_Load(benchmark::State& state, Loader load, const BenchModel& model) {
    for (auto _ : state)
        if (!LoadOne(load, model.Path)) state.SkipWithError("the model did not load");
    state.SetBytesProcessed(model.Bytes * state.iterations());
}

// Prints the table as usual and, at the end, each model's median for every
// loader side by side.
class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const std::string name = run.run_name.function_name; // BM_Load/<loader>/<model>
                const size_t slash = name.find('/', 8);
                Median[name.substr(slash + 1)][name.substr(8, slash - 8)] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nLoad time, median of 5 (microseconds)\n%-20s", "model");
        for (const NamedLoader& l : Loaders) std::printf(" %12s", l.Name);
        std::printf("\n");
        for (const auto& [model, times] : Median) {
            std::printf("%-20s", model.c_str());
            for (const NamedLoader& l : Loaders) {
                const auto it = times.find(l.Name);
                std::printf(" %12.1f", it == times.end() ? 0.0 : it->second);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> Median;
};

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// The child's side of a memory measurement: after one warm-up load of a small
// model (so that the loader's one-time set-up is not counted), the high-water
// mark is reset to the resident set, the file is loaded and what the peak rose
// by is printed, in kilobytes, with "ok" or "refused".
int MeasurePeak(const std::string& loaderName, const std::string& warmUp, const std::string& path) {
    const auto loader = std::find_if(Loaders.begin(), Loaders.end(),
                                     [&](const NamedLoader& l) { return loaderName == l.Name; });
    if (loader == Loaders.end()) return 2;
    LoadOne(loader->Load, warmUp);
    ::malloc_trim(0); // what the warm-up freed goes back, so the load cannot reuse it unseen
    std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to VmRSS
    const long before = StatusKilobytes("VmRSS");
    const bool loaded = LoadOne(loader->Load, path);
    std::printf("%ld %s\n", StatusKilobytes("VmHWM") - before, loaded ? "ok" : "refused");
    return 0;
}

// Runs this program to measure one load; -1 when it failed.
long PeakOfLoad(const char* loader, const std::string& warmUp, const std::string& path, bool& loaded) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--peak-of", loader, warmUp, path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    loaded = text.find("ok") != std::string::npos;
    return std::atol(text.c_str());
}

void ReportPeakMemory() {
    const std::vector<BenchModel>& models = Models();
    const std::string& warmUp = models.front().Path;
    std::printf("\nPeak memory a load adds, median of 5 runs (kilobytes; * = refused)\n%-20s %12s", "model",
                "file");
    for (const NamedLoader& l : Loaders) std::printf(" %12s", l.Name);
    std::printf("\n");
    for (const BenchModel& model : models) {
        std::printf("%-20s %12lld", model.Name.c_str(), static_cast<long long>(model.Bytes / 1024));
        for (const NamedLoader& l : Loaders) {
            std::vector<long> peaks;
            bool loaded = false;
            for (int run = 0; run < 5; ++run) peaks.push_back(PeakOfLoad(l.Name, warmUp, model.Path, loaded));
            std::sort(peaks.begin(), peaks.end());
            std::printf(" %11ld%s", peaks[2], loaded ? " " : "*");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--peak-of") == 0) return MeasurePeak(argv[2], argv[3], argv[4]);
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    for (const NamedLoader& l : Loaders)
        for (const BenchModel& model : Models())
            if (model.Timed)
                benchmark::RegisterBenchmark(("BM_Load/" + std::string(l.Name) + "/" + model.Name).c_str(),
                                             BM_Load, l.Load, model)
                    ->Unit(benchmark::kMicrosecond)
                    ->Repetitions(5);
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ReportPeakMemory();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
