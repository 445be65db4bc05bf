#include "Kessa/Engines/Speech/Parakeet/ParakeetPackedCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'K', 'E', 'S', 'S', 'A', 'P', 'K', 'D'};
// Raised whenever what is written or how it is read changes.
constexpr uint32_t kVersion = 3;
constexpr uint64_t kAlignment = 64;
constexpr uint64_t kBodyAlignment = 4096;
// No model's safetensors header comes near this; a larger one is not read into memory for the key.
constexpr uint64_t kLargestModelHeader = 64u << 20;

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t reserved;
    uint64_t indexBytes, indexHash;
    uint64_t bodyOffset, bodyBytes, bodyHash;
    uint64_t headerHash;  // of the bytes before it
};
static_assert(sizeof(Header) == 64);

void dropPages(const std::byte* begin, size_t bytes) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + page - 1) / page * page, last = (start + bytes) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// A 64-bit checksum over four lanes (xxHash64's round and mix), fast enough to run over the whole body
// at each start.
// `passed`, unless empty, is told of each stretch read, so that it can drop the pages it no longer needs
// from this process (they stay in the page cache): reading back a file just written, say, then does not
// double the process's resident memory.
uint64_t checksum(const std::byte* data, size_t size,
                  const std::function<void(const std::byte*, size_t)>& passed = {}) {
    constexpr uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull,
                       p4 = 0x85EBCA77C2B2AE63ull, p5 = 0x27D4EB2F165667C5ull;
    auto rotate = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
    auto round = [&](uint64_t lane, uint64_t input) { return rotate(lane + input * p2, 31) * p1; };
    auto word = [&](size_t at) {
        uint64_t v;
        std::memcpy(&v, data + at, 8);
        return v;
    };
    uint64_t lanes[4] = {p1 + p2, p2, 0, 0 - p1};
    size_t at = 0;
    constexpr size_t kStretch = 64u << 20;
    for (size_t done = 0; at + 32 <= size; at += 32) {
        for (int i = 0; i < 4; ++i) lanes[i] = round(lanes[i], word(at + 8 * i));
        if (passed && at + 32 - done >= kStretch) {
            passed(data + done, at + 32 - done);
            done = at + 32;
        }
    }
    uint64_t h = rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) + rotate(lanes[3], 18);
    for (uint64_t lane : lanes) h = (h ^ round(0, lane)) * p1 + p4;
    h += size;
    for (; at + 8 <= size; at += 8) h = rotate(h ^ round(0, word(at)), 27) * p1 + p4;
    for (; at < size; ++at) h = rotate(h ^ (uint64_t(data[at]) * p5), 11) * p1;
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    return h ^ (h >> 32);
}

uint64_t align(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

// Whether every value is a bfloat16, its lower half zero: the upper halves then keep the floats whole.
bool allHalves(const float* values, size_t count) {
    uint32_t lower = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, 4);
        lower |= bits & 0xffffu;
    }
    return lower == 0;
}

uint16_t upperHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return uint16_t(bits >> 16);
}

// The floats whose upper halves `from` holds (unaligned, as the file has them), bit for bit; with
// `factors`, each times its column's factor (element `first` + i of a matrix of `inputs` columns), as the
// load that made them multiplied it.
void widen(const std::byte* from, size_t count, float* to, const float* factors = nullptr, size_t first = 0,
           size_t inputs = 1) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t half;
        std::memcpy(&half, from + 2 * i, 2);
        to[i] = bfloat16ToFloat(half);
    }
    if (factors)
        for (size_t i = 0, j = first % inputs; i < count; ++i, j = j + 1 == inputs ? 0 : j + 1)
            to[i] *= factors[j];
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// The bfloat16 weight that, times each column's factor, gave `weight` (outputs, inputs), where there
// is one: the product of a bfloat16 and a factor is within one rounding of it, so dividing and rounding
// back finds it, and the product is checked bit for bit.
bool scaledHalves(const float* weight, const float* factors, size_t outputs, size_t inputs) {
    for (size_t o = 0; o < outputs; ++o)
        for (size_t j = 0; j < inputs; ++j) {
            const float w = weight[o * inputs + j];
            if (!sameBits(bfloat16ToFloat(floatToBfloat16(w / factors[j])) * factors[j], w)) return false;
        }
    return true;
}

// Floats in a mapping of their own, so that the last weight dropped hands the memory straight back.
std::shared_ptr<float> anonymousFloats(size_t count) {
    const size_t bytes = count * sizeof(float);
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    return std::shared_ptr<float>(static_cast<float*>(at), [bytes](float* p) { ::munmap(p, bytes); });
}

// begin + bytes lies within size, without overflow.
bool fits(uint64_t begin, uint64_t bytes, uint64_t size) { return begin <= size && bytes <= size - begin; }

[[noreturn]] void writeFailed(const fs::path& file, int error) {
    throw Error("Kessa could not write " + file.string() + ": " + std::strerror(error) + ".");
}

int precisionCode(ParakeetPrecision p) { return static_cast<int>(p); }

std::optional<ParakeetPrecision> precisionFrom(int code) {
    for (ParakeetPrecision p : {ParakeetPrecision::int8, ParakeetPrecision::bfloat16, ParakeetPrecision::float32})
        if (precisionCode(p) == code) return p;
    return std::nullopt;
}

}  // namespace

std::string ParakeetPackedCache::fileName(ParakeetPrecision precision) {
    switch (precision) {
        case ParakeetPrecision::int8: return "model.int8.packed";
        case ParakeetPrecision::bfloat16: return "model.bfloat16.packed";
        case ParakeetPrecision::float32: break;
    }
    return "model.float32.packed";
}

std::string ParakeetPackedCache::key(const fs::path& weightsFile, const ParakeetConfig& c, ParakeetPrecision precision) {
    const int fd = ::open(weightsFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat status {};
    uint64_t headerSize = 0;
    std::vector<std::byte> header;
    const bool read = ::fstat(fd, &status) == 0 && ::pread(fd, &headerSize, 8, 0) == 8 &&
                      headerSize <= kLargestModelHeader && fits(8, headerSize, uint64_t(status.st_size)) &&
                      (header.resize(headerSize), ::pread(fd, header.data(), headerSize, 8) == ssize_t(headerSize));
    ::close(fd);
    if (!read) return {};
    const uint64_t headerHash = checksum(header.data(), header.size());
    const nlohmann::json key = {
        {"version", kVersion},
        {"model", {status.st_size, int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, headerHash}},
        {"shapes", {c.layers, c.modelWidth, c.heads, c.feedForwardWidth, c.subsamplingChannels, c.subsampledBins(),
                    c.convKernel, c.useBias, c.vocabularySize, c.predictionWidth, c.predictionLayers, c.jointWidth,
                    c.jointOutputs()}},
        {"precision", precisionCode(precision)},
        {"layout", ParakeetLinear::layoutKey()}};
    return key.dump();
}

ParakeetPackedCache::~ParakeetPackedCache() = default;

const std::byte* ParakeetPackedCache::body() const { return file_->data() + bodyOffset_; }

std::unique_ptr<ParakeetPackedCache> ParakeetPackedCache::open(const fs::path& file, const std::string& key,
                                                               std::string& why) {
    std::error_code error;
    if (!fs::exists(file, error)) {
        why.clear();  // the first load, not a fault
        return nullptr;
    }
    std::unique_ptr<ParakeetPackedCache> cache(new ParakeetPackedCache);
    try {
        cache->file_ = std::make_shared<MappedFile>(file);
    } catch (const Error&) {
        why = "it cannot be read";
        return nullptr;
    }
    const std::byte* data = cache->file_->data();
    const uint64_t size = cache->file_->size();
    Header h{};
    if (size < sizeof h) {
        why = "it is truncated";
        return nullptr;
    }
    std::memcpy(&h, data, sizeof h);
    if (std::memcmp(h.magic, kMagic, 8) != 0 || h.version != kVersion) {
        why = "it is of another format";
        return nullptr;
    }
    if (h.headerHash != checksum(data, offsetof(Header, headerHash))) {
        why = "its header is damaged";
        return nullptr;
    }
    if (!fits(sizeof h, h.indexBytes, size) || h.bodyOffset < sizeof h + h.indexBytes || h.bodyOffset % kBodyAlignment ||
        !fits(h.bodyOffset, h.bodyBytes, size) || h.bodyOffset + h.bodyBytes != size) {
        why = "it is truncated";
        return nullptr;
    }
    if (h.indexHash != checksum(data + sizeof h, h.indexBytes)) {
        why = "its index is damaged";
        return nullptr;
    }
    const char* indexText = reinterpret_cast<const char*>(data + sizeof h);
    const nlohmann::json index = nlohmann::json::parse(indexText, indexText + h.indexBytes, nullptr, false);
    if (!index.is_object() || !index.contains("key") || !index["key"].is_string() || !index.contains("entries") ||
        !index["entries"].is_array()) {
        why = "its index is damaged";
        return nullptr;
    }
    if (index["key"].get<std::string>() != key) {
        why = "the model, its precision or this processor changed since it was made";
        return nullptr;
    }
    cache->bodyOffset_ = h.bodyOffset;
    try {
        for (const auto& item : index["entries"]) {
            Entry e;
            const std::string name = item.at("name").get<std::string>();
            e.isLinear = item.at("linear").get<bool>();
            e.offset = item.at("offset").get<uint64_t>();
            e.bytes = item.at("bytes").get<uint64_t>();
            e.halves = item.at("halves").get<bool>();
            const uint64_t unit = e.halves ? 2 : sizeof(float);
            bool whole = e.offset % kAlignment == 0 && fits(e.offset, e.bytes, h.bodyBytes);
            if (e.isLinear) {
                e.outputs = item.at("outputs").get<int>();
                e.inputs = item.at("inputs").get<int>();
                const auto wanted = precisionFrom(item.at("wanted").get<int>());
                const auto type = precisionFrom(item.at("type").get<int>());
                e.scalesOffset = item.at("scalesOffset").get<uint64_t>();
                e.scaleCount = item.at("scaleCount").get<uint64_t>();
                whole = whole && wanted && type && e.scalesOffset % kAlignment == 0 &&
                        e.scaleCount <= h.bodyBytes / sizeof(float) &&
                        fits(e.scalesOffset, e.scaleCount * sizeof(float), h.bodyBytes);
                // Only float weights are kept as halves, with their column factors in place of scales.
                whole = whole && (!e.halves || (*type == ParakeetPrecision::float32 && e.bytes % unit == 0 &&
                                                (e.scaleCount == 0 || e.scaleCount == uint64_t(e.inputs))));
                if (whole) e.wanted = *wanted, e.type = *type;
            } else {
                whole = whole && e.bytes % unit == 0;
            }
            if (!whole || !cache->entries_.emplace(name, e).second) {
                why = "its index is damaged";
                return nullptr;
            }
        }
    } catch (const nlohmann::json::exception&) {
        why = "its index is damaged";
        return nullptr;
    }
    bool bodyWhole = false;
    // The halves the checksum has read are dropped again behind it: the widening may have dropped them
    // already, and they would otherwise stay resident beside their widened copy.
    const auto dropHalves = [&](const std::byte* begin, size_t bytes) {
        for (const auto& [name, e] : cache->entries_) {
            if (!e.isLinear || !e.halves) continue;
            const std::byte* first = std::max(begin, cache->body() + e.offset);
            const std::byte* last = std::min(begin + bytes, cache->body() + e.offset + e.bytes);
            if (first < last) dropPages(first, size_t(last - first));
        }
    };
    cache->widenHalves(
        [&] { bodyWhole = h.bodyHash == checksum(data + h.bodyOffset, h.bodyBytes, dropHalves); });
    if (!bodyWhole) {
        why = "its body is damaged";
        return nullptr;
    }
    return cache;
}

void ParakeetPackedCache::widenHalves(const std::function<void()>& beside) {
    uint64_t total = 0;
    for (auto& [name, e] : entries_)
        if (e.isLinear && e.halves) {
            e.widenedOffset = total;
            total += align(e.bytes / 2, kAlignment / sizeof(float));
        }
    if (total == 0) {
        beside();
        return;
    }
    std::shared_ptr<float> widened = anonymousFloats(total);
    // Pieces that end on the file's page boundaries, so that each piece's pages can be dropped whole
    // once widened: the float copy serves from then on, and the halves need not stay resident beside it.
    struct Piece {
        const std::byte* from;
        float* to;
        size_t count;
        const float* factors;
        size_t first, inputs;
    };
    std::vector<Piece> pieces;
    constexpr uintptr_t kPieceBytes = 256u << 10;
    for (const auto& [name, e] : entries_) {
        if (!e.isLinear || !e.halves) continue;
        const std::byte* const begin = body() + e.offset;
        const std::byte* const end = begin + e.bytes;
        const float* factors =
            e.scaleCount ? reinterpret_cast<const float*>(body() + e.scalesOffset) : nullptr;
        for (const std::byte* from = begin; from < end;) {
            const auto next = (reinterpret_cast<uintptr_t>(from) / kPieceBytes + 1) * kPieceBytes;
            const size_t count = (std::min<uintptr_t>(next, reinterpret_cast<uintptr_t>(end)) -
                                  reinterpret_cast<uintptr_t>(from)) / 2;
            const size_t first = size_t(from - begin) / 2;
            pieces.push_back(
                {from, widened.get() + e.widenedOffset + first, count, factors, first, size_t(e.inputs)});
            from += 2 * count;
        }
    }
    // In the file's order, as the checksum reads it: the widening keeps ahead of it, so that the pages it
    // drops behind itself are already widened.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.from < b.from; });
    // `beside` (the body's checksum, one thread's pass) takes one thread and the widening the others.
#pragma omp parallel
#pragma omp single
    {
#pragma omp task
        beside();
        for (size_t first = 0; first < pieces.size(); first += 8) {
#pragma omp task firstprivate(first)
            for (size_t i = first; i < std::min(first + 8, pieces.size()); ++i) {
                const Piece& p = pieces[i];
                widen(p.from, p.count, p.to, p.factors, p.first, p.inputs);
                dropPages(p.from, 2 * p.count);
            }
        }
    }
    // Pages `beside` read after they were dropped, in its last stretch.
    for (const auto& [name, e] : entries_)
        if (e.isLinear && e.halves) dropPages(body() + e.offset, e.bytes);
    widened_ = std::move(widened);
}

std::optional<std::vector<float>> ParakeetPackedCache::floats(const std::string& name, size_t count) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    const Entry& e = found->second;
    if (e.isLinear || e.bytes != count * (e.halves ? 2 : sizeof(float))) return std::nullopt;
    std::vector<float> values(count);
    if (e.halves)
        widen(body() + e.offset, count, values.data());
    else
        std::memcpy(values.data(), body() + e.offset, e.bytes);
    // The copy serves from now on.
    dropPages(body() + e.offset, e.bytes);
    return values;
}

std::optional<ParakeetLinear> ParakeetPackedCache::linear(const std::string& name, int outputs, int inputs,
                                                          ParakeetPrecision wanted) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    const Entry& e = found->second;
    // What the runtime would pack this weight as today, which the cache must hold.
    if (!e.isLinear || e.outputs != outputs || e.inputs != inputs || e.wanted != wanted ||
        e.type != ParakeetLinear::storedType(wanted))
        return std::nullopt;
    if (e.halves) {
        const ParakeetLinear::Stored widened{
            e.type, reinterpret_cast<const std::byte*>(widened_.get() + e.widenedOffset), e.bytes * 2,
            nullptr, 0};
        ParakeetLinear made = ParakeetLinear::fromStored(outputs, inputs, widened, widened_);
        if (made.empty()) return std::nullopt;
        return made;
    }
    ParakeetLinear::Stored stored{e.type, body() + e.offset, e.bytes,
                                  reinterpret_cast<const float*>(body() + e.scalesOffset), e.scaleCount};
    ParakeetLinear made = ParakeetLinear::fromStored(outputs, inputs, stored, file_);
    if (made.empty()) return std::nullopt;
    return made;
}

void ParakeetPackedCache::Writer::add(const std::string& name, const std::vector<float>& values) {
    // A tensor changed after it was read (a norm whose loud channels moved into the weights) is kept as
    // changed.
    for (Entry& e : entries_)
        if (!e.isLinear && e.name == name) {
            e.values = values;
            return;
        }
    entries_.push_back({name, values, {}, 0, 0, ParakeetPrecision::float32, false});
}

void ParakeetPackedCache::Writer::add(const std::string& name, const ParakeetLinear& weight,
                                      ParakeetPrecision wanted, std::vector<float> columnFactors) {
    entries_.push_back(
        {name, std::move(columnFactors), weight.stored(), weight.outputs(), weight.inputs(), wanted, true});
}

void ParakeetPackedCache::Writer::write(const fs::path& file, const std::string& key) const {
    // The index first, with each entry's place in the body.
    struct Piece {
        const std::byte* data;
        uint64_t bytes, offset;
        // `data` is floats, of which the body takes the upper halves (`bytes` of them), with `factors`
        // those of the weights over their column's factor (of `inputs` columns).
        bool halves;
        const float* factors;
        size_t inputs;
    };
    std::vector<Piece> pieces;
    uint64_t bodyBytes = 0;
    auto place = [&](const void* data, uint64_t bytes, bool halves = false, const float* factors = nullptr,
                     size_t inputs = 1) {
        const uint64_t offset = align(bodyBytes, kAlignment);
        pieces.push_back({static_cast<const std::byte*>(data), bytes, offset, halves, factors, inputs});
        bodyBytes = offset + bytes;
        return offset;
    };
    nlohmann::json entries = nlohmann::json::array();
    for (const Entry& e : entries_) {
        if (!e.isLinear) {
            const bool halves = allHalves(e.values.data(), e.values.size());
            const uint64_t bytes = e.values.size() * (halves ? 2 : sizeof(float));
            entries.push_back({{"name", e.name}, {"linear", false}, {"halves", halves},
                               {"offset", place(e.values.data(), bytes, halves)}, {"bytes", bytes}});
            continue;
        }
        const ParakeetLinear::Stored& s = e.stored;
        const auto* weight = reinterpret_cast<const float*>(s.weights);
        const bool isFloat = s.type == ParakeetPrecision::float32 && s.scaleCount == 0;
        // A linear entry's `values` are its column factors, when the load multiplied its columns by them.
        const bool scaled = isFloat && !e.values.empty() && e.values.size() == size_t(e.inputs) &&
                            scaledHalves(weight, e.values.data(), size_t(e.outputs), size_t(e.inputs));
        const bool halves = scaled || (isFloat && allHalves(weight, s.weightBytes / sizeof(float)));
        const uint64_t bytes = halves ? s.weightBytes / 2 : s.weightBytes;
        const uint64_t offset =
            place(s.weights, bytes, halves, scaled ? e.values.data() : nullptr, size_t(e.inputs));
        const float* scales = scaled ? e.values.data() : s.scales;
        const size_t scaleCount = scaled ? e.values.size() : s.scaleCount;
        const uint64_t scalesOffset = place(scales, scaleCount * sizeof(float));
        entries.push_back({{"name", e.name}, {"linear", true}, {"halves", halves}, {"outputs", e.outputs},
                           {"inputs", e.inputs}, {"wanted", precisionCode(e.wanted)},
                           {"type", precisionCode(s.type)}, {"offset", offset}, {"bytes", bytes},
                           {"scalesOffset", scalesOffset}, {"scaleCount", scaleCount}});
    }
    const std::string index = nlohmann::json{{"key", key}, {"entries", entries}}.dump();

    Header h{};
    std::memcpy(h.magic, kMagic, 8);
    h.version = kVersion;
    h.indexBytes = index.size();
    h.indexHash = checksum(reinterpret_cast<const std::byte*>(index.data()), index.size());
    h.bodyOffset = align(sizeof h + index.size(), kBodyAlignment);
    h.bodyBytes = bodyBytes;

    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp makes the file 0600, so the weights are private from the first byte.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) writeFailed(file, errno);
    const fs::path temporary(pattern);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        writeFailed(file, error);
    };
    uint64_t written = 0;
    auto put = [&](const void* data, size_t bytes) {
        const char* at = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::write(fd, at, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) abandon(n < 0 ? errno : EIO);
            at += n;
            bytes -= size_t(n);
            written += uint64_t(n);
        }
    };
    const std::vector<char> zeros(kBodyAlignment, 0);
    auto padTo = [&](uint64_t offset) {
        while (written < offset) put(zeros.data(), std::min<uint64_t>(offset - written, zeros.size()));
    };
    // The header last, once the body's checksum is known: the body goes out straight from the weights
    // and is read back through the page cache, so that no second copy of it is ever made.
    put(&h, sizeof h);
    put(index.data(), index.size());
    padTo(h.bodyOffset);
    std::vector<uint16_t> upper;
    for (const Piece& p : pieces) {
        padTo(h.bodyOffset + p.offset);
        if (!p.halves) {
            put(p.data, p.bytes);
            continue;
        }
        const float* values = reinterpret_cast<const float*>(p.data);
        constexpr size_t kChunk = 1u << 16;
        for (size_t done = 0, count = p.bytes / 2; done < count; done += kChunk) {
            const size_t n = std::min(kChunk, count - done);
            upper.resize(n);
            if (p.factors)
                for (size_t i = 0; i < n; ++i)
                    upper[i] = floatToBfloat16(values[done + i] / p.factors[(done + i) % p.inputs]);
            else
                for (size_t i = 0; i < n; ++i) upper[i] = upperHalf(values[done + i]);
            put(upper.data(), 2 * n);
        }
    }
    bool whole = false;
    try {
        const MappedFile back(temporary);
        whole = back.size() == h.bodyOffset + h.bodyBytes;
        if (whole) h.bodyHash = checksum(back.data() + h.bodyOffset, h.bodyBytes, dropPages);
    } catch (const Error&) {
    }
    if (!whole) abandon(EIO);
    h.headerHash = checksum(reinterpret_cast<const std::byte*>(&h), offsetof(Header, headerHash));
    if (::pwrite(fd, &h, sizeof h, 0) != ssize_t(sizeof h)) abandon(errno ? errno : EIO);
    if (::fchmod(fd, PrivateFiles::kFileMode) != 0 || ::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        writeFailed(file, errno);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        writeFailed(file, error);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kessa
