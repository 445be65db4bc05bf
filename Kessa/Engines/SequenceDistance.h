// Levenshtein distance between two sequences (phones, words): insertions, deletions and
// substitutions each cost one.
#pragma once

#include <algorithm>
#include <vector>

namespace kessa {

template <typename T>
size_t sequenceDistance(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace kessa
