// A linear layer's weight, (outputs, inputs), and its product with a batch of rows. In eight bits the
// weight is kept as integers with one scale per output, packed once for oneDNN's integer kernels, and
// each input row is quantised on the fly with a scale of its own; the float weight is not kept. In
// float the product goes through OpenBLAS. Safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace kessa {

enum class ParakeetPrecision { int8, float32 };

class ParakeetLinear {
  public:
    ParakeetLinear() = default;
    ParakeetLinear(const std::vector<float>& weight, int outputs, int inputs, ParakeetPrecision precision);

    bool empty() const { return outputs_ == 0; }
    int outputs() const { return outputs_; }
    int inputs() const { return inputs_; }
    // What the weight occupies in memory.
    size_t bytes() const;

    // y (rows, outputs) = x (rows, inputs) · weightᵀ; y is overwritten.
    void apply(const float* x, int rows, float* y) const;

  private:
    struct Packed;
    int outputs_ = 0, inputs_ = 0;
    std::vector<float> float_;
    std::shared_ptr<const Packed> packed_;
};

// The threads each product uses: the usable processors as the language model counts them, or fewer.
int parakeetThreads();
// Sets them for products started from now on (the benchmark compares counts).
void setParakeetThreads(int threads);
// Sizes the matrix libraries' pools for the calling thread. OpenBLAS's count is the process's and its
// float sums depend on it, so it is set before the first product of a model.
void useParakeetThreads();

}  // namespace kessa
