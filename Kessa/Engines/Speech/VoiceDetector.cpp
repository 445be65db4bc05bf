#include "Kessa/Engines/Speech/VoiceDetector.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Kessa/Engines/Speech/SampleConversion.h"
#include "Kessa/Engines/Speech/SettingsFile.h"
#include "KessaCore/Base/Error.h"

namespace kessa {

float VoiceActivity::highestProbability() const {
    float highest = 0;
    for (float p : chunkProbabilities) highest = std::max(highest, p);
    return highest;
}

VoiceDetector VoiceDetector::load(const std::filesystem::path& settingsFile) {
    const auto json = readSettingsObject(settingsFile, "The voice detector's settings could not be read.");
    Settings settings;
    if (const auto it = json.find("likelihood"); it != json.end() && it->is_number_integer())
        settings.likelihood = std::clamp(it->get<int>(), 0, 3);
    return VoiceDetector(settings);
}

namespace {

// Converted a frame at a time, so that long recordings need no second copy of their samples.
std::vector<bool> voicedFrames(const std::vector<float>& samples, int likelihood) {
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
    if (!processing) throw Error("The voice detector could not start.");
    auto* detection = processing->voice_detection();
    detection->Enable(true);
    detection->set_likelihood(static_cast<webrtc::VoiceDetection::Likelihood>(likelihood));
    detection->set_frame_size_ms(10);

    const size_t frames = samples.size() / VoiceDetector::kFrameSamples;
    std::vector<bool> voiced(frames, false);
    webrtc::AudioFrame frame;
    for (size_t f = 0; f < frames; ++f) {
        const std::vector<int16_t> pcm =
            toPcm16(samples.data() + f * VoiceDetector::kFrameSamples, VoiceDetector::kFrameSamples);
        frame.UpdateFrame(0, 0, pcm.data(), VoiceDetector::kFrameSamples, kSampleRateHz,
                          webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
        if (processing->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError)
            throw Error("The voice detector could not process the audio.");
        voiced[f] = detection->stream_has_voice();
    }
    return voiced;
}

std::vector<double> frameEnergiesDecibels(const std::vector<float>& samples, size_t frames) {
    std::vector<double> energies(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int i = 0; i < VoiceDetector::kFrameSamples; ++i) {
            const double s = samples[f * VoiceDetector::kFrameSamples + i];
            sum += s * s;
        }
        energies[f] = 10.0 * std::log10(sum / VoiceDetector::kFrameSamples + 1e-10);
    }
    return energies;
}

double percentile(std::vector<double> values, double share) {
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(share * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// How much the energy moves around the chunk: speech rises and falls by well over 6 dB within a
// second; hum, fans and hiss hardly move.
double dynamicsFactor(const std::vector<double>& energies, size_t firstFrame, size_t lastFrame) {
    const auto reach = static_cast<size_t>(VoiceDetector::kDynamicsWindowSeconds * 100);
    const size_t centre = (firstFrame + lastFrame) / 2;
    const size_t begin = centre > reach ? centre - reach : 0;
    const size_t end = std::min(energies.size(), centre + reach + 1);
    // Digital silence is no level to measure against: a recording that starts at zero would
    // otherwise make any sound after it look dynamic.
    std::vector<double> window;
    for (size_t f = begin; f < end; ++f)
        if (energies[f] > VoiceDetector::kSilenceFloorDecibels) window.push_back(energies[f]);
    if (window.size() < 2) return 0.0;
    const double spread = percentile(window, 0.9) - percentile(window, 0.1);
    return std::clamp((spread - VoiceDetector::kDynamicsFloorDecibels) / VoiceDetector::kDynamicsSpanDecibels,
                      0.0, 1.0);
}

std::vector<SampleRange> speechRegions(const std::vector<bool>& speechFrames, size_t sampleCount) {
    const auto frames = [](double seconds) { return static_cast<size_t>(std::lround(seconds * 100)); };
    std::vector<std::pair<size_t, size_t>> runs;  // frame ranges
    for (size_t f = 0; f < speechFrames.size(); ++f) {
        if (!speechFrames[f]) continue;
        if (!runs.empty() && f - runs.back().second <= frames(VoiceDetector::kMergeGapSeconds))
            runs.back().second = f + 1;
        else
            runs.push_back({f, f + 1});
    }
    std::vector<SampleRange> regions;
    const size_t padding = frames(VoiceDetector::kPaddingSeconds) * VoiceDetector::kFrameSamples;
    for (const auto& [first, last] : runs) {
        if (last - first < frames(VoiceDetector::kShortestRunSeconds)) continue;
        SampleRange region{first * VoiceDetector::kFrameSamples, last * VoiceDetector::kFrameSamples};
        region.begin = region.begin > padding ? region.begin - padding : 0;
        region.end = std::min(sampleCount, region.end + padding);
        if (!regions.empty() && region.begin <= regions.back().end)
            regions.back().end = region.end;
        else
            regions.push_back(region);
    }
    return regions;
}

}  // namespace

VoiceActivity VoiceDetector::analyse(const std::vector<float>& samples) const {
    VoiceActivity activity;
    const std::vector<bool> voiced = voicedFrames(samples, settings_.likelihood);
    const size_t frames = voiced.size();
    if (frames == 0) return activity;
    const std::vector<double> energies = frameEnergiesDecibels(samples, frames);

    std::vector<bool> speechFrames(frames, false);
    for (size_t first = 0; first < frames; first += kChunkFrames) {
        const size_t last = std::min(frames, first + kChunkFrames);
        const double factor = dynamicsFactor(energies, first, last - 1);
        size_t voicedCount = 0;
        for (size_t f = first; f < last; ++f) voicedCount += voiced[f] ? 1 : 0;
        activity.chunkProbabilities.push_back(static_cast<float>(static_cast<double>(voicedCount) /
                                                                 static_cast<double>(last - first) * factor));
        if (factor >= 0.5)
            for (size_t f = first; f < last; ++f) speechFrames[f] = voiced[f];
    }
    activity.regions = speechRegions(speechFrames, samples.size());
    return activity;
}

}  // namespace kessa
