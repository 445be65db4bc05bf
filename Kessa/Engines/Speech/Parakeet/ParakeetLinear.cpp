#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <tuple>
#include <unordered_map>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/LanguageModel/ThreadPool.h"

namespace kessa {

namespace {

using Tag = dnnl::memory::format_tag;
using Type = dnnl::memory::data_type;

const dnnl::engine& cpu() {
    static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

std::atomic<int> threadSetting{0};

// Rows are converted on the products' threads when there are enough of them to repay the wake-up.
constexpr int64_t kParallelWork = 1 << 14;

}  // namespace

// oneDNN's pool sized once per calling thread and again when the setting changes.
void useParakeetThreads() {
    thread_local int applied = 0;
    const int wanted = parakeetThreads();
    if (applied == wanted) return;
    omp_set_num_threads(wanted);
    // OpenBLAS serves only the small, serial products of the front end and the decoder: its own
    // workers would spin beside oneDNN's.
    openblas_set_num_threads(1);
    applied = wanted;
}

namespace {

// A product's primitive, shared by every call that has its shape; each call brings its own scratch
// memory, so that calls from several threads never share any.
struct Product {
    dnnl::matmul primitive;
    size_t scratchBytes = 0;
};
using SharedProduct = std::shared_ptr<const Product>;

dnnl::memory::desc weightLayout(int outputs, int inputs, Type type) {
    // The layout the kernels read fastest, which does not depend on the number of rows.
    const dnnl::memory::desc any({inputs, outputs}, type, Tag::any);
    const dnnl::matmul::desc probe(dnnl::memory::desc({64, inputs}, type, Tag::ab), any,
                                   dnnl::memory::desc({64, outputs}, Type::f32, Tag::ab));
    return dnnl::matmul::primitive_desc(probe, cpu()).weights_desc();
}

SharedProduct makeProduct(const dnnl::matmul::desc& description) {
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    const dnnl::matmul::primitive_desc made(description, attributes, cpu());
    return std::make_shared<const Product>(Product{dnnl::matmul(made), made.scratchpad_desc().get_size()});
}

std::string kernelName(const dnnl::matmul::desc& description) {
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return dnnl::matmul::primitive_desc(description, attributes, cpu()).impl_info_str();
}

// Primitives made on first use and kept. Where oneDNN's kernel for a product takes the utterance's
// lengths at run time (DNNL_RUNTIME_DIM_VAL) with no change of kernel, one primitive serves every
// length; otherwise each shape has its own, and the least recently used are dropped past a bound.
// Callers hold what they use by shared ownership, so that dropping one never frees it under a call.
class ProductCache {
  public:
    // `key` names the product without its lengths, `lengths` the lengths of this call; `describe(true)`
    // leaves the lengths to run time, `describe(false)` gives this call's.
    template <class Describe>
    SharedProduct get(std::vector<int64_t> key, const std::vector<int64_t>& lengths, Describe describe) {
        std::lock_guard lock(mutex_);
        auto general = general_.find(key);
        if (general == general_.end()) general = general_.emplace(key, generalProduct(describe)).first;
        if (general->second) return general->second;
        key.insert(key.end(), lengths.begin(), lengths.end());
        if (auto found = index_.find(key); found != index_.end()) {
            recent_.splice(recent_.begin(), recent_, found->second);
            return found->second->second;
        }
        recent_.emplace_front(key, makeProduct(describe(false)));
        index_.emplace(std::move(key), recent_.begin());
        while (recent_.size() > kParakeetProductShapes) {
            index_.erase(recent_.back().first);
            recent_.pop_back();
        }
        return recent_.front().second;
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        size_t count = recent_.size();
        for (const auto& [key, product] : general_) count += product ? 1 : 0;
        return count;
    }

  private:
    // The length-free primitive, or none where oneDNN has no such kernel or would pick a different one
    // (its reference code, or a generic kernel in place of one made for the shape).
    template <class Describe>
    static SharedProduct generalProduct(Describe describe) {
        try {
            const std::string general = kernelName(describe(true));
            if (general.rfind("ref", 0) == 0 || general != kernelName(describe(false))) return nullptr;
            return makeProduct(describe(true));
        } catch (const dnnl::error&) {
            return nullptr;
        }
    }

    std::mutex mutex_;
    std::map<std::vector<int64_t>, SharedProduct> general_;
    std::list<std::pair<std::vector<int64_t>, SharedProduct>> recent_;
    std::map<std::vector<int64_t>, std::list<std::pair<std::vector<int64_t>, SharedProduct>>::iterator> index_;
};

ProductCache& products() {
    static ProductCache cache;
    return cache;
}

constexpr dnnl::memory::dim kRuntime = DNNL_RUNTIME_DIM_VAL;

void execute(const SharedProduct& held, std::unordered_map<int, dnnl::memory> arguments) {
    const Product& p = *held;
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < p.scratchBytes) scratch.resize(p.scratchBytes);
    if (p.scratchBytes > 0)
        arguments.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory({{dnnl::memory::dim(p.scratchBytes)}, Type::u8, Tag::a},
                                                            cpu(), scratch.data()));
    dnnl::stream stream(cpu());
    p.primitive.execute(stream, arguments);
    stream.wait();
}

// Symmetric integers for one row: its largest magnitude becomes `top`. Returns the row's scale.
float quantiseRow(const float* in, int count, int8_t* out, float top = 127.0f) {
    float largest = 0;
    for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(in[i]));
    const float scale = largest > 0 ? largest / top : 1.0f;
    const float inverse = 1.0f / scale;
    for (int i = 0; i < count; ++i) {
        const float v = in[i] * inverse;
        out[i] = static_cast<int8_t>(static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f)));
    }
    return scale;
}

// Whether oneDNN has a kernel of its own for products with `type` inputs on this processor, under any
// ONEDNN_MAX_CPU_ISA cap: found by making one, since the cap's ISA values are bit masks that do not
// order as the processors do. Its reference code works everywhere but is far slower than float.
bool hasKernel(Type type) {
    try {
        return kernelName(dnnl::matmul::desc(dnnl::memory::desc({64, 256}, type, Tag::ab),
                                             dnnl::memory::desc({256, 256}, type, Tag::any),
                                             dnnl::memory::desc({64, 256}, Type::f32, Tag::ab)))
                   .rfind("ref", 0) != 0;
    } catch (const dnnl::error&) {
        return false;
    }
}

// Half-width floats run fast only where the processor has them (AVX-512 with BF16, whose ISA mask holds
// all of avx512_core_bf16's bits); elsewhere oneDNN's bfloat16 code emulates them, slower than float.
bool halfWidthIsFast() {
    static const bool fast = [] {
        const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
        const auto wanted = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_bf16);
        return (isa & wanted) == wanted && hasKernel(Type::bf16);
    }();
    return fast;
}

// Without VNNI, oneDNN's eight-bit kernels add pairs of byte products in 16 bits (vpmaddubsw), after
// moving the signed inputs to 0…255: pairs past 32,767 saturate, and the sums go wrong. Weights of
// seven bits (±63) keep every pair below it.
float weightTop() {
    static const float top = [] {
        const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
        auto has = [&](dnnl::cpu_isa wanted) { return (isa & unsigned(wanted)) == unsigned(wanted); };
        return has(dnnl::cpu_isa::avx512_core_vnni) || has(dnnl::cpu_isa::avx2_vnni) ? 127.0f : 63.0f;
    }();
    return top;
}

// Eight-bit products have a kernel of oneDNN's own on every x86 processor it serves; float stands in
// should one be missing.
bool integersAreAvailable() {
    static const bool available = hasKernel(Type::s8);
    return available;
}

}  // namespace

struct ParakeetLinear::Packed {
    dnnl::memory weights;
    Type type;
    std::vector<float> scales;  // per output, for integers
};

namespace {

std::shared_ptr<ParakeetLinear::Packed> packHalfWidth(const std::vector<float>& weight, int outputs, int inputs) {
    auto packed = std::make_shared<ParakeetLinear::Packed>();
    packed->type = Type::bf16;
    std::vector<uint16_t> halves(weight.size());
    for (size_t i = 0; i < weight.size(); ++i) halves[i] = floatToBfloat16(weight[i]);
    const dnnl::memory::desc plain({inputs, outputs}, Type::bf16, Tag::ba);
    dnnl::memory source(plain, cpu(), halves.data());
    packed->weights = dnnl::memory(weightLayout(outputs, inputs, Type::bf16), cpu());
    dnnl::stream stream(cpu());
    dnnl::reorder(source, packed->weights).execute(stream, source, packed->weights);
    stream.wait();
    return packed;
}

}  // namespace

ParakeetLinear::ParakeetLinear(const std::vector<float>& weight, int outputs, int inputs, ParakeetPrecision precision)
    : outputs_(outputs), inputs_(inputs) {
    if (precision == ParakeetPrecision::bfloat16 && halfWidthIsFast()) {
        packed_ = packHalfWidth(weight, outputs, inputs);
        return;
    }
    if (precision != ParakeetPrecision::int8 || !integersAreAvailable()) {
        float_ = weight;
        return;
    }
    auto packed = std::make_shared<Packed>();
    packed->type = Type::s8;
    // One scale per output row of the weight.
    std::vector<int8_t> integers(weight.size());
    packed->scales.resize(outputs);
    for (int o = 0; o < outputs; ++o)
        packed->scales[o] =
            quantiseRow(weight.data() + size_t(o) * inputs, inputs, integers.data() + size_t(o) * inputs, weightTop());
    // Stored (outputs, inputs) row-major, which is the (inputs, outputs) matrix in column order.
    const dnnl::memory::desc plain({inputs, outputs}, Type::s8, Tag::ba);
    dnnl::memory source(plain, cpu(), integers.data());
    packed->weights = dnnl::memory(weightLayout(outputs, inputs, Type::s8), cpu());
    dnnl::stream stream(cpu());
    dnnl::reorder(source, packed->weights).execute(stream, source, packed->weights);
    stream.wait();
    packed_ = std::move(packed);
}

size_t ParakeetLinear::bytes() const {
    if (packed_) return packed_->weights.get_desc().get_size() + packed_->scales.size() * sizeof(float);
    return float_.size() * sizeof(float);
}

void ParakeetLinear::apply(const float* x, int rows, float* y) const {
    if (rows == 0 || outputs_ == 0) return;
    useParakeetThreads();
    if (!packed_) {
        const int64_t in = inputs_, out = outputs_;
        const int64_t m = rows;
        parakeetProduct(1, rows, inputs_, outputs_, {x, m * in, in, 1}, {float_.data(), in * out, 1, in},
                        {y, m * out, out, 1});
        return;
    }
    // The packed weight times rows already rounded or quantised to its type.
    auto multiply = [&](const void* rounded) {
        const dnnl::memory::desc source({rows, inputs_}, packed_->type, Tag::ab);
        const dnnl::memory::desc destination({rows, outputs_}, Type::f32, Tag::ab);
        const auto weights = packed_->weights.get_desc();
        const auto p = products().get({static_cast<int64_t>(packed_->type), inputs_, outputs_},
                                      {rows}, [&](bool runtime) {
            if (!runtime) return dnnl::matmul::desc(source, weights, destination);
            return dnnl::matmul::desc(dnnl::memory::desc({kRuntime, inputs_}, packed_->type, Tag::ab), weights,
                                      dnnl::memory::desc({kRuntime, outputs_}, Type::f32, Tag::ab));
        });
        execute(p, {{DNNL_ARG_SRC, dnnl::memory(source, cpu(), const_cast<void*>(rounded))},
                    {DNNL_ARG_WEIGHTS, packed_->weights},
                    {DNNL_ARG_DST, dnnl::memory(destination, cpu(), y)}});
    };
    if (packed_->type == Type::bf16) {
        thread_local std::vector<uint16_t> halves;
        const int64_t count = int64_t(rows) * inputs_;
        halves.resize(count);
        // Thread-local buffers are the calling thread's; the pool's threads reach them by pointer.
        uint16_t* rounded = halves.data();
#pragma omp parallel for if (count > kParallelWork)
        for (int64_t i = 0; i < count; ++i) rounded[i] = floatToBfloat16(x[i]);
        multiply(rounded);
        return;
    }
    thread_local std::vector<int8_t> quantised;
    thread_local std::vector<float> rowScales;
    quantised.resize(size_t(rows) * inputs_);
    rowScales.resize(rows);
    // Thread-local buffers are the calling thread's; the pool's threads reach them by pointer.
    int8_t* integers = quantised.data();
    float* perRow = rowScales.data();
#pragma omp parallel for if (int64_t(rows) * inputs_ > kParallelWork)
    for (int r = 0; r < rows; ++r)
        perRow[r] = quantiseRow(x + size_t(r) * inputs_, inputs_, integers + size_t(r) * inputs_);
    multiply(integers);
    // The integer sums back to the products' scale: one factor per row times one per output.
    const float* scales = packed_->scales.data();
#pragma omp parallel for if (int64_t(rows) * outputs_ > kParallelWork)
    for (int r = 0; r < rows; ++r) {
        float* out = y + size_t(r) * outputs_;
        const float rowScale = perRow[r];
        for (int o = 0; o < outputs_; ++o) out[o] *= rowScale * scales[o];
    }
}

void parakeetProduct(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                     const ParakeetOperand& c) {
    if (batch == 0 || m == 0 || n == 0) return;
    useParakeetThreads();
    auto layout = [&](const ParakeetOperand& o, int rows, int columns) {
        return dnnl::memory::desc({batch, rows, columns}, Type::f32, dnnl::memory::dims{o.batch, o.row, o.column});
    };
    const auto aLayout = layout(a, m, k), wLayout = layout(w, k, n), cLayout = layout(c, m, n);
    // Run time takes every size and stride; which strides are one (the operands' orders) names the
    // product, and the sizes and strides name the shape.
    auto general = [&](const ParakeetOperand& o) {
        auto dim = [](int64_t v) { return v == 1 ? dnnl::memory::dim(1) : kRuntime; };
        return dnnl::memory::desc({batch, kRuntime, kRuntime}, Type::f32,
                                  dnnl::memory::dims{dim(o.batch), dim(o.row), dim(o.column)});
    };
    auto unit = [](const ParakeetOperand& o) { return int64_t(o.batch == 1) | int64_t(o.row == 1) << 1 | int64_t(o.column == 1) << 2; };
    const auto p = products().get({1, batch, unit(a), unit(w), unit(c)},
                                  {m, k, n, a.batch, a.row, a.column, w.batch, w.row, w.column, c.batch, c.row, c.column},
                                  [&](bool runtime) {
                                      if (!runtime) return dnnl::matmul::desc(aLayout, wLayout, cLayout);
                                      return dnnl::matmul::desc(general(a), general(w), general(c));
                                  });
    execute(p, {{DNNL_ARG_SRC, dnnl::memory(aLayout, cpu(), const_cast<float*>(a.data))},
                {DNNL_ARG_WEIGHTS, dnnl::memory(wLayout, cpu(), const_cast<float*>(w.data))},
                {DNNL_ARG_DST, dnnl::memory(cLayout, cpu(), const_cast<float*>(c.data))}});
}

size_t parakeetProductShapes() { return products().size(); }

int parakeetThreads() {
    const int set = threadSetting.load(std::memory_order_relaxed);
    static const int automatic = ThreadPool::defaultThreads();
    return set > 0 ? set : automatic;
}

void setParakeetThreads(int threads) { threadSetting.store(threads); }

}  // namespace kessa
