#include "Kessa/Engines/LanguageModel/KeyValueCache.h"

#include <algorithm>

namespace kessa {

KeyValueCache::KeyValueCache(int layers, int kvHeads, int headDim)
    : kvHeads_(kvHeads),
      headDim_(headDim),
      keys_(size_t(layers) * kvHeads),
      values_(size_t(layers) * kvHeads) {}

int KeyValueCache::trim(int count) {
    const int dropped = std::clamp(count, 0, size_);
    size_ -= dropped;
    for (auto& head : keys_) head.resize(size_t(size_) * headDim_);
    for (auto& head : values_) head.resize(size_t(size_) * headDim_);
    return dropped;
}

int KeyValueCache::append(int count) {
    const int first = size_;
    size_ += count;
    for (auto& head : keys_) head.resize(size_t(size_) * headDim_);
    for (auto& head : values_) head.resize(size_t(size_) * headDim_);
    return first;
}

size_t KeyValueCache::bytes() const {
    size_t total = 0;
    for (const auto& layer : keys_) total += layer.capacity() * sizeof(uint16_t);
    for (const auto& layer : values_) total += layer.capacity() * sizeof(uint16_t);
    return total;
}

}  // namespace kessa
