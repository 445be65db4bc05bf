// The keys and values a model computed for the positions of a prompt, per layer, in float16. Positions
// can be dropped from the end, so a prefix stays valid for the next prompt that shares it. Each
// key-value head keeps its positions together, one row of headDim values after the other, so attention
// reads a head's rows as one stream.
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
    // The row of a head at a position; the head's next position follows headDim values on.
    uint16_t* keys(int layer, int head, int position) {
        return keys_[index(layer, head)].data() + offset(position);
    }
    uint16_t* values(int layer, int head, int position) {
        return values_[index(layer, head)].data() + offset(position);
    }
    size_t bytes() const;

  private:
    size_t index(int layer, int head) const { return size_t(layer) * kvHeads_ + head; }
    size_t offset(int position) const { return size_t(position) * headDim_; }

    int kvHeads_;
    int headDim_;
    int size_ = 0;
    std::vector<std::vector<uint16_t>> keys_;
    std::vector<std::vector<uint16_t>> values_;
};

}  // namespace kessa
