// The keys and values a model computed for the positions of a prompt, per layer, in float16. Positions
// can be dropped from the end, so a prefix stays valid for the next prompt that shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kessa {

class KeyValueCache {
  public:
    KeyValueCache(int layers, int kvHeads, int headDim);

    // Positions held (the same in every layer).
    int size() const { return size_; }
    // Drops the last `count` positions (all of them when count ≥ size); returns how many were dropped.
    int trim(int count);

    // Makes room for `count` more positions and returns the first new one; the caller fills every layer.
    int append(int count);
    uint16_t* keys(int layer, int position) { return keys_[layer].data() + offset(position); }
    uint16_t* values(int layer, int position) { return values_[layer].data() + offset(position); }
    const uint16_t* keys(int layer, int position) const { return keys_[layer].data() + offset(position); }
    const uint16_t* values(int layer, int position) const { return values_[layer].data() + offset(position); }
    size_t bytes() const;

  private:
    size_t offset(int position) const { return size_t(position) * stride_; }

    int stride_;
    int size_ = 0;
    std::vector<std::vector<uint16_t>> keys_;
    std::vector<std::vector<uint16_t>> values_;
};

}  // namespace kessa
