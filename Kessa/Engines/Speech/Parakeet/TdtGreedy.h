// Greedy token-and-duration decoding over encoder frames, apart from the networks that score them, so
// that its rules can be checked with scripted scores: at each step the best token and, on their own, the
// best duration; a token is emitted and advances the prediction network, a blank changes nothing; the
// frame moves on by the duration, and by one after `maxSymbols` steps in a row that did not move it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace kessa {

struct ParakeetToken {
    int id = 0;
    int frame = 0;      // the encoder frame it was emitted at
    int duration = 0;   // in encoder frames
    double confidence = 0;  // 1 − the token distribution's entropy over its largest, 0 to 1
    bool operator==(const ParakeetToken&) const = default;
};

// Scores: `logits(frame)` returns vocabulary + 1 token scores (the last one the blank's) followed by one
// score per duration, for the prediction network's current state; `emit(token)` feeds it a token.
template <class Scores>
std::vector<ParakeetToken> tdtGreedy(int frames, int vocabulary, const std::vector<int>& durations, int maxSymbols,
                                     Scores& scores) {
    std::vector<ParakeetToken> tokens;
    const int blank = vocabulary, choices = vocabulary + 1;
    int frame = 0, stalled = 0;
    while (frame < frames) {
        const float* logits = scores.logits(frame);
        int best = 0;
        for (int k = 1; k < choices; ++k)
            if (logits[k] > logits[best]) best = k;
        int longest = 0;
        for (int d = 1; d < int(durations.size()); ++d)
            if (logits[choices + d] > logits[choices + longest]) longest = d;
        const int duration = durations[longest];
        if (best != blank) {
            // Each exponential once: over a vocabulary of thousands they cost more than the joint's product.
            thread_local std::vector<double> shares;
            shares.resize(size_t(choices));
            double sum = 0, entropy = 0;
            for (int k = 0; k < choices; ++k) sum += (shares[size_t(k)] = std::exp(double(logits[k]) - logits[best]));
            for (int k = 0; k < choices; ++k) {
                const double p = shares[size_t(k)] / sum;
                entropy -= p * std::log(p + 1e-10);
            }
            const double confidence = choices > 1 ? 1.0 - entropy / std::log(double(choices)) : 1.0;
            tokens.push_back({best, frame, duration, std::clamp(confidence, 0.0, 1.0)});
            scores.emit(best);
        }
        frame += duration;
        if (duration != 0) {
            stalled = 0;
        } else if (++stalled >= maxSymbols) {
            ++frame;
            stalled = 0;
        }
    }
    return tokens;
}

}  // namespace kessa
