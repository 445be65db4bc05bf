// From the model folder to a model ready to transcribe, for a full-size random model (the published
// 0.6B shapes in BF16, written once into the build folder; KESSA_PARAKEET_MODEL names another folder,
// such as the model-full that `parakeet_oracle.py <folder> --full` writes). The values do not matter to
// the load's speed; they are random and small. The first load, which packs the weights and writes the packed copy beside the model, then the second,
// which maps that copy. Each load runs in a fresh process, as a start of the program would, and reports
// its resident memory once loaded. The file's pages are wherever the previous load left them (the page
// cache, on a machine with room for it), except for BM_SecondLoadFromDisk, which first evicts the
// packed copy's pages, as a start after a reboot would find them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetPackedCache.h"
#include "support/BuildPaths.h"

namespace {

using namespace kessa;
namespace fs = std::filesystem;

nlohmann::json fullConfig() {
    nlohmann::json vocabulary = nlohmann::json::array();
    for (int i = 0; i < 8192; ++i) vocabulary.push_back((i % 3 ? "" : "\u2581") + std::to_string(i));
    return {
        {"preprocessor", {{"sample_rate", 16000}, {"normalize", "per_feature"}, {"window_size", 0.025},
                          {"window_stride", 0.01}, {"window", "hann"}, {"features", 128}, {"n_fft", 512}}},
        {"encoder", {{"feat_in", 128}, {"n_layers", 24}, {"d_model", 1024}, {"n_heads", 8},
                     {"ff_expansion_factor", 4}, {"subsampling", "dw_striding"}, {"subsampling_factor", 8},
                     {"subsampling_conv_channels", 256}, {"self_attention_model", "rel_pos"},
                     {"conv_kernel_size", 9}, {"conv_norm_type", "batch_norm"}, {"use_bias", false},
                     {"xscaling", false}}},
        {"decoder", {{"vocab_size", 8192}, {"prednet", {{"pred_hidden", 640}, {"pred_rnn_layers", 2}}}}},
        {"joint", {{"num_classes", 8192}, {"num_extra_outputs", 5}, {"vocabulary", vocabulary},
                   {"jointnet", {{"joint_hidden", 640}, {"activation", "relu"}, {"encoder_hidden", 1024},
                                 {"pred_hidden", 640}}}}},
        {"decoding", {{"model_type", "tdt"}, {"durations", {0, 1, 2, 3, 4}}, {"greedy", {{"max_symbols", 10}}}}}};
}

// Every tensor of the full-size model, in the shapes the loader expects.
std::vector<std::pair<std::string, std::vector<int64_t>>> fullTensors(const ParakeetConfig& c) {
    const int64_t ch = c.subsamplingChannels, d = c.modelWidth, ff = c.feedForwardWidth, h = c.predictionWidth;
    const int64_t j = c.jointWidth, bins = c.subsampledBins();
    std::vector<std::pair<std::string, std::vector<int64_t>>> t;
    const std::string pre = "encoder.pre_encode.";
    t.push_back({pre + "conv.0.weight", {ch, 3, 3, 1}});
    t.push_back({pre + "conv.0.bias", {ch}});
    for (const char* depthwise : {"conv.2.", "conv.5."}) {
        t.push_back({pre + depthwise + "weight", {ch, 3, 3, 1}});
        t.push_back({pre + depthwise + "bias", {ch}});
    }
    for (const char* pointwise : {"conv.3.", "conv.6."}) {
        t.push_back({pre + pointwise + "weight", {ch, 1, 1, ch}});
        t.push_back({pre + pointwise + "bias", {ch}});
    }
    t.push_back({pre + "out.weight", {d, ch * bins}});
    t.push_back({pre + "out.bias", {d}});
    for (int i = 0; i < c.layers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        for (const char* norm : {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
            t.push_back({p + norm + ".weight", {d}});
            t.push_back({p + norm + ".bias", {d}});
        }
        for (const char* ffn : {"feed_forward1.", "feed_forward2."}) {
            t.push_back({p + ffn + "linear1.weight", {ff, d}});
            t.push_back({p + ffn + "linear2.weight", {d, ff}});
        }
        for (const char* projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            t.push_back({p + "self_attn." + projection + ".weight", {d, d}});
        t.push_back({p + "self_attn.pos_bias_u", {c.heads, c.headWidth()}});
        t.push_back({p + "self_attn.pos_bias_v", {c.heads, c.headWidth()}});
        t.push_back({p + "conv.pointwise_conv1.weight", {2 * d, 1, d}});
        t.push_back({p + "conv.depthwise_conv.weight", {d, c.convKernel, 1}});
        for (const char* part : {"weight", "bias", "running_mean", "running_var"})
            t.push_back({p + "conv.batch_norm." + part, {d}});
        t.push_back({p + "conv.pointwise_conv2.weight", {d, 1, d}});
    }
    t.push_back({"decoder.prediction.embed.weight", {c.vocabularySize + 1, h}});
    for (int layer = 0; layer < c.predictionLayers; ++layer) {
        const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(layer) + ".";
        t.push_back({p + "Wx", {4 * h, h}});
        t.push_back({p + "Wh", {4 * h, h}});
        t.push_back({p + "bias", {4 * h}});
    }
    t.push_back({"joint.pred.weight", {j, h}});
    t.push_back({"joint.pred.bias", {j}});
    t.push_back({"joint.enc.weight", {j, d}});
    t.push_back({"joint.enc.bias", {j}});
    t.push_back({"joint.joint_net.2.weight", {c.jointOutputs(), j}});
    t.push_back({"joint.joint_net.2.bias", {c.jointOutputs()}});
    return t;
}

// Writes the full-size model once: config.json and a BF16 model.safetensors of small positive values
// (a variance must not be negative), streamed so that the whole model never sits in memory.
void writeFullModel(const fs::path& folder) {
    if (fs::exists(folder / ParakeetModel::kWeightsFile)) return;
    fs::create_directories(folder);
    const nlohmann::json configJson = fullConfig();
    std::ofstream(folder / ParakeetModel::kConfigFile) << configJson.dump();
    const auto tensors = fullTensors(ParakeetConfig::parse(configJson));
    nlohmann::json header = nlohmann::json::object();
    uint64_t offset = 0;
    for (const auto& [name, shape] : tensors) {
        uint64_t count = 1;
        for (int64_t n : shape) count *= uint64_t(n);
        header[name] = {{"dtype", "BF16"}, {"shape", shape}, {"data_offsets", {offset, offset + 2 * count}}};
        offset += 2 * count;
    }
    const std::string text = header.dump();
    const uint64_t size = text.size();
    const fs::path partial = folder / "model.safetensors.partial";
    std::ofstream out(partial, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&size), 8);
    out << text;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<uint16_t> chunk(1 << 20);
    for (uint64_t left = offset / 2; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
        for (size_t i = 0; i < n; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            // From 1/64 to 1/32.
            const float value = (1.0f + float(state >> 41) / float(1 << 23)) / 64.0f;
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            chunk[i] = uint16_t(bits >> 16);
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(2 * n));
        left -= n;
    }
    out.close();
    fs::rename(partial, folder / ParakeetModel::kWeightsFile);
}

fs::path folder() {
    static const fs::path chosen = [] {
        if (const char* named = std::getenv("KESSA_PARAKEET_MODEL")) return fs::path(named);
        const fs::path made = fs::path(kessa::test::paths::benchData);
        writeFullModel(made);
        return made;
    }();
    return chosen;
}

double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

struct Load {
    // Resident: all of it, the heap's share and the mapped files' (pages the system may drop and read
    // again rather than swap).
    double seconds = -1, residentMegabytes = 0, anonymousMegabytes = 0, fileMegabytes = 0, peakMegabytes = 0,
           cacheMegabytes = 0;
};

// One load in a child process; a failed load reports a negative time.
Load loadInChild() {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        Load load;
        try {
            const auto start = std::chrono::steady_clock::now();
            const auto model = ParakeetModel::load(folder());
            load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            load.residentMegabytes = statusMegabytes("VmRSS:");
            load.anonymousMegabytes = statusMegabytes("RssAnon:");
            load.fileMegabytes = statusMegabytes("RssFile:");
            load.peakMegabytes = statusMegabytes("VmHWM:");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        if (::write(pipe[1], &load, sizeof load) != sizeof load) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    Load load;
    if (::read(pipe[0], &load, sizeof load) != sizeof load) load = {};
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    std::error_code error;
    const auto size = fs::file_size(folder() / ParakeetPackedCache::fileName(ParakeetPrecision::int8), error);
    load.cacheMegabytes = error ? 0 : double(size) / (1 << 20);
    return load;
}

void report(benchmark::State& state, const Load& load) {
    if (load.seconds < 0) state.SkipWithError("the model did not load (is KESSA_PARAKEET_MODEL a model folder?)");
    state.SetIterationTime(load.seconds);
    state.counters["seconds"] = load.seconds;
    state.counters["rss_MB"] = load.residentMegabytes;
    state.counters["rss_heap_MB"] = load.anonymousMegabytes;
    state.counters["rss_file_MB"] = load.fileMegabytes;
    state.counters["peak_MB"] = load.peakMegabytes;
    state.counters["cache_MB"] = load.cacheMegabytes;
}

void BM_FirstLoadWritesThePackedCopy(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove(folder() / ParakeetPackedCache::fileName(ParakeetPrecision::int8));
        report(state, loadInChild());
    }
}
BENCHMARK(BM_FirstLoadWritesThePackedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SecondLoadMapsThePackedCopy(benchmark::State& state) {
    for (auto _ : state) report(state, loadInChild());
}
BENCHMARK(BM_SecondLoadMapsThePackedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The packed copy's pages dropped from the page cache first (only this file's, and only where no other
// process maps it), so that the load reads it from the disk.
void BM_SecondLoadFromDisk(benchmark::State& state) {
    const fs::path copy = folder() / ParakeetPackedCache::fileName(ParakeetPrecision::int8);
    for (auto _ : state) {
        const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        report(state, loadInChild());
    }
}
BENCHMARK(BM_SecondLoadFromDisk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
