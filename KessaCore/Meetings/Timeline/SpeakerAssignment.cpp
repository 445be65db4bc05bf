#include "KessaCore/Meetings/Timeline/SpeakerAssignment.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kessa::Speakers {

namespace {

std::optional<std::string> nearest(const std::string& label, const std::vector<std::string>& mains,
                                   const Centroids& centroids) {
    auto own = centroids.find(label);
    if (own == centroids.end()) return std::nullopt;
    std::optional<std::string> best;
    float bestSimilarity = 0;
    for (const std::string& main : mains) {
        auto vector = centroids.find(main);
        if (vector == centroids.end()) continue;
        float similarity = cosine(own->second, vector->second);
        if (!best || similarity > bestSimilarity) {
            best = main;
            bestSimilarity = similarity;
        }
    }
    return best;
}

}  // namespace

float cosine(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return -1;
    float dot = 0, squaresA = 0, squaresB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    if (!(squaresA > 0) || !(squaresB > 0)) return -1;
    return dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
}

Assignment assign(const std::vector<OthersLine>& lines, const std::vector<SpeakerTurn>& turns,
                  const Centroids& centroids, double minimumShare) {
    // Labels in order of first appearance, so that ties break the same way on every run.
    std::vector<std::string> labels;
    std::map<std::string, std::int64_t> talk;
    for (const SpeakerTurn& turn : turns) {
        auto [entry, added] = talk.try_emplace(turn.label, 0);
        if (added) labels.push_back(turn.label);
        entry->second += std::max<std::int64_t>(0, turn.endMs - turn.startMs);
    }
    std::int64_t total = 0;
    for (const auto& [label, ms] : talk) total += ms;
    if (total < 1) return {};

    std::vector<std::string> mains;
    for (const std::string& label : labels)
        if (static_cast<double>(talk[label]) >= minimumShare * static_cast<double>(total))
            mains.push_back(label);

    std::map<std::string, std::string> voiceOf;
    for (const std::string& label : labels) {
        if (std::find(mains.begin(), mains.end(), label) != mains.end()) {
            voiceOf[label] = label;
        } else if (auto voice = nearest(label, mains, centroids)) {
            voiceOf[label] = *voice;
        }
    }

    struct MappedTurn {
        const std::string* voice;
        std::int64_t startMs, endMs;
    };
    std::vector<MappedTurn> mapped;
    std::map<std::string, std::int64_t> firstStart;
    for (const SpeakerTurn& turn : turns) {
        auto voice = voiceOf.find(turn.label);
        if (voice == voiceOf.end()) continue;
        mapped.push_back({&voice->second, turn.startMs, turn.endMs});
        auto [entry, added] = firstStart.try_emplace(voice->second, turn.startMs);
        if (!added) entry->second = std::min(entry->second, turn.startMs);
    }

    struct Pair {
        const OthersLine* line;
        std::string voice;
    };
    std::vector<Pair> pairs;
    for (const OthersLine& line : lines) {
        std::vector<std::pair<std::string, std::int64_t>> overlaps;  // in order of first overlap
        for (const MappedTurn& turn : mapped) {
            if (!(line.startMs < turn.endMs && turn.startMs < line.endMs)) continue;
            std::int64_t overlap = std::min(line.endMs, turn.endMs) - std::max(line.startMs, turn.startMs);
            auto found = std::find_if(overlaps.begin(), overlaps.end(),
                                      [&](const auto& entry) { return entry.first == *turn.voice; });
            if (found == overlaps.end()) {
                overlaps.emplace_back(*turn.voice, overlap);
            } else {
                found->second += overlap;
            }
        }
        if (overlaps.empty()) continue;
        const auto* best = &overlaps.front();
        for (const auto& candidate : overlaps) {
            bool longer = candidate.second > best->second;
            bool earlierVoice =
                candidate.second == best->second && firstStart[candidate.first] < firstStart[best->first];
            if (longer || earlierVoice) best = &candidate;
        }
        pairs.push_back({&line, best->first});
    }

    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.line->startMs < b.line->startMs; });
    Assignment assignment;
    std::map<std::string, std::int64_t> numbers;
    for (const Pair& pair : pairs) {
        auto [entry, added] = numbers.try_emplace(pair.voice, assignment.count);
        if (added) ++assignment.count;
        assignment.lines[pair.line->id] = entry->second;
    }
    return assignment;
}

}  // namespace kessa::Speakers
