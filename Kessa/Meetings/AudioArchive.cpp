#include "Kessa/Meetings/AudioArchive.h"

#include <fcntl.h>
#include <opus/opus.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Kessa/Meetings/MeetingAudio.h"
#include "KessaCore/Base/Error.h"

namespace kessa::AudioArchive {
namespace fs = std::filesystem;

namespace {

constexpr int kLongestPacketFrames = 5760;  // 120 ms at 48 kHz, the decoder's upper bound

void putBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t getBigEndian(const std::string& in, size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

std::string chunkHeader(const char* type, std::int64_t size) {
    std::string out(type, 4);
    putBigEndian(out, static_cast<std::uint64_t>(size), 8);
    return out;
}

// The 'desc' chunk: sample rate, "opus", flags 0, variable bytes per packet, 320 frames per packet,
// one channel, bits per channel 0. (The chunk has no bytes-per-frame field: it is 0 by definition.)
std::string descChunk() {
    std::string body;
    double rate = kRate;
    std::uint64_t rateBits = 0;
    std::memcpy(&rateBits, &rate, sizeof rate);
    putBigEndian(body, rateBits, 8);
    body += "opus";
    for (std::uint32_t field : {0u, 0u, static_cast<std::uint32_t>(kFramesPerPacket), 1u, 0u})
        putBigEndian(body, field, 4);
    return chunkHeader("desc", static_cast<std::int64_t>(body.size())) + body;
}

// The 'pakt' chunk: counts, then each packet's byte size as a variable-length integer.
std::string paktChunk(const std::vector<int>& sizes, std::int64_t validFrames, int priming, int remainder) {
    std::string body;
    putBigEndian(body, sizes.size(), 8);
    putBigEndian(body, static_cast<std::uint64_t>(validFrames), 8);
    putBigEndian(body, static_cast<std::uint32_t>(priming), 4);
    putBigEndian(body, static_cast<std::uint32_t>(remainder), 4);
    for (int size : sizes) {
        unsigned char groups[5];
        int count = 0;
        auto value = static_cast<std::uint32_t>(size);
        do {
            groups[count++] = value & 0x7f;
            value >>= 7;
        } while (value != 0);
        while (count > 0) {
            --count;
            body.push_back(static_cast<char>(groups[count] | (count > 0 ? 0x80 : 0)));
        }
    }
    return chunkHeader("pakt", static_cast<std::int64_t>(body.size())) + body;
}

class Encoder {
  public:
    Encoder() {
        int error = 0;
        encoder_ = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
        if (encoder_ == nullptr)
            throw Error(std::string("Could not start the Opus encoder: ") + opus_strerror(error));
        if (opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitRate)) != OPUS_OK ||
            opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookahead_)) != OPUS_OK)
            throw Error("Could not set up the Opus encoder.");
    }
    ~Encoder() { opus_encoder_destroy(encoder_); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    int lookahead() const { return lookahead_; }

    // One 320-frame packet.
    std::string encode(const opus_int16* frames) {
        unsigned char packet[1500];
        const opus_int32 bytes = opus_encode(encoder_, frames, kFramesPerPacket, packet, sizeof packet);
        if (bytes < 0) throw Error(std::string("Could not encode the sound: ") + opus_strerror(bytes));
        return std::string(reinterpret_cast<const char*>(packet), static_cast<size_t>(bytes));
    }

  private:
    OpusEncoder* encoder_ = nullptr;
    opus_int32 lookahead_ = 0;
};

// Writes the archive of a 16 kHz mono PCM file to `out`; throws Error on any failure.
void encode(SNDFILE* pcm, std::int64_t pcmFrames, std::FILE* out) {
    Encoder encoder;
    const int priming = encoder.lookahead();
    const std::string head = std::string("caff") + std::string("\x00\x01\x00\x00", 4) + descChunk();
    // The data size is filled in once the packets are written; the packet table follows the data.
    const std::string dataHead = chunkHeader("data", 0) + std::string(4, '\0');
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
        std::fwrite(dataHead.data(), 1, dataHead.size(), out) != dataHead.size())
        throw Error("Could not write the archive.");

    std::vector<int> sizes;
    std::int64_t dataBytes = 4;
    std::vector<opus_int16> block(static_cast<size_t>(kBlockFrames) + kFramesPerPacket);
    size_t pending = 0;
    auto flushPackets = [&](bool last) {
        size_t at = 0;
        while (pending > at && (pending - at >= static_cast<size_t>(kFramesPerPacket) || last)) {
            if (pending - at < static_cast<size_t>(kFramesPerPacket))
                std::fill(block.begin() + static_cast<std::ptrdiff_t>(pending),
                          block.begin() + static_cast<std::ptrdiff_t>(at + kFramesPerPacket), 0);
            const std::string packet = encoder.encode(block.data() + at);
            if (std::fwrite(packet.data(), 1, packet.size(), out) != packet.size())
                throw Error("Could not write the archive.");
            sizes.push_back(static_cast<int>(packet.size()));
            dataBytes += static_cast<std::int64_t>(packet.size());
            at += kFramesPerPacket;
        }
        const size_t left = pending > at ? pending - at : 0;
        std::copy(block.begin() + static_cast<std::ptrdiff_t>(at),
                  block.begin() + static_cast<std::ptrdiff_t>(at + left), block.begin());
        pending = left;
    };

    std::int64_t position = 0;
    while (position < pcmFrames) {
        const sf_count_t want = std::min<std::int64_t>(kBlockFrames, pcmFrames - position);
        const sf_count_t got = sf_readf_short(pcm, block.data() + pending, want);
        if (got < 0 || sf_error(pcm) != SF_ERR_NO_ERROR) throw Error("Could not read the sound file.");
        if (got == 0) break;
        position += got;
        pending += static_cast<size_t>(got);
        flushPackets(false);
    }
    // The encoder holds back its lookahead: feed that much silence so every real frame comes out.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(pending),
              block.begin() + static_cast<std::ptrdiff_t>(pending) + priming, 0);
    pending += static_cast<size_t>(priming);
    flushPackets(true);

    const std::int64_t total = static_cast<std::int64_t>(sizes.size()) * kFramesPerPacket;
    const auto remainder = static_cast<int>(total - position - priming);
    const std::string pakt = paktChunk(sizes, position, priming, remainder);
    std::string dataSize;
    putBigEndian(dataSize, static_cast<std::uint64_t>(dataBytes), 8);
    if (std::fwrite(pakt.data(), 1, pakt.size(), out) != pakt.size() ||
        std::fseek(out, static_cast<long>(head.size() + 4), SEEK_SET) != 0 ||
        std::fwrite(dataSize.data(), 1, dataSize.size(), out) != dataSize.size() || std::fflush(out) != 0 ||
        ::fsync(::fileno(out)) != 0)
        throw Error("Could not write the archive.");
}

void archiveChannel(const fs::path& pcmPath) {
    std::error_code ignored;
    if (!fs::exists(pcmPath, ignored)) return;
    // A crashed recording's header counts fewer frames than the file holds: never encode or delete it so.
    try {
        repairChannelFile(pcmPath);
    } catch (const Error&) {
        return;
    }
    SF_INFO info{};
    SNDFILE* pcm = sf_open(pcmPath.c_str(), SFM_READ, &info);
    if (pcm == nullptr) return;
    if (info.frames == 0) {
        sf_close(pcm);
        fs::remove(pcmPath, ignored);
        return;
    }
    if (info.samplerate != kRate || info.channels != 1) {
        sf_close(pcm);
        return;
    }
    const fs::path target = archive(pcmPath);
    std::string pattern = (pcmPath.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());  // 0600 from the start
    if (fd < 0) {
        sf_close(pcm);
        return;
    }
    const fs::path temporary(pattern);
    std::FILE* out = ::fdopen(fd, "w+b");
    bool encoded = out != nullptr;
    if (out == nullptr) ::close(fd);
    try {
        if (encoded) encode(pcm, info.frames, out);
    } catch (const Error&) {
        encoded = false;
    }
    sf_close(pcm);
    if (out != nullptr && std::fclose(out) != 0) encoded = false;
    if (!encoded || !longEnough(temporary, info.frames)) {
        fs::remove(temporary, ignored);
        return;
    }
    fs::rename(temporary, target, ignored);
    if (ignored) {
        fs::remove(temporary, ignored);
        return;
    }
    fs::remove(pcmPath, ignored);
}

}  // namespace

fs::path archive(const fs::path& channelFile) {
    fs::path result = channelFile;
    result.replace_extension("opus.caf");
    return result;
}

std::optional<std::int64_t> decodedFrames(const fs::path& archivePath) {
    std::ifstream file(archivePath, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8 || bytes.compare(0, 4, "caff") != 0) return std::nullopt;

    bool opusDescription = false;
    std::optional<std::pair<size_t, size_t>> data;  // first packet byte, byte count
    std::vector<std::int64_t> sizes;
    std::int64_t priming = -1;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::string type = bytes.substr(at, 4);
        const auto size = static_cast<std::int64_t>(getBigEndian(bytes, at + 4, 8));
        const size_t body = at + 12;
        if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() - body) return std::nullopt;
        const auto length = static_cast<size_t>(size);
        if (type == "desc" && length >= 32) {
            std::uint64_t rateBits = getBigEndian(bytes, body, 8);
            double rate = 0;
            std::memcpy(&rate, &rateBits, sizeof rate);
            opusDescription =
                rate == kRate && bytes.compare(body + 8, 4, "opus") == 0 &&
                getBigEndian(bytes, body + 20, 4) == static_cast<std::uint64_t>(kFramesPerPacket) &&
                getBigEndian(bytes, body + 24, 4) == 1;
        } else if (type == "data" && length >= 4) {
            data = std::make_pair(body + 4, length - 4);
        } else if (type == "pakt" && length >= 24) {
            const std::uint64_t count = getBigEndian(bytes, body, 8);
            priming = static_cast<std::int64_t>(getBigEndian(bytes, body + 16, 4));
            size_t read = body + 24;
            for (std::uint64_t packet = 0; packet < count; ++packet) {
                std::int64_t value = 0;
                unsigned char byte = 0x80;
                for (int group = 0; (byte & 0x80) != 0; ++group) {
                    if (read >= body + length || group == 5) return std::nullopt;
                    byte = static_cast<unsigned char>(bytes[read++]);
                    value = (value << 7) | (byte & 0x7f);
                }
                sizes.push_back(value);
            }
        }
        at = body + length;
    }
    if (!opusDescription || !data || priming < 0) return std::nullopt;

    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
    if (decoder == nullptr) return std::nullopt;
    std::vector<opus_int16> pcm(kLongestPacketFrames);
    std::int64_t decoded = 0;
    size_t offset = data->first;
    const size_t end = data->first + data->second;
    bool whole = true;
    for (std::int64_t size : sizes) {
        if (size <= 0 || offset + static_cast<size_t>(size) > end) {
            whole = false;
            break;
        }
        const int frames = opus_decode(decoder, reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                                       static_cast<opus_int32>(size), pcm.data(), kLongestPacketFrames, 0);
        if (frames < 0) {
            whole = false;
            break;
        }
        decoded += frames;
        offset += static_cast<size_t>(size);
    }
    opus_decoder_destroy(decoder);
    if (!whole || offset != end) return std::nullopt;
    return decoded - priming;
}

bool longEnough(const fs::path& archivePath, std::int64_t pcmFrames) {
    const std::optional<std::int64_t> frames = decodedFrames(archivePath);
    return frames && *frames >= pcmFrames - kLengthSlackFrames;
}

void compress(const fs::path& folder) {
    // A meeting or audio folder that is a link points out of the data folder: what lies there is not
    // ours to replace or delete.
    std::error_code ignored;
    if (fs::is_symlink(folder, ignored) || fs::is_symlink(folder.parent_path(), ignored)) return;
    for (const char* name : {"you.caf", "others.caf"}) {
        if (fs::is_symlink(folder / name, ignored)) continue;
        try {
            archiveChannel(folder / name);
        } catch (const std::exception&) {
            // Kept as it was; tried again at the next compression.
        }
    }
}

}  // namespace kessa::AudioArchive
