// A linear layer's weight, (outputs, inputs), and its product with a batch of rows. In eight bits the
// weight is kept as integers with one scale per output, packed once for oneDNN's integer kernels (each
// input row quantised on the fly with a scale of its own) or, on AVX2 and AVX-VNNI without AVX-512, for
// our own (Kessa/Engines/Kernels/Int8Products.h, scales per group of inputs); in bfloat16 the weight
// is halved and each input rounded; the float weight is not kept in either. In float the product goes through
// oneDNN's float kernels, or, where our own eight-bit kernels serve, through our own, whose rows do not
// depend on the rows that come with them. Safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"

namespace kessa {

// `bfloat16` runs as float where the processor lacks half-width arithmetic.
enum class ParakeetPrecision { int8, bfloat16, float32 };

// Whether our own eight-bit kernels serve on this processor (under KESSA_MAX_ISA) rather than oneDNN's.
bool parakeetOwnIntegers();

// Eight bits with one scale per input row serve inputs fresh from a layer norm; the heavy-tailed
// inputs after an activation (SiLU, GLU, ReLU) or attention lose too much, and take bfloat16 instead.
// Our own kernels' scale per group of inputs serves them too.
ParakeetPrecision unnormalisedInput(ParakeetPrecision precision);

// Steps folded into a product's own passes, so that its team does not meet again for them. `prepare`
// makes row r of the product's input into `out` (inputs floats) from the row given, `in` (a layer norm,
// say); `finish` changes the outputs [first, last) of the rows [firstRow, lastRow) of y (`stride` floats
// apart) once they are final, and sees each output once. Either may be empty. Both run on the product's
// threads, many at once.
using ParakeetFinish = std::function<void(float* y, size_t stride, int firstRow, int lastRow, int first, int last)>;
struct ParakeetFold {
    std::function<void(int r, const float* in, float* out)> prepare;
    ParakeetFinish finish;
};

class ParakeetLinear {
  public:
    ParakeetLinear() = default;
    ParakeetLinear(const std::vector<float>& weight, int outputs, int inputs, ParakeetPrecision precision);

    bool empty() const { return outputs_ == 0; }
    int outputs() const { return outputs_; }
    int inputs() const { return inputs_; }
    // What the weight occupies in memory.
    size_t bytes() const;
    // Whether oneDNN holds the packed weights (its own threads split each product).
    bool onOneDnnWeights() const;
    // Whether each row's result is the same whatever rows come with it: our own kernels. oneDNN's float
    // products sum in an order that follows the count of rows.
    bool rowsApart() const;

    // y (rows, outputs) = x (rows, inputs) · weightᵀ (+ bias, one per output, unless null); y is
    // overwritten.
    void apply(const float* x, int rows, float* y, const float* bias = nullptr) const;
    // The same with `fold`'s steps: on our own eight-bit kernels inside the product's passes, elsewhere
    // in one pass of their own before and after it.
    void apply(const float* x, int rows, float* y, const float* bias, const ParakeetFold& fold) const;
    // apply(x, rows, y, bias, {{}, finish}) for a float product, shared out by columns among
    // the threads of the region it is called in, every one of which calls it; the bits of apply(). Returns
    // once every thread is done with it, or at once without `wait`.
    void applyAcrossTeam(const float* x, int rows, float* y, const float* bias, const ParakeetFinish& finish,
                         bool wait = true) const;

    // The weight as kept, to be written out and made again: its type (float32 when not packed), the
    // packed or float bytes, and for oneDNN's eight bits the scale of each output (our own kernels keep
    // theirs among the packed bytes).
    struct Stored {
        ParakeetPrecision type = ParakeetPrecision::float32;
        const std::byte* weights = nullptr;
        size_t weightBytes = 0;
        const float* scales = nullptr;
        size_t scaleCount = 0;
    };
    Stored stored() const;
    // What a weight asked for in `precision` is kept as on this processor.
    static ParakeetPrecision storedType(ParakeetPrecision precision);
    // The same layer over bytes kept elsewhere (a mapped file) that `owner` keeps alive; no copy is made
    // of the weight. Empty when the bytes do not fit the shape and this build's layout for it.
    static ParakeetLinear fromStored(int outputs, int inputs, const Stored& stored,
                                     std::shared_ptr<const void> owner);
    // For a weight asked for in bfloat16 and kept in float (the processor lacks half-width arithmetic)
    // whose products take one row at a time, a recurrence's: keeps a bfloat16 copy beside the float, which
    // such products then read, widening it as they go. They are bound by memory, not by arithmetic, and
    // half the bytes, which stay in the last-level cache between rows, make them several times faster.
    // Does nothing to a packed weight.
    void keepRowHalves();
    // What the packed layouts depend on: the oneDNN release and the instructions it packs for.
    static std::string layoutKey();

    struct Packed;

  private:
    int outputs_ = 0, inputs_ = 0;
    std::vector<float> float_;
    // A float weight kept elsewhere, and what keeps it there.
    const float* borrowed_ = nullptr;
    std::shared_ptr<const void> owner_;
    std::shared_ptr<const Packed> packed_;
    std::shared_ptr<const std::vector<uint16_t>> rowHalves_;
};

// A float matrix in memory: its first element and the distance, in floats, from one matrix of a batch,
// one row and one column to the next.
struct ParakeetOperand {
    const float* data;
    int64_t batch, row, column;
};

// c[b] = a[b] · w[b] for every b < batch, a (m, k), w (k, n), c (m, n), in float through oneDNN. `finish`,
// unless empty, is called on the product's threads for each b and block of columns [first, last) of c[b]
// once they are final.
void parakeetProduct(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                     const ParakeetOperand& c,
                     const std::function<void(int b, int first, int last)>& finish = {});
// The same product, shared out among the threads of the region it is called in, every one of which
// calls it; the same bits. Returns once every thread is done with it, or at once without `wait`. Its
// tasks are the blocks of kParakeetColumnBlock columns of each c[b] in turn, shared out as a static
// `omp for`: a later static loop of as many iterations gives each thread the same ones.
constexpr int kParakeetColumnBlock = 128;
void parakeetProductAcrossTeam(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                               const ParakeetOperand& c,
                               const std::function<void(int b, int first, int last)>& finish = {},
                               bool wait = true);

// The primitives the products keep: one per product where oneDNN takes the lengths at run time, else
// one per shape, the least recently used of which are dropped past the bound. The count is of the
// per-shape ones.
constexpr size_t kParakeetProductShapes = 256;
size_t parakeetProductShapes();

}  // namespace kessa
