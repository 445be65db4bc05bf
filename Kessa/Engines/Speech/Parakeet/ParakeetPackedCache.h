// The speech model's weights as the runtime keeps them (packed for oneDNN, norms and biases in float),
// saved beside the model so that a restart maps them instead of converting and packing 0.6B weights.
// The file is tied to what the packing depends on (the model file's size, time and header, the shapes,
// the precision, the oneDNN release and processor); it is used only when that key, its sizes and
// offsets and the checksums of its index and body all agree, and is otherwise made again.
//
// Layout: a fixed header (magic, version, index and body extents, their checksums, its own checksum),
// the index (JSON: the key and each entry's name, kind, shape and place), then the body, each entry
// starting on a cache line. A float entry whose every value is a bfloat16 (a BF16 model's, unchanged,
// or a float weight that is one times a factor per input column, kept with the factors) is kept as
// those halves and widened back to the same float bits when the copy is opened: half the room on disk,
// and the same float products.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"

namespace kessa {

class MappedFile;

class ParakeetPackedCache {
  public:
    // One file per precision beside the model ("model.int8.packed"), so that loads in different
    // precisions do not replace each other's.
    static std::string fileName(ParakeetPrecision precision);

    // What the packed weights depend on; empty when the model file's header cannot be read (the load
    // from the file then says what is wrong).
    static std::string key(const std::filesystem::path& weightsFile, const ParakeetConfig& config,
                           ParakeetPrecision precision);

    // The cache when it is whole and made for `key`; otherwise nothing, and `why` says what was wrong
    // (empty when there is no cache yet).
    static std::unique_ptr<ParakeetPackedCache> open(const std::filesystem::path& file, const std::string& key,
                                                     std::string& why);
    ~ParakeetPackedCache();

    // An entry with exactly that shape, or nothing.
    std::optional<std::vector<float>> floats(const std::string& name, size_t count) const;
    std::optional<ParakeetLinear> linear(const std::string& name, int outputs, int inputs,
                                         ParakeetPrecision wanted) const;

    // Collects the entries of one load and writes them out.
    class Writer {
      public:
        // A tensor added again replaces what it was.
        void add(const std::string& name, const std::vector<float>& values);
        // Notes where the weight's bytes are, without copying them: they must stay put until write()
        // (moving the weight does not move them). `columnFactors`, unless empty: what the weight's input
        // columns were multiplied by after it was read, so that a BF16 model's weight can still be kept
        // as halves.
        void add(const std::string& name, const ParakeetLinear& weight, ParakeetPrecision wanted,
                 std::vector<float> columnFactors = {});
        // Atomically (a 0600 temporary file beside it, synced, renamed over it); throws kessa::Error.
        void write(const std::filesystem::path& file, const std::string& key) const;

      private:
        struct Entry {
            std::string name;
            // The tensor's values; a linear entry's column factors, if any.
            std::vector<float> values;
            ParakeetLinear::Stored stored;
            int outputs = 0, inputs = 0;
            ParakeetPrecision wanted = ParakeetPrecision::float32;
            bool isLinear = false;
        };
        std::vector<Entry> entries_;
    };

  private:
    struct Entry {
        bool isLinear = false;
        // The body holds the floats' upper halves (bytes / 2 of them); a linear entry's scales are then
        // its column factors, if any.
        bool halves = false;
        int outputs = 0, inputs = 0;
        ParakeetPrecision wanted = ParakeetPrecision::float32, type = ParakeetPrecision::float32;
        uint64_t offset = 0, bytes = 0, scalesOffset = 0, scaleCount = 0;
        // Where a linear entry kept as halves lies widened, in floats from widened_.
        uint64_t widenedOffset = 0;
    };
    ParakeetPackedCache() = default;
    const std::byte* body() const;
    // Widens every linear entry kept as halves into widened_, once, and drops their pages of the file;
    // runs `beside` meanwhile on one of the threads.
    void widenHalves(const std::function<void()>& beside);

    std::shared_ptr<MappedFile> file_;
    std::shared_ptr<const float> widened_;
    uint64_t bodyOffset_ = 0;
    std::map<std::string, Entry> entries_;
};

}  // namespace kessa
