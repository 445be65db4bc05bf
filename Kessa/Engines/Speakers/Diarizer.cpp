#include "Kessa/Engines/Speakers/Diarizer.h"

#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>

namespace kessa {

namespace {

constexpr int kFrameShift = 160;   // 10 ms at 16 kHz
constexpr int kFrameLength = 400;  // 25 ms
constexpr int kCepstra = 20;       // c0..c19; c0 is left out
constexpr int kDimensions = 2 * (kCepstra - 1);
constexpr std::size_t kClusterBlock = 3000;
constexpr std::int64_t kReadChunk = 16000 * 10;
constexpr int kReassignPasses = 2;

using Vector = std::vector<double>;

void checkCancel(const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_relaxed)) throw Diarizer::Cancelled();
}

double dot(const Vector& a, const Vector& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

void normalise(Vector& vector) {
    const double length = std::sqrt(dot(vector, vector));
    if (length > 0)
        for (double& value : vector) value /= length;
}

// Reads the whole source in chunks, handing each to `use` with the position of its first sample.
template <typename Use>
void readAll(SampleSource& source, const std::atomic<bool>& cancel, Use use) {
    std::vector<float> chunk(kReadChunk);
    const std::int64_t total = source.sampleCount();
    for (std::int64_t at = 0; at < total;) {
        checkCancel(cancel);
        const std::int64_t read = source.copySamples(chunk.data(), at, std::min(kReadChunk, total - at));
        if (read <= 0) break;
        use(std::span<const float>(chunk.data(), static_cast<std::size_t>(read)), at);
        at += read;
    }
}

// Log energy of every 10 ms frame (25 ms long), in the frame grid of the MFCC front end.
std::vector<float> frameEnergies(SampleSource& source, const std::atomic<bool>& cancel) {
    const std::int64_t total = source.sampleCount();
    const std::int64_t frames = total < kFrameLength ? 0 : 1 + (total - kFrameLength) / kFrameShift;
    std::vector<double> power(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)), 0.0);
    readAll(source, cancel, [&](std::span<const float> samples, std::int64_t at) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::int64_t position = at + static_cast<std::int64_t>(i);
            const double square = static_cast<double>(samples[i]) * samples[i];
            // Every frame whose 25 ms covers this sample.
            std::int64_t last = std::min<std::int64_t>(position / kFrameShift, frames - 1);
            for (std::int64_t frame = last; frame >= 0 && position < frame * kFrameShift + kFrameLength;
                 --frame)
                power[static_cast<std::size_t>(frame)] += square;
        }
    });
    std::vector<float> energies(power.size());
    for (std::size_t i = 0; i < power.size(); ++i)
        energies[i] = static_cast<float>(10.0 * std::log10(power[i] / kFrameLength + 1e-10));
    return energies;
}

// The level above which a frame counts as voiced: well above the quiet part of the meeting, and
// within reach of its loud part.
float energyFloor(std::vector<float> energies) {
    if (energies.empty()) return 0;
    const auto at = [&](double share) {
        auto nth =
            energies.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(energies.size() - 1));
        std::nth_element(energies.begin(), nth, energies.end());
        return *nth;
    };
    const float quiet = at(0.10);
    const float loud = at(0.95);
    return std::max({quiet + 6.0f, loud - 30.0f, -60.0f});
}

// Sums of one step of voiced frames: the cepstra and their squares.
struct StepSums {
    Vector sum = Vector(kCepstra - 1, 0.0);
    Vector squares = Vector(kCepstra - 1, 0.0);
    int count = 0;
};

class FrontEnd {
  public:
    explicit FrontEnd(const Diarizer::Config& config) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        const std::string rate = std::to_string(config.sampleRate);
        const std::string filters = std::to_string(config.filters);
        const std::string low = std::to_string(config.lowHz);
        const std::string high = std::to_string(config.highHz);
        const std::string cepstra = std::to_string(kCepstra);
        config_ = cmd_ln_init(nullptr, fe_get_args(), TRUE, "-samprate", rate.c_str(), "-nfilt",
                              filters.c_str(), "-lowerf", low.c_str(), "-upperf", high.c_str(), "-ncep",
                              cepstra.c_str(), "-frate", "100", "-wlen", "0.025", "-remove_silence", "no",
                              "-remove_noise", "no", "-dither", "no", nullptr);
        if (config_ == nullptr) throw Error("The speaker finder's sound analysis could not start.");
        fe_ = fe_init_auto_r(config_);
        if (fe_ == nullptr) {
            cmd_ln_free_r(config_);
            throw Error("The speaker finder's sound analysis could not start.");
        }
    }
    ~FrontEnd() {
        fe_free(fe_);
        cmd_ln_free_r(config_);
    }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    fe_t* get() { return fe_; }

  private:
    cmd_ln_t* config_ = nullptr;
    fe_t* fe_ = nullptr;
};

// Voiced-frame sums for every step of the meeting.
std::vector<StepSums> stepSums(SampleSource& source, const Diarizer::Config& config,
                               const std::vector<float>& energies, float floor, int stepFrames,
                               const std::atomic<bool>& cancel) {
    FrontEnd frontEnd(config);
    std::vector<StepSums> steps(energies.size() / static_cast<std::size_t>(stepFrames) + 1);
    std::size_t frame = 0;
    const auto take = [&](const mfcc_t* cepstra) {
        if (frame < energies.size() && energies[frame] > floor) {
            StepSums& step = steps[frame / static_cast<std::size_t>(stepFrames)];
            for (int c = 1; c < kCepstra; ++c) {
                const double value = cepstra[c];
                step.sum[c - 1] += value;
                step.squares[c - 1] += value * value;
            }
            ++step.count;
        }
        ++frame;
    };
    constexpr int kBatch = 256;
    std::vector<mfcc_t> storage(static_cast<std::size_t>(kBatch) * kCepstra);
    std::vector<mfcc_t*> rows(kBatch);
    for (int i = 0; i < kBatch; ++i) rows[i] = storage.data() + static_cast<std::ptrdiff_t>(i) * kCepstra;
    std::vector<int16> pcm;
    fe_start_utt(frontEnd.get());
    readAll(source, cancel, [&](std::span<const float> samples, std::int64_t) {
        pcm.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            pcm[i] = static_cast<int16>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        const int16* next = pcm.data();
        std::size_t left = pcm.size();
        while (left > 0) {
            int32 made = kBatch;
            if (fe_process_frames(frontEnd.get(), &next, &left, rows.data(), &made, nullptr) < 0)
                throw Error("The speaker finder's sound analysis failed.");
            for (int32 i = 0; i < made; ++i) take(rows[i]);
            if (made == 0 && left > 0) break;
        }
    });
    // The last frames lie in the front end's buffer; they overlap the end and are left out.
    int32 last = 0;
    fe_end_utt(frontEnd.get(), storage.data(), &last);
    return steps;
}

struct Group {
    Vector sum;  // of unit embeddings: the average cosine between two groups is sum·sum / (n·m)
    double count = 0;
    bool alive = true;
};

double similarity(const Group& a, const Group& b) {
    return dot(a.sum, b.sum) / (a.count * b.count);
}

// Average-linkage clustering of `groups` in place: merges the most similar pair while its average
// similarity is at least the threshold (or while there are more than `maximum`), down to `minimum`.
// Returns for each group the index of the group it ended in.
std::vector<std::size_t> agglomerate(std::vector<Group>& groups, double threshold, std::size_t minimum,
                                     std::size_t maximum, const std::atomic<bool>& cancel) {
    const std::size_t n = groups.size();
    std::vector<std::size_t> owner(n);
    std::iota(owner.begin(), owner.end(), 0);
    std::vector<std::size_t> best(n, n);
    std::vector<double> bestValue(n, -INFINITY);
    const auto rescan = [&](std::size_t i) {
        best[i] = n;
        bestValue[i] = -INFINITY;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i || !groups[k].alive) continue;
            const double value = similarity(groups[i], groups[k]);
            if (value > bestValue[i]) {
                bestValue[i] = value;
                best[i] = k;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) rescan(i);
    std::size_t alive = n;
    while (alive > std::max<std::size_t>(minimum, 1)) {
        checkCancel(cancel);
        std::size_t i = n;
        for (std::size_t k = 0; k < n; ++k)
            if (groups[k].alive && best[k] < n && (i == n || bestValue[k] > bestValue[i])) i = k;
        if (i == n) break;
        if (bestValue[i] < threshold && alive <= maximum) break;
        const std::size_t j = best[i];
        for (std::size_t d = 0; d < groups[i].sum.size(); ++d) groups[i].sum[d] += groups[j].sum[d];
        groups[i].count += groups[j].count;
        groups[j].alive = false;
        for (std::size_t& o : owner)
            if (o == j) o = i;
        --alive;
        rescan(i);
        for (std::size_t k = 0; k < n; ++k) {
            if (!groups[k].alive || k == i) continue;
            if (best[k] == i || best[k] == j) {
                rescan(k);
                continue;
            }
            const double value = similarity(groups[k], groups[i]);
            if (value > bestValue[k]) {
                bestValue[k] = value;
                best[k] = i;
            }
        }
    }
    return owner;
}

// Clusters the embeddings into labels 0..k-1; blocks of kClusterBlock are clustered first and their
// groups clustered together, so the work does not grow with the square of a long meeting.
std::vector<int> cluster(const std::vector<Vector>& embeddings, const Diarizer::Config& config,
                         const std::atomic<bool>& cancel) {
    const auto minimum = static_cast<std::size_t>(std::max(config.minimumSpeakers, 1));
    const auto maximum = static_cast<std::size_t>(std::max(config.maximumSpeakers, config.minimumSpeakers));
    std::vector<Group> groups;
    std::vector<std::size_t> ofWindow(embeddings.size());
    for (std::size_t w = 0; w < embeddings.size(); ++w) {
        groups.push_back({embeddings[w], 1.0, true});
        ofWindow[w] = w;
    }
    for (;;) {
        const bool last = groups.size() <= kClusterBlock;
        std::vector<Group> next;
        std::vector<std::size_t> moved(groups.size());
        for (std::size_t begin = 0; begin < groups.size(); begin += kClusterBlock) {
            const std::size_t end = std::min(groups.size(), begin + kClusterBlock);
            std::vector<Group> block(groups.begin() + static_cast<std::ptrdiff_t>(begin),
                                     groups.begin() + static_cast<std::ptrdiff_t>(end));
            const std::vector<std::size_t> owner =
                last ? agglomerate(block, config.clusterThreshold, minimum, maximum, cancel)
                     : agglomerate(block, config.clusterThreshold, 1, block.size(), cancel);
            std::vector<std::size_t> index(block.size(), 0);
            for (std::size_t k = 0; k < block.size(); ++k) {
                if (!block[k].alive) continue;
                index[k] = next.size();
                next.push_back(block[k]);
            }
            for (std::size_t k = 0; k < block.size(); ++k) moved[begin + k] = index[owner[k]];
        }
        for (std::size_t& group : ofWindow) group = moved[group];
        const bool shrank = next.size() < groups.size();
        groups = std::move(next);
        if (last) break;
        // Blocks that merged nothing more are clustered whole.
        if (!shrank) {
            const std::vector<std::size_t> owner =
                agglomerate(groups, config.clusterThreshold, minimum, maximum, cancel);
            for (std::size_t& group : ofWindow) group = owner[group];
            break;
        }
    }
    std::vector<int> labels(ofWindow.size());
    std::vector<int> renumbered(groups.size(), -1);
    int count = 0;
    for (std::size_t w = 0; w < ofWindow.size(); ++w) {
        int& label = renumbered[ofWindow[w]];
        if (label < 0) label = count++;
        labels[w] = label;
    }
    return labels;
}

std::vector<Vector> centroids(const std::vector<Vector>& embeddings, const std::vector<int>& labels,
                              int count) {
    std::vector<Vector> means(static_cast<std::size_t>(count), Vector(kDimensions, 0.0));
    std::vector<int> sizes(static_cast<std::size_t>(count), 0);
    for (std::size_t w = 0; w < embeddings.size(); ++w) {
        auto& mean = means[static_cast<std::size_t>(labels[w])];
        for (int d = 0; d < kDimensions; ++d) mean[d] += embeddings[w][d];
        ++sizes[static_cast<std::size_t>(labels[w])];
    }
    for (int k = 0; k < count; ++k)
        if (sizes[k] > 0)
            for (double& value : means[k]) value /= sizes[k];
    return means;
}

double cosine(const Vector& a, const Vector& b) {
    const double lengths = std::sqrt(dot(a, a) * dot(b, b));
    return lengths > 0 ? dot(a, b) / lengths : -1.0;
}

// Labels holding under the share fold into their most similar other label; then every window goes
// to its nearest centroid, twice. Labels come out renumbered 0..k-1 in order of first use.
int refine(const std::vector<Vector>& embeddings, std::vector<int>& labels, int count, double foldShare) {
    const auto renumber = [&] {
        std::vector<int> map(static_cast<std::size_t>(count), -1);
        int next = 0;
        for (int& label : labels) {
            if (map[label] < 0) map[label] = next++;
            label = map[label];
        }
        count = next;
    };
    std::vector<int> sizes(static_cast<std::size_t>(count), 0);
    for (int label : labels) ++sizes[label];
    const double needed = foldShare * static_cast<double>(labels.size());
    std::vector<bool> major(static_cast<std::size_t>(count));
    bool anyMajor = false;
    for (int k = 0; k < count; ++k) anyMajor |= major[k] = sizes[k] >= needed;
    if (anyMajor) {
        const std::vector<Vector> means = centroids(embeddings, labels, count);
        std::vector<int> into(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            into[k] = k;
            if (major[k]) continue;
            double bestValue = -INFINITY;
            for (int m = 0; m < count; ++m) {
                if (!major[m]) continue;
                const double value = cosine(means[k], means[m]);
                if (value > bestValue) {
                    bestValue = value;
                    into[k] = m;
                }
            }
        }
        for (int& label : labels) label = into[label];
        renumber();
    }
    for (int pass = 0; pass < kReassignPasses; ++pass) {
        const std::vector<Vector> means = centroids(embeddings, labels, count);
        for (std::size_t w = 0; w < embeddings.size(); ++w) {
            double bestValue = -INFINITY;
            for (int k = 0; k < count; ++k) {
                const double value = cosine(embeddings[w], means[k]);
                if (value > bestValue) {
                    bestValue = value;
                    labels[w] = k;
                }
            }
        }
        renumber();
    }
    return count;
}

std::string labelName(int label) {
    return "S" + std::to_string(label);
}

}  // namespace

Diarizer::Diarizer() = default;
Diarizer::Diarizer(Config config) : config_(config) {}

void Diarizer::load(const std::filesystem::path& models) {
    std::ifstream in(models / kSettingsFile);
    if (!in) throw Error("The speaker model's settings could not be read.");
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object()) throw Error("The speaker model's settings are damaged.");
    const auto read = [&](const char* key, auto& value) {
        const auto found = settings.find(key);
        if (found != settings.end() && found->is_number())
            value = found->get<std::decay_t<decltype(value)>>();
    };
    read("sampleRate", config_.sampleRate);
    read("windowMilliseconds", config_.windowMilliseconds);
    read("stepMilliseconds", config_.stepMilliseconds);
    read("clusterThreshold", config_.clusterThreshold);
    read("minimumSpeakers", config_.minimumSpeakers);
    read("maximumSpeakers", config_.maximumSpeakers);
    read("lowHz", config_.lowHz);
    read("highHz", config_.highHz);
    read("filters", config_.filters);
    read("foldShare", config_.foldShare);
    if (config_.sampleRate != 16000 || config_.stepMilliseconds < 10 ||
        config_.windowMilliseconds < config_.stepMilliseconds || config_.filters < kCepstra ||
        config_.lowHz < 0 || config_.highHz <= config_.lowHz)
        throw Error("The speaker model's settings are damaged.");
}

Diarizer::Result Diarizer::process(SampleSource& source, const std::atomic<bool>& cancel) {
    const int stepFrames = std::max(1, config_.stepMilliseconds / 10);
    const int windowSteps =
        std::max(1, (config_.windowMilliseconds + config_.stepMilliseconds / 2) / config_.stepMilliseconds);
    // A window counts as voiced with a fifth of its frames voiced.
    const int neededFrames = std::max(10, windowSteps * stepFrames / 5);

    const std::vector<float> energies = frameEnergies(source, cancel);
    const float floor = energyFloor(energies);
    const std::vector<StepSums> steps = stepSums(source, config_, energies, floor, stepFrames, cancel);

    // Window embeddings: mean and standard deviation of the voiced frames' cepstra.
    std::vector<Vector> embeddings;
    std::vector<std::size_t> firstStep;
    for (std::size_t s = 0; s + static_cast<std::size_t>(windowSteps) <= steps.size(); ++s) {
        checkCancel(cancel);
        StepSums window;
        for (int k = 0; k < windowSteps; ++k) {
            const StepSums& step = steps[s + static_cast<std::size_t>(k)];
            for (int c = 0; c < kCepstra - 1; ++c) {
                window.sum[c] += step.sum[c];
                window.squares[c] += step.squares[c];
            }
            window.count += step.count;
        }
        if (window.count < neededFrames) continue;
        Vector embedding(kDimensions);
        for (int c = 0; c < kCepstra - 1; ++c) {
            const double mean = window.sum[c] / window.count;
            embedding[c] = mean;
            embedding[kCepstra - 1 + c] =
                std::sqrt(std::max(0.0, window.squares[c] / window.count - mean * mean));
        }
        embeddings.push_back(std::move(embedding));
        firstStep.push_back(s);
    }
    if (embeddings.empty()) throw NoSpeech();

    // z-scored over the meeting, then made unit length.
    Vector mean(kDimensions, 0.0), spread(kDimensions, 0.0);
    for (const Vector& e : embeddings)
        for (int d = 0; d < kDimensions; ++d) mean[d] += e[d];
    for (double& m : mean) m /= static_cast<double>(embeddings.size());
    for (const Vector& e : embeddings)
        for (int d = 0; d < kDimensions; ++d) spread[d] += (e[d] - mean[d]) * (e[d] - mean[d]);
    for (double& s : spread) s = std::sqrt(s / static_cast<double>(embeddings.size()));
    for (Vector& e : embeddings) {
        for (int d = 0; d < kDimensions; ++d) e[d] = spread[d] > 1e-9 ? (e[d] - mean[d]) / spread[d] : 0.0;
        normalise(e);
    }

    std::vector<int> labels = cluster(embeddings, config_, cancel);
    const int initial = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
    const int count = refine(embeddings, labels, initial, config_.foldShare);

    Result result;
    const std::vector<Vector> means = centroids(embeddings, labels, count);
    for (int k = 0; k < count; ++k)
        result.centroids[labelName(k)] = std::vector<float>(means[k].begin(), means[k].end());
    // Segments: runs of windows with one label. Neighbouring windows of a run share their overlap;
    // at a change of label the boundary lies in the middle of the overlap.
    const double step = config_.stepMilliseconds / 1000.0;
    const double window = windowSteps * step;
    const double margin = (window - step) / 2;
    for (std::size_t w = 0; w < labels.size();) {
        std::size_t end = w;
        while (end + 1 < labels.size() && labels[end + 1] == labels[w] &&
               firstStep[end + 1] == firstStep[end] + 1)
            ++end;
        const bool joinedBefore = w > 0 && firstStep[w - 1] + 1 == firstStep[w];
        const bool joinedAfter = end + 1 < labels.size() && firstStep[end] + 1 == firstStep[end + 1];
        const double start = static_cast<double>(firstStep[w]) * step + (joinedBefore ? margin : 0.0);
        const double stop =
            static_cast<double>(firstStep[end]) * step + window - (joinedAfter ? margin : 0.0);
        result.segments.push_back(
            {labelName(labels[w]), static_cast<float>(start), static_cast<float>(stop)});
        w = end + 1;
    }
    return result;
}

}  // namespace kessa
