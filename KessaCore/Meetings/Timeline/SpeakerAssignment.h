// Turns the diarizer's turns of the "others" channel into speaker numbers for its transcript
// lines: voices that talk too little fold into the most similar main voice, each line takes the
// voice that overlaps it most, and voices are numbered in the order the transcript first hears them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KessaCore/Meetings/Store/SpeakerNumbers.h"

namespace kessa {

struct SpeakerTurn {
    std::string label;  // the diarizer's opaque name for one voice
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool operator==(const SpeakerTurn&) const = default;
};

struct OthersLine {
    std::int64_t id = 0;  // the speech row; unique within one call
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

namespace Speakers {

using Centroids = std::map<std::string, std::vector<float>>;

// `minimumShare` is the fraction of all turn time a label needs to be a voice of its own.
Assignment assign(const std::vector<OthersLine>& lines, const std::vector<SpeakerTurn>& turns,
                  const Centroids& centroids, double minimumShare);

// Cosine similarity; -1 for vectors of different lengths, empty ones and zero ones.
float cosine(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace Speakers

}  // namespace kessa
