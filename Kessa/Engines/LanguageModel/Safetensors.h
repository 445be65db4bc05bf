// Read-only views of the tensors in a model folder's safetensors files, memory-mapped and read in place.
// A tensor that does not start at a multiple of its element size is copied once into an aligned buffer.
// Every header, name, shape and offset is checked against the file before a view is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kessa {

enum class TensorType { float32, float16, bfloat16, uint32, int32, uint8 };

struct TensorView {
    TensorType type = TensorType::float32;
    std::vector<int64_t> shape;
    const std::byte* data = nullptr;
    size_t bytes = 0;

    int64_t elements() const;
};

// One mapped file; unmapped when the last holder lets go.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const std::byte* data_ = nullptr;
    size_t size_ = 0;
};

// All tensors of "model.safetensors", or of the shards that "model.safetensors.index.json" names.
class SafetensorsWeights {
  public:
    // Throws kessa::Error ("The language model could not be loaded: …") for a missing or malformed file.
    static SafetensorsWeights open(const std::filesystem::path& folder);
    // One file on its own (used by open and by tests).
    static SafetensorsWeights openFile(const std::filesystem::path& file);

    bool contains(const std::string& name) const { return tensors_.count(name) != 0; }
    // The named tensor; throws a load error when it is missing.
    const TensorView& tensor(const std::string& name) const;
    const std::map<std::string, TensorView>& tensors() const { return tensors_; }
    // Gives the memory of a tensor that lies in a mapped file back to the system, for a caller that has
    // copied it: its whole pages are dropped and read again from the file if the view is used later.
    void release(const TensorView& view) const;
    // The files still mapped, and the bytes of the tensors read through a copy.
    size_t mappedBytes() const;
    size_t copiedBytes() const { return copiedBytes_; }

  private:
    // Copies start on a cache line.
    static constexpr size_t kCopyAlignment = 64;
    struct AlignedDelete {
        void operator()(std::byte* bytes) const {
            ::operator delete[](bytes, std::align_val_t(kCopyAlignment));
        }
    };

    void add(const std::filesystem::path& file);
    // Points each view at an aligned copy of its data.
    void copyOut(const std::vector<TensorView*>& views);

    std::vector<std::shared_ptr<MappedFile>> files_;
    std::vector<std::unique_ptr<std::byte[], AlignedDelete>> copies_;
    size_t copiedBytes_ = 0;
    std::map<std::string, TensorView> tensors_;
};

// The sentence of every model load failure.
std::string modelLoadError(const std::string& detail);

}  // namespace kessa
