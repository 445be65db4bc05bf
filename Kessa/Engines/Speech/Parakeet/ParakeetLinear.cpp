#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <unordered_map>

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

}  // namespace

// Both libraries' pools sized once per calling thread and again when the setting changes, so that
// neither spawns a pool of all processors beside the other.
void useParakeetThreads() {
    thread_local int applied = 0;
    const int wanted = parakeetThreads();
    if (applied == wanted) return;
    omp_set_num_threads(wanted);
    openblas_set_num_threads(wanted);
    applied = wanted;
}

namespace {

// The integer product for one shape. A primitive is made once per shape and kept; each call brings its
// own scratch memory, so that calls from several threads never share any.
struct Product {
    dnnl::matmul primitive;
    size_t scratchBytes = 0;
};

dnnl::memory::desc weightLayout(int outputs, int inputs) {
    // The layout the integer kernels read fastest, which does not depend on the number of rows.
    const dnnl::memory::desc any({inputs, outputs}, Type::s8, Tag::any);
    const dnnl::matmul::desc probe(dnnl::memory::desc({64, inputs}, Type::s8, Tag::ab), any,
                                   dnnl::memory::desc({64, outputs}, Type::f32, Tag::ab));
    return dnnl::matmul::primitive_desc(probe, cpu()).weights_desc();
}

const Product& product(int rows, int inputs, int outputs, const dnnl::memory::desc& weights) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, Product> products;
    std::lock_guard lock(mutex);
    const auto key = std::make_tuple(rows, inputs, outputs);
    if (auto found = products.find(key); found != products.end()) return found->second;
    // Lengths vary from one utterance to the next; a long-running process forgets old shapes now and then.
    if (products.size() >= 2048) products.clear();
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    const dnnl::matmul::desc shape(dnnl::memory::desc({rows, inputs}, Type::s8, Tag::ab), weights,
                                   dnnl::memory::desc({rows, outputs}, Type::f32, Tag::ab));
    const dnnl::matmul::primitive_desc description(shape, attributes, cpu());
    Product made{dnnl::matmul(description), description.scratchpad_desc().get_size()};
    return products.emplace(key, std::move(made)).first->second;
}

// Symmetric eight bits for one row: its largest magnitude becomes 127. Returns the row's scale.
float quantiseRow(const float* in, int count, int8_t* out) {
    float largest = 0;
    for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(in[i]));
    const float scale = largest > 0 ? largest / 127.0f : 1.0f;
    const float inverse = 1.0f / scale;
    for (int i = 0; i < count; ++i) out[i] = static_cast<int8_t>(std::lrintf(in[i] * inverse));
    return scale;
}

}  // namespace

struct ParakeetLinear::Packed {
    dnnl::memory weights;
    std::vector<float> scales;  // per output
};

ParakeetLinear::ParakeetLinear(const std::vector<float>& weight, int outputs, int inputs, ParakeetPrecision precision)
    : outputs_(outputs), inputs_(inputs) {
    if (precision == ParakeetPrecision::float32) {
        float_ = weight;
        return;
    }
    auto packed = std::make_shared<Packed>();
    // One scale per output row of the weight.
    std::vector<int8_t> integers(weight.size());
    packed->scales.resize(outputs);
    for (int o = 0; o < outputs; ++o)
        packed->scales[o] = quantiseRow(weight.data() + size_t(o) * inputs, inputs, integers.data() + size_t(o) * inputs);
    // Stored (outputs, inputs) row-major, which is the (inputs, outputs) matrix in column order.
    const dnnl::memory::desc plain({inputs, outputs}, Type::s8, Tag::ba);
    dnnl::memory source(plain, cpu(), integers.data());
    packed->weights = dnnl::memory(weightLayout(outputs, inputs), cpu());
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
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, outputs_, inputs_, 1.0f, x, inputs_,
                    float_.data(), inputs_, 0.0f, y, outputs_);
        return;
    }
    thread_local std::vector<int8_t> quantised;
    thread_local std::vector<float> rowScales;
    thread_local std::vector<uint8_t> scratch;
    quantised.resize(size_t(rows) * inputs_);
    rowScales.resize(rows);
    for (int r = 0; r < rows; ++r)
        rowScales[r] = quantiseRow(x + size_t(r) * inputs_, inputs_, quantised.data() + size_t(r) * inputs_);
    const dnnl::memory::desc weights = packed_->weights.get_desc();
    const Product& p = product(rows, inputs_, outputs_, weights);
    if (scratch.size() < p.scratchBytes) scratch.resize(p.scratchBytes);
    const auto& engine = cpu();
    dnnl::memory source({{rows, inputs_}, Type::s8, Tag::ab}, engine, quantised.data());
    dnnl::memory destination({{rows, outputs_}, Type::f32, Tag::ab}, engine, y);
    std::unordered_map<int, dnnl::memory> arguments{
        {DNNL_ARG_SRC, source}, {DNNL_ARG_WEIGHTS, packed_->weights}, {DNNL_ARG_DST, destination}};
    if (p.scratchBytes > 0)
        arguments.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory({{dnnl::memory::dim(p.scratchBytes)}, Type::u8, Tag::a},
                                                            engine, scratch.data()));
    dnnl::stream stream(engine);
    p.primitive.execute(stream, arguments);
    stream.wait();
    // The integer sums back to the products' scale: one factor per row times one per output.
    const float* scales = packed_->scales.data();
    for (int r = 0; r < rows; ++r) {
        float* out = y + size_t(r) * outputs_;
        const float rowScale = rowScales[r];
        for (int o = 0; o < outputs_; ++o) out[o] *= rowScale * scales[o];
    }
}

int parakeetThreads() {
    const int set = threadSetting.load(std::memory_order_relaxed);
    static const int automatic = ThreadPool::defaultThreads();
    return set > 0 ? set : automatic;
}

void setParakeetThreads(int threads) { threadSetting.store(threads); }

}  // namespace kessa
