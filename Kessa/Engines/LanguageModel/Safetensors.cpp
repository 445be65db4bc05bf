#include "Kessa/Engines/LanguageModel/Safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"

namespace kessa {

namespace fs = std::filesystem;

std::string modelLoadError(const std::string& detail) {
    return "The language model could not be loaded: " + detail;
}

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw Error(modelLoadError(detail));
}

size_t elementSize(TensorType type) {
    switch (type) {
        case TensorType::float32:
        case TensorType::uint32:
        case TensorType::int32:
            return 4;
        case TensorType::float16:
        case TensorType::bfloat16:
            return 2;
        case TensorType::uint8:
            return 1;
    }
    return 1;
}

bool parseType(const std::string& text, TensorType& type) {
    static const std::map<std::string, TensorType> types = {
        {"F32", TensorType::float32}, {"F16", TensorType::float16}, {"BF16", TensorType::bfloat16},
        {"U32", TensorType::uint32},  {"I32", TensorType::int32},   {"U8", TensorType::uint8}};
    auto found = types.find(text);
    if (found == types.end()) return false;
    type = found->second;
    return true;
}

}  // namespace

int64_t TensorView::elements() const {
    int64_t count = 1;
    for (int64_t d : shape) count *= d;
    return count;
}

MappedFile::MappedFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + file.filename().string() + ": " + std::strerror(errno) + ".");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(file.filename().string() + " is not a regular file.");
    }
    size_ = static_cast<size_t>(status.st_size);
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            fail("cannot map " + file.filename().string() + ": " + std::strerror(errno) + ".");
        }
        data_ = static_cast<const std::byte*>(mapped);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
}

void SafetensorsWeights::add(const fs::path& file) {
    auto mapped = std::make_shared<MappedFile>(file);
    const std::string name = file.filename().string();
    if (mapped->size() < 8) fail(name + " is too short to be a safetensors file.");
    uint64_t headerSize = 0;
    std::memcpy(&headerSize, mapped->data(), 8);  // little-endian on every machine we run on
    if (headerSize > mapped->size() - 8) fail("the header of " + name + " does not fit the file.");
    const char* headerText = reinterpret_cast<const char*>(mapped->data() + 8);
    nlohmann::json header = nlohmann::json::parse(headerText, headerText + headerSize, nullptr, false);
    if (!header.is_object()) fail("the header of " + name + " is not valid JSON.");
    const size_t dataStart = 8 + headerSize;
    const size_t dataSize = mapped->size() - dataStart;
    std::vector<TensorView*> misaligned;
    size_t inPlace = 0;
    for (auto& [key, entry] : header.items()) {
        if (key == "__metadata__") continue;
        const std::string where = "tensor " + key + " in " + name;
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") ||
            !entry.contains("data_offsets"))
            fail(where + " has an incomplete description.");
        TensorView view;
        if (!entry["dtype"].is_string() || !parseType(entry["dtype"].get<std::string>(), view.type))
            fail(where + " has an unsupported type.");
        const auto& shape = entry["shape"];
        const auto& offsets = entry["data_offsets"];
        if (!shape.is_array() || !offsets.is_array() || offsets.size() != 2)
            fail(where + " has a malformed shape or offsets.");
        uint64_t count = 1;
        for (const auto& d : shape) {
            if (!d.is_number_unsigned()) fail(where + " has a malformed shape.");
            uint64_t extent = d.get<uint64_t>();
            if (extent > (uint64_t{1} << 40) || (extent != 0 && count > (uint64_t{1} << 40) / extent))
                fail(where + " is too large.");
            count *= extent;
            view.shape.push_back(static_cast<int64_t>(extent));
        }
        if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned())
            fail(where + " has malformed offsets.");
        uint64_t begin = offsets[0].get<uint64_t>(), end = offsets[1].get<uint64_t>();
        if (begin > end || end > dataSize) fail(where + " lies outside the file.");
        if (end - begin != count * elementSize(view.type))
            fail(where + " has a size that does not match its shape.");
        if (tensors_.count(key)) fail(where + " appears twice.");
        view.data = mapped->data() + dataStart + begin;
        view.bytes = end - begin;
        // The mapping starts on a page, so a tensor is aligned exactly when its file offset is. The
        // format does not promise that (MLX writes its header unpadded): such a tensor is read through a
        // copy, so every element is read at its own alignment.
        if ((dataStart + begin) % elementSize(view.type) != 0)
            misaligned.push_back(&tensors_.emplace(key, std::move(view)).first->second);
        else {
            tensors_.emplace(key, std::move(view));
            ++inPlace;
        }
    }
    copyOut(misaligned);
    if (inPlace > 0) files_.push_back(std::move(mapped));
}

void SafetensorsWeights::copyOut(const std::vector<TensorView*>& views) {
    if (views.empty()) return;
    // One buffer for all of a file's misaligned tensors.
    constexpr size_t kLine = kCopyAlignment;
    size_t total = 0;
    for (const TensorView* view : views) total += (view->bytes + kLine - 1) / kLine * kLine;
    auto& copy = copies_.emplace_back(
        static_cast<std::byte*>(::operator new[](total, std::align_val_t(kLine))), AlignedDelete{});
    std::byte* at = copy.get();
    for (TensorView* view : views) {
        std::memcpy(at, view->data, view->bytes);
        view->data = at;
        at += (view->bytes + kLine - 1) / kLine * kLine;
    }
    copiedBytes_ += total;
}

SafetensorsWeights SafetensorsWeights::openFile(const fs::path& file) {
    SafetensorsWeights weights;
    weights.add(file);
    return weights;
}

SafetensorsWeights SafetensorsWeights::open(const fs::path& folder) {
    SafetensorsWeights weights;
    const fs::path single = folder / "model.safetensors";
    const fs::path index = folder / "model.safetensors.index.json";
    std::error_code error;
    if (fs::exists(single, error)) {
        weights.add(single);
        return weights;
    }
    if (!fs::exists(index, error)) fail("the folder holds no model.safetensors.");
    std::ifstream stream(index);
    nlohmann::json json = nlohmann::json::parse(stream, nullptr, false);
    if (!json.is_object() || !json.contains("weight_map") || !json["weight_map"].is_object())
        fail("model.safetensors.index.json is malformed.");
    std::set<std::string> shards;
    for (auto& [tensorName, shard] : json["weight_map"].items()) {
        if (!shard.is_string()) fail("model.safetensors.index.json is malformed.");
        const std::string shardName = shard.get<std::string>();
        if (!ModelFiles::isShardName(shardName))
            fail("model.safetensors.index.json names an invalid shard.");
        shards.insert(shardName);
    }
    for (const auto& shard : shards) weights.add(folder / shard);
    return weights;
}

const TensorView& SafetensorsWeights::tensor(const std::string& name) const {
    auto found = tensors_.find(name);
    if (found == tensors_.end()) fail("the weights lack " + name + ".");
    return found->second;
}

void SafetensorsWeights::release(const TensorView& view) const {
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(view.data), end = begin + view.bytes;
    for (const auto& file : files_) {
        const uintptr_t mapped = reinterpret_cast<uintptr_t>(file->data());
        if (begin < mapped || end > mapped + file->size()) continue;
        const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
        if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        return;
    }
}

size_t SafetensorsWeights::mappedBytes() const {
    size_t total = 0;
    for (const auto& file : files_) total += file->size();
    return total;
}

}  // namespace kessa
