// A row-major matrix of floats, the value each stage of the transducer hands to the next.
#pragma once

#include <cstddef>
#include <vector>

namespace kessa {

struct ParakeetMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<float> values;

    ParakeetMatrix() = default;
    ParakeetMatrix(int rowCount, int columnCount)
        : rows(rowCount), columns(columnCount), values(size_t(rowCount) * size_t(columnCount), 0.0f) {}

    float* row(int r) { return values.data() + size_t(r) * size_t(columns); }
    const float* row(int r) const { return values.data() + size_t(r) * size_t(columns); }
};

}  // namespace kessa
