#include "KessaCore/Audio/CueTones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kessa {

namespace {

constexpr std::array<CueTones::Note, 2> kStart{{{660, 0.06}, {880, 0.09}}};
constexpr std::array<CueTones::Note, 2> kStop{{{880, 0.06}, {587, 0.1}}};
constexpr std::array<CueTones::Note, 1> kNoVoice{{{392, 0.14}}};

}  // namespace

std::span<const CueTones::Note> CueTones::notes(Cue cue) {
    switch (cue) {
        case Cue::start:
            return kStart;
        case Cue::stop:
            return kStop;
        case Cue::noVoice:
            return kNoVoice;
    }
    return {};
}

std::vector<float> CueTones::render(std::span<const Note> notes) {
    std::vector<float> samples;
    for (const Note& note : notes) {
        const auto count = static_cast<long>(note.seconds * kSampleRate);
        for (long j = 0; j < count; ++j) {
            const double t = static_cast<double>(j) / kSampleRate;
            const double phase = 2 * std::numbers::pi * note.frequency * t;
            const double tone = std::sin(phase) + kOctaveStrength * std::sin(2 * phase);
            const double decay = std::exp(-kDecayRate * t / note.seconds);
            const double attack = std::min(t / kAttackSeconds, 1.0);
            samples.push_back(static_cast<float>(tone * decay * attack * kGain));
        }
    }
    return samples;
}

}  // namespace kessa
