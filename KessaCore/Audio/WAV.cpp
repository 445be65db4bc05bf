#include "KessaCore/Audio/WAV.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KessaCore/Base/Error.h"

namespace kessa {

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr double kLargestRate = 2'147'483'647;
constexpr std::size_t kLargestSampleCount = 2'147'483'629;

void putUInt32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putUInt16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

std::uint32_t uint32At(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t uint16At(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::int16_t pcmValue(float sample) {
    // Not-a-number fails the comparison and becomes full scale, like anything of 1 or more.
    if (!(sample < 1.0f)) return 32767;
    return static_cast<std::int16_t>(std::round(std::max(sample, -1.0f) * 32767.0f));
}

}  // namespace

std::vector<float> WAV::kept(std::span<const float> samples) {
    std::vector<float> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) result[i] = static_cast<float>(pcmValue(samples[i])) / 32767.0f;
    return result;
}

std::string WAV::encode(std::span<const float> samples, double sampleRate) {
    double rate = std::round(sampleRate);
    if (!(rate >= 0 && rate <= kLargestRate))
        throw Error("The audio cannot be stored: its sample rate is out of range.");
    if (samples.size() > kLargestSampleCount) throw Error("The audio cannot be stored: it is too long.");
    const auto rateField = static_cast<std::uint32_t>(rate);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);

    std::string out;
    out.reserve(kHeaderBytes + dataBytes);
    out += "RIFF";
    putUInt32(out, 36 + dataBytes);
    out += "WAVE";
    out += "fmt ";
    putUInt32(out, 16);
    putUInt16(out, 1);  // integer PCM
    putUInt16(out, 1);  // one channel
    putUInt32(out, rateField);
    putUInt32(out, rateField * 2);
    putUInt16(out, 2);   // block alignment
    putUInt16(out, 16);  // bits per sample
    out += "data";
    putUInt32(out, dataBytes);
    for (float sample : samples) putUInt16(out, static_cast<std::uint16_t>(pcmValue(sample)));
    return out;
}

std::optional<WAV::Decoded> WAV::decode(std::string_view bytes) {
    if (bytes.size() <= kHeaderBytes) return std::nullopt;
    if (bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;

    std::optional<double> rate;
    std::size_t offset = 12;
    while (true) {
        if (bytes.size() - offset < 8) return std::nullopt;
        std::string_view id = bytes.substr(offset, 4);
        const std::size_t length = uint32At(bytes, offset + 4);
        const std::size_t body = offset + 8;
        if (length > bytes.size() - body) return std::nullopt;

        if (id == "fmt ") {
            if (length < 16 || uint16At(bytes, body) != 1 || uint16At(bytes, body + 2) != 1 ||
                uint16At(bytes, body + 14) != 16)
                return std::nullopt;
            // A rate of 0 would make every later duration a division by zero.
            std::uint32_t fileRate = uint32At(bytes, body + 4);
            if (fileRate == 0) return std::nullopt;
            rate = fileRate;
        } else if (id == "data" && rate) {
            Decoded decoded;
            decoded.sampleRate = *rate;
            decoded.samples.reserve(length / 2);
            for (std::size_t at = body; at + 1 < body + length; at += 2)
                decoded.samples.push_back(static_cast<float>(static_cast<std::int16_t>(uint16At(bytes, at))) /
                                          32767.0f);
            return decoded;
        }
        // Chunk bodies of odd length carry one padding byte.
        offset = body + length + (length & 1);
        if (offset >= bytes.size()) return std::nullopt;
    }
}

}  // namespace kessa
