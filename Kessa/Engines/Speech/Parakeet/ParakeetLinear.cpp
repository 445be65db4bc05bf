#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <tuple>
#include <unordered_map>

#include "Kessa/Engines/Kernels/Int8Products.h"
#include "Kessa/Engines/Kernels/ProcessorFeatures.h"
#include "Kessa/Engines/LanguageModel/Half.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

using Tag = dnnl::memory::format_tag;
using Type = dnnl::memory::data_type;

// A KESSA_MAX_ISA cap holds oneDNN too, so that a capped run is what a processor without the rest
// runs. It must be set before oneDNN's first primitive or question about the processor; an explicit
// ONEDNN_MAX_CPU_ISA is left as it is.
void followIsaCap() {
    static const bool done = [] {
        const char* cap = std::getenv("KESSA_MAX_ISA");
        if (cap == nullptr || *cap == '\0' || std::getenv("ONEDNN_MAX_CPU_ISA") != nullptr) return true;
        dnnl::cpu_isa isa = dnnl::cpu_isa::all;
        switch (processorIsa()) {
            case Isa::portable:
                isa = dnnl::cpu_isa::sse41;
                break;
            case Isa::avx2:
                isa = dnnl::cpu_isa::avx2;
                break;
            case Isa::avxVnni:
                isa = dnnl::cpu_isa::avx2_vnni;
                break;
            case Isa::avx512:
                return true;
        }
        try {
            dnnl::set_max_cpu_isa(isa);
        } catch (const dnnl::error&) {
            log("oneDNN was in use before the speech products started: KESSA_MAX_ISA does not cap it.");
        }
        return true;
    }();
    (void)done;
}

const dnnl::engine& cpu() {
    static const dnnl::engine engine = [] {
        followIsaCap();
        return dnnl::engine(dnnl::engine::kind::cpu, 0);
    }();
    return engine;
}

// Rows are converted on the products' threads when there are enough of them to repay the wake-up.
constexpr int64_t kParallelWork = 1 << 14;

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

// Primitives made on first use and kept. Where oneDNN has a kernel for a product that takes the
// utterance's lengths at run time (DNNL_RUNTIME_DIM_VAL), one primitive serves every length;
// otherwise each shape has its own, and the least recently used are dropped past a bound.
// Callers hold what they use by shared ownership, so that dropping one never frees it under a call.
class ProductCache {
  public:
    // `key` names the product without its lengths, `lengths` the lengths of this call; `describe(true)`
    // leaves the lengths to run time, `describe(false)` gives this call's.
    template <class Describe>
    SharedProduct get(std::vector<int64_t> key, const std::vector<int64_t>& lengths, Describe describe) {
        // A primitive splits its work by the team it was planned for, so each team size has its own.
        key.push_back(omp_get_max_threads());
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

    // The per-shape primitives, which the bound holds; the length-free ones are one per product.
    size_t shapes() {
        std::lock_guard lock(mutex_);
        return recent_.size();
    }

  private:
    // The length-free primitive, or none where oneDNN has only its reference code for it.
    template <class Describe>
    static SharedProduct generalProduct(Describe describe) {
        try {
            // Decided by the product alone, never by the first call's lengths: a process whose first
            // call was short would otherwise sum in another order than one whose first was long, and
            // the same audio would give another text.
            if (kernelName(describe(true)).rfind("ref", 0) == 0) return nullptr;
            return makeProduct(describe(true));
        } catch (const dnnl::error&) {
            return nullptr;
        }
    }

    std::mutex mutex_;
    std::map<std::vector<int64_t>, SharedProduct> general_;
    std::list<std::pair<std::vector<int64_t>, SharedProduct>> recent_;
    std::map<std::vector<int64_t>, std::list<std::pair<std::vector<int64_t>, SharedProduct>>::iterator>
        index_;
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
        arguments.emplace(
            DNNL_ARG_SCRATCHPAD,
            dnnl::memory({{dnnl::memory::dim(p.scratchBytes)}, Type::u8, Tag::a}, cpu(), scratch.data()));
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
        followIsaCap();
        const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
        const auto wanted = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_bf16);
        // A KESSA_MAX_ISA cap below AVX-512 holds even where ONEDNN_MAX_CPU_ISA lets oneDNN use it.
        return processorRuns(Isa::avx512) && (isa & wanted) == wanted && hasKernel(Type::bf16);
    }();
    return fast;
}

// Without VNNI, oneDNN's eight-bit kernels add pairs of byte products in 16 bits (vpmaddubsw), after
// moving the signed inputs to 0…255: pairs past 32,767 saturate, and the sums go wrong. Weights of
// seven bits (±63) keep every pair below it.
float weightTop() {
    static const float top = [] {
        followIsaCap();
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

// Where our own eight-bit kernels serve instead of oneDNN's. Measured on one encoder product of 5 s
// (63 rows, 1024 by 4096, bench/ParakeetBench's BM_ProductPaths): oneDNN's integer kernels are no faster
// than its float ones on AVX2 and AVX-VNNI, ours are; with AVX-512, oneDNN's VNNI kernels beat ours.
bool ownIntegers() {
    static const bool own = fastestInt8Path() != Int8Path::portable && !processorRuns(Isa::avx512);
    return own;
}

// Where our own eight-bit kernels serve, the float products are ours too: their rows do not depend on
// the rows that come with them, so the encoder shares every product of a layer by rows.
bool ownFloats() {
    static const bool own = ownIntegers() && processorRuns(Isa::avx2);
    return own;
}

// `key` with what names a packed weight's layout: the same shape may be laid out otherwise (oneDNN
// plans it for the packing thread's team), and a primitive reads only the layout it was made for.
std::vector<int64_t> layoutNamed(std::vector<int64_t> key, const dnnl::memory::desc& layout) {
    const dnnl_memory_desc_t& d = layout.data;
    const dnnl_blocking_desc_t& b = d.format_desc.blocking;
    key.push_back(d.format_kind);
    key.push_back(int64_t(d.extra.flags));
    for (int i = 0; i < d.ndims; ++i) key.insert(key.end(), {d.padded_dims[i], b.strides[i]});
    key.push_back(b.inner_nblks);
    for (int i = 0; i < b.inner_nblks; ++i) key.insert(key.end(), {b.inner_blks[i], b.inner_idxs[i]});
    return key;
}

// Rows per task of our products: a thread runs a panel of the weight over this many rows at once.
constexpr int kRowChunk = 128;

}  // namespace

struct ParakeetLinear::Packed {
    dnnl::memory weights;
    Type type;
    std::vector<float> scales;          // per output, for integers
    std::shared_ptr<const void> owner;  // what holds `weights`' bytes when they are not oneDNN's own
    // For our own kernels: the packed bytes with their scales (`own`, or kept by `owner`).
    bool ours = false;
    std::vector<std::byte> own;
    Int8Weight int8;
    size_t ownBytes = 0;
};

namespace {

std::shared_ptr<ParakeetLinear::Packed> packHalfWidth(const std::vector<float>& weight, int outputs,
                                                      int inputs) {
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

ParakeetLinear::ParakeetLinear(const std::vector<float>& weight, int outputs, int inputs,
                               ParakeetPrecision precision)
    : outputs_(outputs), inputs_(inputs) {
    if (precision == ParakeetPrecision::bfloat16 && halfWidthIsFast()) {
        packed_ = packHalfWidth(weight, outputs, inputs);
        return;
    }
    if (precision == ParakeetPrecision::int8 && ownIntegers()) {
        auto packed = std::make_shared<Packed>();
        packed->ours = true;
        packed->type = Type::s8;
        packed->ownBytes = int8PackedBytes(outputs, inputs, int8Format(fastestInt8Path()));
        packed->own.resize(packed->ownBytes);
        packInt8Weight(weight.data(), outputs, inputs, int8Format(fastestInt8Path()), packed->own.data());
        packed->int8 = {outputs, inputs, packed->own.data()};
        packed_ = std::move(packed);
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
        packed->scales[o] = quantiseRow(weight.data() + size_t(o) * inputs, inputs,
                                        integers.data() + size_t(o) * inputs, weightTop());
    // Stored (outputs, inputs) row-major, which is the (inputs, outputs) matrix in column order.
    const dnnl::memory::desc plain({inputs, outputs}, Type::s8, Tag::ba);
    dnnl::memory source(plain, cpu(), integers.data());
    packed->weights = dnnl::memory(weightLayout(outputs, inputs, Type::s8), cpu());
    dnnl::stream stream(cpu());
    dnnl::reorder(source, packed->weights).execute(stream, source, packed->weights);
    stream.wait();
    packed_ = std::move(packed);
}

bool ParakeetLinear::onOneDnnWeights() const {
    return packed_ && !packed_->ours;
}

bool ParakeetLinear::rowsApart() const {
    return (packed_ && packed_->ours) || (!packed_ && !rowHalves_ && ownFloats());
}

bool parakeetOwnIntegers() {
    return ownIntegers();
}

ParakeetPrecision unnormalisedInput(ParakeetPrecision precision) {
    if (precision != ParakeetPrecision::int8 || ownIntegers()) return precision;
    return ParakeetPrecision::bfloat16;
}

size_t ParakeetLinear::bytes() const {
    if (packed_ && packed_->ours) return packed_->ownBytes;
    if (packed_) return packed_->weights.get_desc().get_size() + packed_->scales.size() * sizeof(float);
    return size_t(outputs_) * size_t(inputs_) * sizeof(float);
}

ParakeetPrecision ParakeetLinear::storedType(ParakeetPrecision precision) {
    // As the constructor chooses.
    if (precision == ParakeetPrecision::bfloat16 && !halfWidthIsFast()) return ParakeetPrecision::float32;
    if (precision == ParakeetPrecision::int8 && !ownIntegers() && !integersAreAvailable())
        return ParakeetPrecision::float32;
    return precision;
}

ParakeetLinear::Stored ParakeetLinear::stored() const {
    if (!packed_) {
        const float* weights = borrowed_ ? borrowed_ : float_.data();
        return {ParakeetPrecision::float32, reinterpret_cast<const std::byte*>(weights), bytes(), nullptr, 0};
    }
    if (packed_->ours) return {ParakeetPrecision::int8, packed_->int8.packed, packed_->ownBytes, nullptr, 0};
    const auto type = packed_->type == Type::s8 ? ParakeetPrecision::int8 : ParakeetPrecision::bfloat16;
    return {type, static_cast<const std::byte*>(packed_->weights.get_data_handle()),
            packed_->weights.get_desc().get_size(), packed_->scales.data(), packed_->scales.size()};
}

ParakeetLinear ParakeetLinear::fromStored(int outputs, int inputs, const Stored& stored,
                                          std::shared_ptr<const void> owner) {
    ParakeetLinear made;
    if (outputs <= 0 || inputs <= 0 || !stored.weights) return made;
    if (stored.type == ParakeetPrecision::float32) {
        if (stored.weightBytes != size_t(outputs) * size_t(inputs) * sizeof(float) || stored.scaleCount != 0)
            return made;
        made.borrowed_ = reinterpret_cast<const float*>(stored.weights);
        made.owner_ = std::move(owner);
    } else if (stored.type == ParakeetPrecision::int8 && ownIntegers()) {
        // The format is the bytes' own, read from their header.
        if (stored.weightBytes < kInt8Header || stored.scaleCount != 0 ||
            reinterpret_cast<uintptr_t>(stored.weights) % alignof(int32_t) != 0)
            return made;
        const Int8Format format = Int8Weight{outputs, inputs, stored.weights}.format();
        if (!int8FormatFits(fastestInt8Path(), format) ||
            stored.weightBytes != int8PackedBytes(outputs, inputs, format))
            return made;
        auto packed = std::make_shared<Packed>();
        packed->ours = true;
        packed->type = Type::s8;
        packed->ownBytes = stored.weightBytes;
        packed->int8 = {outputs, inputs, stored.weights};
        packed->owner = std::move(owner);
        made.packed_ = std::move(packed);
    } else {
        const Type type = stored.type == ParakeetPrecision::int8 ? Type::s8 : Type::bf16;
        if (type == Type::bf16 && !halfWidthIsFast()) return made;
        // The layout is this build's own for the shape; the bytes must fill it exactly.
        const dnnl::memory::desc layout = weightLayout(outputs, inputs, type);
        const size_t scales = type == Type::s8 ? size_t(outputs) : 0;
        if (stored.weightBytes != layout.get_size() || stored.scaleCount != scales ||
            (scales && !stored.scales))
            return made;
        auto packed = std::make_shared<Packed>();
        packed->type = type;
        packed->weights = dnnl::memory(layout, cpu(), const_cast<std::byte*>(stored.weights));
        packed->scales.assign(stored.scales, stored.scales + scales);
        packed->owner = std::move(owner);
        made.packed_ = std::move(packed);
    }
    made.outputs_ = outputs;
    made.inputs_ = inputs;
    return made;
}

std::string ParakeetLinear::layoutKey() {
    const dnnl_version_t* version = dnnl_version();
    // oneDNN lays a weight out for the team it plans for, the packing thread's: bytes of the same size
    // laid out for another team would be read wrongly.
    const bool oneDnnPacks = halfWidthIsFast() || (!ownIntegers() && integersAreAvailable());
    return std::string(oneDnnPacks ? "planned for " + std::to_string(omp_get_max_threads()) + " threads, " : "") +
           "oneDNN " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->patch) + " " + version->hash + ", instructions " +
           std::to_string(static_cast<int>(dnnl::get_effective_cpu_isa())) + ", half width " +
           (halfWidthIsFast() ? "fast" : "slow") + ", integers " +
           (integersAreAvailable() ? "to " : "none ") + std::to_string(int(weightTop())) +
           (ownIntegers() ? std::string(", own integers ") + int8PathName(fastestInt8Path()) +
                                " in panels of " + std::to_string(kInt8PanelOutputs) + ", groups of " +
                                std::to_string(int8Format(fastestInt8Path()).group) + ", weights to " +
                                std::to_string(int8Format(fastestInt8Path()).weightTop) + ", rows to " +
                                std::to_string(int8Format(fastestInt8Path()).rowTop) +
                                (int8Format(fastestInt8Path()).zeroPoints ? " with zero points" : " centred")
                          : std::string());
}

namespace {

// Outputs [first, last) of one row's product with a bfloat16 weight (outputs, inputs), each output summed
// whole in one order, so that the result is the same on any team.
void portableHalfRow(const uint16_t* w, int inputs, const float* x, int first, int last, float* y) {
    for (int o = first; o < last; ++o) {
        const uint16_t* row = w + size_t(o) * inputs;
        float sum = 0;
        for (int i = 0; i < inputs; ++i) sum += bfloat16ToFloat(row[i]) * x[i];
        y[o] = sum;
    }
}

#define KESSA_HALF_ROW_AVX2 __attribute__((target("avx2,fma")))

KESSA_HALF_ROW_AVX2 inline __m256 eightWidened(const uint16_t* halves) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

KESSA_HALF_ROW_AVX2 inline float sumOf(__m256 v) {
    __m128 low = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    return _mm_cvtss_f32(_mm_add_ss(low, _mm_movehdup_ps(low)));
}

// Four outputs at a time, each over two chains of sums, so that enough multiply-adds are in flight.
KESSA_HALF_ROW_AVX2 void avx2HalfRow(const uint16_t* w, int inputs, const float* x, int first, int last,
                                     float* y) {
    const int whole = inputs / 16 * 16;
    int o = first;
    for (; o + 4 <= last; o += 4) {
        const uint16_t* rows[4];
        for (int r = 0; r < 4; ++r) rows[r] = w + size_t(o + r) * inputs;
        __m256 even[4], odd[4];
        for (int r = 0; r < 4; ++r) even[r] = odd[r] = _mm256_setzero_ps();
        // The next four rows, a line or two each time round: rows this short show the hardware no stream
        // to fetch ahead of, and one output at a time waits for memory.
        const char* next = reinterpret_cast<const char*>(w + size_t(o + 4) * inputs);
        const size_t ahead = size_t(std::clamp(last - (o + 4), 0, 4)) * inputs * sizeof(uint16_t);
        for (int i = 0; i < whole; i += 16) {
            const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(x + i + 8);
            for (size_t line = size_t(i) * 8; line < ahead && line < size_t(i + 16) * 8; line += 64)
                _mm_prefetch(next + line, _MM_HINT_T0);
            for (int r = 0; r < 4; ++r) {
                even[r] = _mm256_fmadd_ps(eightWidened(rows[r] + i), a, even[r]);
                odd[r] = _mm256_fmadd_ps(eightWidened(rows[r] + i + 8), b, odd[r]);
            }
        }
        for (int r = 0; r < 4; ++r) {
            float sum = sumOf(_mm256_add_ps(even[r], odd[r]));
            for (int i = whole; i < inputs; ++i) sum += bfloat16ToFloat(rows[r][i]) * x[i];
            y[o + r] = sum;
        }
    }
    portableHalfRow(w, inputs, x, o, last, y);
}

// A tile of R rows against O outputs of a float weight (outputs, inputs): each output's sum in eight
// lanes over the inputs in order, then the lanes in one order, then the inputs past the last eight, then
// the bias. Every tile shape takes each output through the same steps, so a row's result does not depend
// on the rows that come with it, which lets a team share a product by rows.
template <int R, int O>
KESSA_HALF_ROW_AVX2 inline void floatTile(const float* w, int inputs, const float* x, int o, const float* bias,
                                          float* y, size_t stride) {
    const int whole = inputs / 8 * 8;
    const float* rows[R];
    const float* weights[O];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) rows[r] = x + size_t(r) * inputs;
#pragma GCC unroll 4
    for (int j = 0; j < O; ++j) weights[j] = w + size_t(o + j) * inputs;
    // Unrolled whole, so that the sums stay in their registers.
    __m256 sums[R][O];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < O; ++j) sums[r][j] = _mm256_setzero_ps();
    for (int i = 0; i < whole; i += 8) {
        __m256 in[R];
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) in[r] = _mm256_loadu_ps(rows[r] + i);
#pragma GCC unroll 4
        for (int j = 0; j < O; ++j) {
            const __m256 weight = _mm256_loadu_ps(weights[j] + i);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) sums[r][j] = _mm256_fmadd_ps(in[r], weight, sums[r][j]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int j = 0; j < O; ++j) {
            float sum = sumOf(sums[r][j]);
            for (int i = whole; i < inputs; ++i) sum = std::fma(rows[r][i], weights[j][i], sum);
            if (bias) sum += bias[o + j];
            y[size_t(r) * stride + o + j] = sum;
        }
}

template <int O>
KESSA_HALF_ROW_AVX2 inline void floatColumns(const float* w, int inputs, const float* x, int rows, int o,
                                             const float* bias, float* y, size_t stride) {
    int r = 0;
    for (; r + 3 <= rows; r += 3)
        floatTile<3, O>(w, inputs, x + size_t(r) * inputs, o, bias, y + size_t(r) * stride, stride);
    if (rows - r == 2) floatTile<2, O>(w, inputs, x + size_t(r) * inputs, o, bias, y + size_t(r) * stride, stride);
    if (rows - r == 1) floatTile<1, O>(w, inputs, x + size_t(r) * inputs, o, bias, y + size_t(r) * stride, stride);
}

// y (rows, stride floats apart) = x (rows, inputs) · wᵀ + bias for the outputs [first, last), three rows
// by four outputs at a time: twelve sums, three rows and a weight fill the sixteen registers.
KESSA_HALF_ROW_AVX2 void avx2FloatRows(const float* w, int inputs, const float* x, int rows, int first, int last,
                                       const float* bias, float* y, size_t stride) {
    int o = first;
    for (; o + 4 <= last; o += 4) floatColumns<4>(w, inputs, x, rows, o, bias, y, stride);
    switch (last - o) {
        case 3: floatColumns<3>(w, inputs, x, rows, o, bias, y, stride); break;
        case 2: floatColumns<2>(w, inputs, x, rows, o, bias, y, stride); break;
        case 1: floatColumns<1>(w, inputs, x, rows, o, bias, y, stride); break;
        default: break;
    }
}

// Outputs per task of a row's product.
constexpr int kHalfRowOutputs = 64;
// Multiply-adds below which one thread computes the row: a team's wake-up costs more.
constexpr int64_t kHalfRowSplit = int64_t(1) << 18;

// Outputs per task of our float products: the blocks a team shares a product out in by columns.
constexpr int kFloatColumns = kParakeetColumnBlock;
// Multiply-adds below which one thread computes a float product: a team's wake-up costs more.
constexpr int64_t kFloatSplit = int64_t(1) << 20;

// Our float product's task `task` of `columnBlocks` blocks of columns a chunk of rows: its rows and
// columns, then `finish` on them.
void floatTask(const float* w, int inputs, int outputs, const float* x, int rows, int task, int columnBlocks,
               const float* bias, float* y, const ParakeetFinish& finish) {
    const int firstRow = (task / columnBlocks) * kRowChunk, lastRow = std::min(rows, firstRow + kRowChunk);
    const int first = (task % columnBlocks) * kFloatColumns, last = std::min(outputs, first + kFloatColumns);
    avx2FloatRows(w, inputs, x + size_t(firstRow) * inputs, lastRow - firstRow, first, last, bias,
                  y + size_t(firstRow) * outputs, size_t(outputs));
    if (finish) finish(y, size_t(outputs), firstRow, lastRow, first, last);
}

}  // namespace

void ParakeetLinear::keepRowHalves() {
    if (packed_ || outputs_ == 0) return;
    const float* weights = borrowed_ ? borrowed_ : float_.data();
    auto halves = std::make_shared<std::vector<uint16_t>>(size_t(outputs_) * inputs_);
    uint16_t* to = halves->data();
    const int64_t count = int64_t(halves->size());
#pragma omp parallel for if (count > kParallelWork)
    for (int64_t i = 0; i < count; ++i) to[i] = floatToBfloat16(weights[i]);
    rowHalves_ = std::move(halves);
}

namespace {

// x's rows through `fold.prepare`, in a pass of their own, or x itself without one: in the calling
// thread's buffer, valid until its next call.
const float* preparedRows(const ParakeetFold& fold, const float* x, int rows, int inputs) {
    if (!fold.prepare) return x;
    thread_local std::vector<float> prepared;
    prepared.resize(size_t(rows) * inputs);
    // Thread-local buffers are the calling thread's; the pool's threads reach them by pointer.
    float* made = prepared.data();
#pragma omp parallel for if (int64_t(rows) * inputs > kParallelWork)
    for (int r = 0; r < rows; ++r) fold.prepare(r, x + size_t(r) * inputs, made + size_t(r) * inputs);
    return made;
}

}  // namespace

void ParakeetLinear::apply(const float* x, int rows, float* y, const float* bias) const {
    apply(x, rows, y, bias, ParakeetFold{});
}

void ParakeetLinear::apply(const float* x, int rows, float* y, const float* bias, const ParakeetFold& fold) const {
    if (rows == 0 || outputs_ == 0) return;
    if (rowHalves_ && rows == 1 && !fold.prepare && !fold.finish) {
        static const auto kernel = processorRuns(Isa::avx2) ? avx2HalfRow : portableHalfRow;
        const uint16_t* w = rowHalves_->data();
        const int tasks = (outputs_ + kHalfRowOutputs - 1) / kHalfRowOutputs;
        const int team = useParakeetThreads();
#pragma omp parallel for schedule(static) if (team > 1 && int64_t(outputs_) * inputs_ >= kHalfRowSplit)
        for (int task = 0; task < tasks; ++task) {
            const int first = task * kHalfRowOutputs, last = std::min(outputs_, first + kHalfRowOutputs);
            kernel(w, inputs_, x, first, last, y);
            if (bias)
                for (int o = first; o < last; ++o) y[o] += bias[o];
        }
        return;
    }
    if (!packed_ && ownFloats()) {
        const float* in = preparedRows(fold, x, rows, inputs_);
        const float* weight = borrowed_ ? borrowed_ : float_.data();
        const int columnBlocks = (outputs_ + kFloatColumns - 1) / kFloatColumns;
        const int tasks = columnBlocks * ((rows + kRowChunk - 1) / kRowChunk);
        const int team = useParakeetThreads();
#pragma omp parallel for schedule(static) if (team > 1 && tasks > 1 && int64_t(rows) * inputs_ * outputs_ >= kFloatSplit)
        for (int task = 0; task < tasks; ++task)
            floatTask(weight, inputs_, outputs_, in, rows, task, columnBlocks, bias, y, fold.finish);
        return;
    }
    // Our own kernels take both steps into their passes and the float products `finish`; elsewhere they
    // run in passes of their own.
    const bool ours = packed_ && packed_->ours;
    if (!ours && (fold.prepare || (fold.finish && (packed_ || bias)))) {
        const float* in = preparedRows(fold, x, rows, inputs_);
        apply(in, rows, y, bias, ParakeetFold{});
        if (fold.finish) {
#pragma omp parallel for if (int64_t(rows) * outputs_ > kParallelWork)
            for (int r = 0; r < rows; ++r) fold.finish(y, size_t(outputs_), r, r + 1, 0, outputs_);
        }
        return;
    }
    if (bias && !(packed_ && packed_->ours)) {
        apply(x, rows, y);
#pragma omp parallel for if (int64_t(rows) * outputs_ > kParallelWork)
        for (int r = 0; r < rows; ++r)
            for (int o = 0; o < outputs_; ++o) y[size_t(r) * outputs_ + o] += bias[o];
        return;
    }
    useParakeetThreads();
    if (!packed_) {
        const int64_t in = inputs_, out = outputs_;
        const int64_t m = rows;
        const float* weight = borrowed_ ? borrowed_ : float_.data();
        std::function<void(int, int, int)> finish;
        if (fold.finish)
            finish = [&](int, int first, int last) { fold.finish(y, size_t(outputs_), 0, rows, first, last); };
        parakeetProduct(1, rows, inputs_, outputs_, {x, m * in, in, 1}, {weight, in * out, 1, in},
                        {y, m * out, out, 1}, finish);
        return;
    }
    if (packed_->ours) {
        thread_local Int8Rows quantisedRows;
        // Thread-local buffers are the calling thread's; the pool's threads reach them by pointer.
        Int8Rows* q = &quantisedRows;
        q->resize(rows, inputs_, packed_->int8.format());
        const Int8PanelKernel kernel = int8PanelKernel(fastestInt8Path());
        const Int8Weight& w = packed_->int8;
        const int panels = w.panels(), chunks = (rows + kRowChunk - 1) / kRowChunk;
        // One region for both steps: the team meets once between them, and is woken once.
#pragma omp parallel if (int64_t(rows) * inputs_ * outputs_ > kParallelWork)
        {
            if (fold.prepare) {
                std::vector<float> row(inputs_);
#pragma omp for schedule(static)
                for (int r = 0; r < rows; ++r) {
                    fold.prepare(r, x + size_t(r) * inputs_, row.data());
                    q->quantise(r, row.data());
                }
            } else {
#pragma omp for schedule(static)
                for (int r = 0; r < rows; ++r) q->quantise(r, x + size_t(r) * inputs_);
            }
            // Each output is one task's whole: the same bits on any team.
#pragma omp for schedule(static) nowait
            for (int task = 0; task < panels * chunks; ++task) {
                const int first = (task / panels) * kRowChunk, last = std::min(rows, first + kRowChunk);
                const int panel = task % panels;
                kernel(w, *q, panel, first, last, bias, y, size_t(outputs_));
                if (fold.finish)
                    fold.finish(y, size_t(outputs_), first, last, panel * kInt8PanelOutputs,
                                std::min(outputs_, (panel + 1) * kInt8PanelOutputs));
            }
        }
        return;
    }
    // The packed weight times rows already rounded or quantised to its type.
    auto multiply = [&](const void* rounded) {
        const dnnl::memory::desc source({rows, inputs_}, packed_->type, Tag::ab);
        const dnnl::memory::desc destination({rows, outputs_}, Type::f32, Tag::ab);
        const auto weights = packed_->weights.get_desc();
        const auto p = products().get(
            layoutNamed({static_cast<int64_t>(packed_->type), inputs_, outputs_}, weights), {rows},
            [&](bool runtime) {
                if (!runtime) return dnnl::matmul::desc(source, weights, destination);
                return dnnl::matmul::desc(dnnl::memory::desc({kRuntime, inputs_}, packed_->type, Tag::ab),
                                          weights,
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

namespace {

// A float product's result must not depend on the team that computes it: the team follows the load,
// and the same recording must give the same text whatever else the machine does. oneDNN's float
// kernels share a short product's sums between threads (a team of three or more adds them in another
// order than one or two), so the columns are cut into blocks of a fixed width, each computed whole by
// one thread with oneDNN held to one; the team only decides which thread takes which block.
constexpr int64_t kColumnBlock = kParakeetColumnBlock;
// Multiply-adds below which one thread does every block: a team's wake-up costs more.
constexpr int64_t kSplitWork = int64_t(1) << 20;

// Holds oneDNN to one thread on the calling thread while it lives; it plans and runs by this
// thread's OpenMP count.
class OneThread {
  public:
    OneThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~OneThread() { omp_set_num_threads(saved_); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

  private:
    int saved_;
};

// One matrix of an operand, `rows` by `columns`, with its strides.
dnnl::memory::desc layoutOf(const ParakeetOperand& o, int64_t rows, int64_t columns) {
    return dnnl::memory::desc({1, rows, columns}, Type::f32, dnnl::memory::dims{o.batch, o.row, o.column});
}

// The primitive of one product of `m`, `k`, `n` with the operands' strides, for a batch of one.
SharedProduct floatProduct(int64_t m, int64_t k, int64_t n, const ParakeetOperand& a,
                           const ParakeetOperand& w, const ParakeetOperand& c) {
    // Run time takes every size and stride; which strides are one (the operands' orders) names the
    // product, and the sizes and strides name the shape.
    auto general = [](const ParakeetOperand& o) {
        auto dim = [](int64_t v) { return v == 1 ? dnnl::memory::dim(1) : kRuntime; };
        return dnnl::memory::desc({1, kRuntime, kRuntime}, Type::f32,
                                  dnnl::memory::dims{dim(o.batch), dim(o.row), dim(o.column)});
    };
    auto unit = [](const ParakeetOperand& o) {
        return int64_t(o.batch == 1) | int64_t(o.row == 1) << 1 | int64_t(o.column == 1) << 2;
    };
    return products().get(
        {1, 1, unit(a), unit(w), unit(c)},
        {m, k, n, a.batch, a.row, a.column, w.batch, w.row, w.column, c.batch, c.row, c.column},
        [&](bool runtime) {
            if (!runtime) return dnnl::matmul::desc(layoutOf(a, m, k), layoutOf(w, k, n), layoutOf(c, m, n));
            return dnnl::matmul::desc(general(a), general(w), general(c));
        });
}

}  // namespace

namespace {

// Both ways of sharing a product out: `acrossTeam`, by the threads of the region the call is made in
// (each of which makes the call), else by a region of its own.
void floatProductTasks(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                       const ParakeetOperand& c, const std::function<void(int b, int first, int last)>& finish,
                       bool acrossTeam, bool wait = true) {
    if (batch == 0 || m == 0 || n == 0) return;
    const int team = acrossTeam ? 1 : useParakeetThreads();
    const int64_t block = std::min<int64_t>(n, kColumnBlock);
    const int64_t blocks = (n + block - 1) / block;
    const int64_t tail = n - (blocks - 1) * block;
    SharedProduct whole, last;
    {
        const OneThread one;
        whole = floatProduct(m, k, block, a, w, c);
        last = tail == block ? whole : floatProduct(m, k, tail, a, w, c);
    }
    const auto aLayout = layoutOf(a, m, k);
    // Task t: the batch's matrix t / blocks, its columns from (t % blocks) * block.
    auto run = [&](int64_t task) {
        const int64_t b = task / blocks, first = (task % blocks) * block;
        const int64_t width = first + block <= n ? block : tail;
        execute(
            width == block ? whole : last,
            {{DNNL_ARG_SRC, dnnl::memory(aLayout, cpu(), const_cast<float*>(a.data + b * a.batch))},
             {DNNL_ARG_WEIGHTS, dnnl::memory(layoutOf(w, k, width), cpu(),
                                             const_cast<float*>(w.data + b * w.batch + first * w.column))},
             {DNNL_ARG_DST, dnnl::memory(layoutOf(c, m, width), cpu(),
                                         const_cast<float*>(c.data + b * c.batch + first * c.column))}});
        if (finish) finish(int(b), int(first), int(first + width));
    };
    const int64_t tasks = int64_t(batch) * blocks;
    if (acrossTeam) {
        // The same tasks as a region of its own, so the same bits, each run as planned, on one thread.
        const OneThread one;
        if (wait) {
#pragma omp for schedule(static)
            for (int64_t task = 0; task < tasks; ++task) run(task);
        } else {
#pragma omp for schedule(static) nowait
            for (int64_t task = 0; task < tasks; ++task) run(task);
        }
        return;
    }
    if (team > 1 && tasks > 1 && int64_t(batch) * m * k * n >= kSplitWork) {
        // Inside the team's region oneDNN runs each call on its own thread.
#pragma omp parallel for schedule(static)
        for (int64_t task = 0; task < tasks; ++task) run(task);
        return;
    }
    const OneThread one;
    for (int64_t task = 0; task < tasks; ++task) run(task);
}

}  // namespace

void parakeetProduct(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                     const ParakeetOperand& c, const std::function<void(int b, int first, int last)>& finish) {
    floatProductTasks(batch, m, k, n, a, w, c, finish, false);
}

void parakeetProductAcrossTeam(int batch, int m, int k, int n, const ParakeetOperand& a, const ParakeetOperand& w,
                               const ParakeetOperand& c, const std::function<void(int b, int first, int last)>& finish,
                               bool wait) {
    floatProductTasks(batch, m, k, n, a, w, c, finish, true, wait);
}

void ParakeetLinear::applyAcrossTeam(const float* x, int rows, float* y, const float* bias,
                                     const ParakeetFinish& finish, bool wait) const {
    // Only the float products come here: their bits are those of apply().
    const float* weight = borrowed_ ? borrowed_ : float_.data();
    if (ownFloats()) {
        // Each block of columns whole, all rows, as a static loop over as many blocks would share them.
        const int columnBlocks = (outputs_ + kFloatColumns - 1) / kFloatColumns;
        const int chunks = (rows + kRowChunk - 1) / kRowChunk;
        auto run = [&](int block) {
            for (int chunk = 0; chunk < chunks; ++chunk)
                floatTask(weight, inputs_, outputs_, x, rows, chunk * columnBlocks + block, columnBlocks, bias, y,
                          finish);
        };
        if (wait) {
#pragma omp for schedule(static)
            for (int block = 0; block < columnBlocks; ++block) run(block);
        } else {
#pragma omp for schedule(static) nowait
            for (int block = 0; block < columnBlocks; ++block) run(block);
        }
        return;
    }
    const int64_t in = inputs_, out = outputs_, m = rows;
    parakeetProductAcrossTeam(1, rows, inputs_, outputs_, {x, m * in, in, 1}, {weight, in * out, 1, in},
                              {y, m * out, out, 1}, [&](int, int first, int last) {
                                  // As apply() takes them: the bias added to the product, then `finish`.
                                  if (bias)
                                      for (int r = 0; r < rows; ++r)
                                          for (int o = first; o < last; ++o) y[size_t(r) * outputs_ + o] += bias[o];
                                  if (finish) finish(y, size_t(outputs_), 0, rows, first, last);
                              },
                              wait);
}

size_t parakeetProductShapes() {
    return products().shapes();
}

}  // namespace kessa
