// The program's one edit distance (Levenshtein, unit costs, no transposition) and the word error
// rate of a hypothesis against a reference, over lower-cased words without edge punctuation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kessa {

// Callers normalise the elements first; only two rows of |b| + 1 integers are held.
template <typename T>
int64_t editDistance(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty()) return static_cast<int64_t>(b.size());
    if (b.empty()) return static_cast<int64_t>(a.size());
    const size_t n = b.size();
    std::vector<int64_t> previous(n + 1), current(n + 1);
    for (size_t j = 0; j <= n; ++j) previous[j] = static_cast<int64_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int64_t>(i);
        for (size_t j = 0; j < n; ++j) {
            int64_t cost = a[i - 1] == b[j] ? 0 : 1;
            current[j + 1] = std::min({current[j] + 1, previous[j + 1] + 1, previous[j] + cost});
        }
        std::swap(previous, current);
    }
    return previous[n];
}

// The two lists with every distinct text replaced by a number, equal texts by equal numbers, so
// that the quadratic comparisons compare integers.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> numberedAlike(const std::vector<std::string>& a,
                                                                      const std::vector<std::string>& b);

namespace WordErrorRate {

// The keys of the word chunks, in order; fillers left out when asked.
std::vector<std::string> words(std::string_view text, bool droppingFillers);
// Edit distance over the reference's word count; 0 or 1 for an empty reference. Not capped at 1.
double rate(std::string_view reference, std::string_view hypothesis, bool droppingFillers);

}  // namespace WordErrorRate

}  // namespace kessa
