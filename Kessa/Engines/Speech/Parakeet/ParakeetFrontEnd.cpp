#include "Kessa/Engines/Speech/Parakeet/ParakeetFrontEnd.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace kessa {

namespace {

// FFTW's planner is not safe to call from two threads at once; executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FftwDelete {
    void operator()(void* memory) const { fftwf_free(memory); }
};

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
double hertzToMel(double hertz) {
    constexpr double kLinearStep = 200.0 / 3, kBreakHertz = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    return hertz < kBreakHertz ? hertz / kLinearStep
                               : kBreakHertz / kLinearStep + std::log(hertz / kBreakHertz) / logStep;
}

double melToHertz(double mel) {
    constexpr double kLinearStep = 200.0 / 3, kBreakHertz = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    const double breakMel = kBreakHertz / kLinearStep;
    return mel < breakMel ? mel * kLinearStep : kBreakHertz * std::exp(logStep * (mel - breakMel));
}

}  // namespace

ParakeetFrontEnd::ParakeetFrontEnd(const ParakeetConfig& config) : config_(config) {
    const int n = config_.fftSize, win = config_.windowSamples, bins = n / 2 + 1, mels = config_.melBins;
    window_.assign(n, 0.0f);
    const int offset = (n - win) / 2;
    for (int k = 0; k < win; ++k)
        window_[offset + k] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / (win - 1)));

    filters_.assign(size_t(mels) * bins, 0.0f);
    const double top = hertzToMel(config_.sampleRate / 2.0);
    std::vector<double> points(mels + 2);
    for (int m = 0; m < mels + 2; ++m) points[m] = melToHertz(top * m / (mels + 1));
    for (int m = 0; m < mels; ++m) {
        const double lower = points[m], centre = points[m + 1], upper = points[m + 2];
        for (int b = 0; b < bins; ++b) {
            const double hertz = double(b) * config_.sampleRate / n;
            const double rising = (hertz - lower) / (centre - lower), falling = (upper - hertz) / (upper - centre);
            const double weight = std::max(0.0, std::min(rising, falling));
            filters_[size_t(m) * bins + b] = static_cast<float>(weight * 2.0 / (upper - lower));
        }
    }

    spans_.assign(mels, {0, 0});
    for (int m = 0; m < mels; ++m) {
        const float* row = filters_.data() + size_t(m) * bins;
        int first = 0, last = bins;
        while (first < bins && row[first] == 0.0f) ++first;
        while (last > first && row[last - 1] == 0.0f) --last;
        spans_[m] = {first, last};
    }

    std::unique_ptr<float, FftwDelete> in(static_cast<float*>(fftwf_malloc(sizeof(float) * n)));
    std::unique_ptr<fftwf_complex, FftwDelete> out(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
    std::lock_guard lock(plannerMutex());
    plan_ = fftwf_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
}

ParakeetFrontEnd::~ParakeetFrontEnd() {
    std::lock_guard lock(plannerMutex());
    if (plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

ParakeetMatrix ParakeetFrontEnd::features(const float* samples, size_t count) const {
    const int n = config_.fftSize, bins = n / 2 + 1, mels = config_.melBins, hop = config_.hopSamples;
    const int frames = static_cast<int>(count / size_t(hop));
    ParakeetMatrix result(frames, mels);
    if (frames == 0) return result;

    // Pre-emphasised, with half a transform of zeros on each side so that frame t is centred on t·hop.
    const size_t half = size_t(n / 2);
    std::vector<float> padded(count + 2 * half, 0.0f);
    padded[half] = samples[0];
    const auto emphasis = static_cast<float>(config_.preemphasis);
    for (size_t i = 1; i < count; ++i) padded[half + i] = samples[i] - emphasis * samples[i - 1];

    std::unique_ptr<float, FftwDelete> in(static_cast<float*>(fftwf_malloc(sizeof(float) * n)));
    std::unique_ptr<fftwf_complex, FftwDelete> out(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
    ParakeetMatrix power(frames, bins);
    const bool squared = config_.magnitudePower == 2.0;
    for (int t = 0; t < frames; ++t) {
        const float* frame = padded.data() + size_t(t) * hop;
        for (int k = 0; k < n; ++k) in.get()[k] = frame[k] * window_[k];
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in.get(), out.get());
        float* row = power.row(t);
        for (int b = 0; b < bins; ++b) {
            const float re = out.get()[b][0], im = out.get()[b][1];
            const float energy = re * re + im * im;
            row[b] = squared ? energy : std::pow(std::sqrt(energy), static_cast<float>(config_.magnitudePower));
        }
    }
    // The mel bank by its spans, in one order of addition: a matrix library's sum depends on its
    // threads and kernels, and the same audio would give other features in another process.
    for (int t = 0; t < frames; ++t) {
        const float* row = power.row(t);
        float* mel = result.row(t);
        for (int m = 0; m < mels; ++m) {
            const float* weight = filters_.data() + size_t(m) * bins;
            double sum = 0;
            for (int b = spans_[m].first; b < spans_[m].second; ++b) sum += double(row[b]) * weight[b];
            mel[m] = static_cast<float>(sum);
        }
    }
    const auto guard = static_cast<float>(config_.logGuard);
    for (float& v : result.values) v = std::log(v + guard);

    // Each bin to zero mean and unit (unbiased) deviation over the frames; one frame has no spread.
    for (int m = 0; m < mels; ++m) {
        double sum = 0;
        for (int t = 0; t < frames; ++t) sum += result.row(t)[m];
        const double mean = sum / frames;
        double squares = 0;
        for (int t = 0; t < frames; ++t) squares += (result.row(t)[m] - mean) * (result.row(t)[m] - mean);
        const double deviation = frames > 1 ? std::sqrt(squares / (frames - 1)) : 0.0;
        for (int t = 0; t < frames; ++t)
            result.row(t)[m] = static_cast<float>((result.row(t)[m] - mean) / (deviation + 1e-5));
    }
    return result;
}

}  // namespace kessa
