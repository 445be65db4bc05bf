#include "Kessa/Meetings/CafChunks.h"

#include <unistd.h>

#include <cerrno>

namespace kessa {

std::optional<CafChunk> readCafChunk(int fd, std::int64_t offset, std::int64_t length) {
    unsigned char bytes[CafChunk::kHeaderBytes];
    if (offset < 0 || offset + CafChunk::kHeaderBytes > length ||
        ::pread(fd, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes))
        return std::nullopt;
    CafChunk chunk;
    chunk.offset = offset;
    std::memcpy(chunk.type, bytes, 4);
    std::uint64_t size = 0;
    for (int i = 4; i < 12; ++i) size = (size << 8) | bytes[i];
    chunk.size = static_cast<std::int64_t>(size);
    return chunk;
}

CafDataChunk findCafData(int fd, std::int64_t length) {
    unsigned char header[8];
    if (::pread(fd, header, sizeof header, 0) != sizeof header || std::memcmp(header, "caff", 4) != 0)
        return {std::nullopt, "it is not a CAF file"};
    std::int64_t offset = sizeof header;
    while (offset + CafChunk::kHeaderBytes <= length) {
        errno = 0;
        const auto chunk = readCafChunk(fd, offset, length);
        if (!chunk) return {std::nullopt, errno != 0 ? std::strerror(errno) : "it could not be read"};
        if (chunk->is("data")) return {chunk, {}};
        if (!chunk->fits(length)) break;
        offset = chunk->start() + chunk->size;
    }
    return {std::nullopt, "it has no sound data"};
}

}  // namespace kessa
