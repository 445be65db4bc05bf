// The stretches of difference between two word lists, from a longest common subsequence.
#pragma once

#include <string>
#include <vector>

namespace kessa::EditBlocks {

struct Block {
    std::vector<size_t> removed;  // indices into the first list, increasing
    std::vector<size_t> added;    // indices into the second list, increasing

    bool operator==(const Block&) const = default;
};

// In list order; where removing and adding tie, the addition comes first.
std::vector<Block> align(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace kessa::EditBlocks
