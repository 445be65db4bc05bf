#include "KessaCore/Pipeline/PromptCache.h"

#include <algorithm>

namespace kessa::PromptCache {

int reusableTokens(const std::vector<int32_t>& cached, const std::vector<int32_t>& fresh) {
    if (fresh.empty()) return 0;
    const size_t limit = std::min(cached.size(), fresh.size());
    size_t common = 0;
    while (common < limit && cached[common] == fresh[common]) ++common;
    return int(std::min(common, fresh.size() - 1));
}

}  // namespace kessa::PromptCache
