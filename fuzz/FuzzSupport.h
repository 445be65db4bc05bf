// What the fuzz targets share: the input as text, cut into parts, and a scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kessa::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first count - 1 NUL bytes; always exactly count parts (some may be empty).
std::vector<std::string> parts(std::string_view input, size_t count);

// A folder of this process's own, made on first use and removed at exit.
const std::filesystem::path& scratchFolder();

// Stops the run with a message when a property that must hold does not.
void require(bool holds, const char* what);

}  // namespace kessa::fuzz
