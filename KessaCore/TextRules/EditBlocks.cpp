#include "KessaCore/TextRules/EditBlocks.h"

#include <algorithm>
#include <cstdint>

#include "KessaCore/TextRules/WordErrorRate.h"

namespace kessa::EditBlocks {

std::vector<Block> align(const std::vector<std::string>& aTexts, const std::vector<std::string>& bTexts) {
    const auto [a, b] = numberedAlike(aTexts, bTexts);
    const size_t rows = a.size() + 1, columns = b.size() + 1;
    // Common-subsequence lengths of the suffixes a[i…] and b[j…].
    std::vector<uint32_t> table(rows * columns, 0);
    auto cell = [&](size_t i, size_t j) -> uint32_t& { return table[i * columns + j]; };
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            cell(i, j) = a[i] == b[j] ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));

    std::vector<Block> blocks;
    Block pending;
    auto flush = [&] {
        if (!pending.removed.empty() || !pending.added.empty()) blocks.push_back(std::move(pending));
        pending = Block{};
    };
    size_t i = 0, j = 0;
    while (true) {
        bool aRemains = i < a.size(), bRemains = j < b.size();
        if (aRemains && bRemains && a[i] == b[j]) {
            flush();
            ++i;
            ++j;
        } else if (aRemains && !bRemains) {
            pending.removed.push_back(i++);
        } else if (bRemains && !aRemains) {
            pending.added.push_back(j++);
        } else if (aRemains && bRemains) {
            if (cell(i, j + 1) >= cell(i + 1, j))
                pending.added.push_back(j++);
            else
                pending.removed.push_back(i++);
        } else {
            flush();
            return blocks;
        }
    }
}

}  // namespace kessa::EditBlocks
