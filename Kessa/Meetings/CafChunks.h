// The chunk layout of a CAF file, as far as the channel files need it: after the 8-byte file header,
// chunks of a four-letter type, a big-endian 64-bit size and that many bytes, up to the 'data' chunk
// that holds the sound (a 4-byte edit count, then the frames).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace kessa {

struct CafChunk {
    static constexpr std::int64_t kHeaderBytes = 12;

    std::int64_t offset = 0;  // where its header starts
    char type[4]{};
    // As stated: a writer that was stopped may have left anything here.
    std::int64_t size = 0;

    std::int64_t start() const { return offset + kHeaderBytes; }
    // Where a 'data' chunk's frames begin, after its 4-byte edit count.
    std::int64_t sound() const { return start() + 4; }
    bool is(const char (&name)[5]) const { return std::memcmp(type, name, 4) == 0; }
    // Whether the stated size ends inside a file of that length.
    bool fits(std::int64_t length) const { return size >= 0 && size <= length - start(); }
};

// The chunk header at the offset of an open file `length` bytes long; nothing when no whole header
// can be read there.
std::optional<CafChunk> readCafChunk(int fd, std::int64_t offset, std::int64_t length);

struct CafDataChunk {
    std::optional<CafChunk> chunk;
    // Why there is none, in a few lower-case words ("it is not a CAF file").
    std::string problem;
};

// Walks from the file header through whole chunks to the 'data' chunk; its own size is not checked.
CafDataChunk findCafData(int fd, std::int64_t length);

}  // namespace kessa
