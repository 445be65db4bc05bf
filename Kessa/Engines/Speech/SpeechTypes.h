// What the speech layer returns for one stretch of audio: the words with their times and
// posteriors, and the vocabulary proposals of the keyword booster.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kessa {

// One recognised word; times in seconds from the start of the samples.
struct SpeechWord {
    std::string text;
    double start = 0;
    double end = 0;
    double confidence = 0;  // posterior probability, 0 to 1
    bool operator==(const SpeechWord&) const = default;
};

// Replace the transcript's words [words.first, words.second) (whitespace-separated, the upper bound
// excluded), which read `span`, by `term`.
struct SpeechProposal {
    std::string span;
    std::string term;
    std::pair<int, int> words;
    bool operator==(const SpeechProposal&) const = default;
};

struct SpeechTranscript {
    std::string text;
    double confidence = 0;
    std::vector<SpeechWord> timings;
    std::vector<SpeechProposal> proposals;
    bool operator==(const SpeechTranscript&) const = default;
};

// A stretch of the samples, in samples from the start.
struct SampleRange {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const SampleRange&) const = default;
};

constexpr int kSampleRateHz = 16000;

}  // namespace kessa
