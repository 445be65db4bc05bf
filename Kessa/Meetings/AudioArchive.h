// Re-encodes a finished meeting's channel files to Opus (16 kHz mono, 16 kbit/s, 20 ms packets) in a
// CAF container, and deletes a PCM file only once its archive decodes back to the full length. Never
// throws: what cannot be archived stays as it was and is tried again the next time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kessa::AudioArchive {

inline constexpr int kRate = 16000;
inline constexpr int kBitRate = 16000;
inline constexpr int kFramesPerPacket = 320;
inline constexpr std::int64_t kBlockFrames = 160'000;
inline constexpr std::int64_t kLengthSlackFrames = 1600;  // 0.1 s

// Archives "you.caf" and then "others.caf" of a meeting's audio folder.
void compress(const std::filesystem::path& folder);

// The archive of a channel file: "you.caf" gives "you.opus.caf".
std::filesystem::path archive(const std::filesystem::path& channelFile);

// The frames an archive decodes to, less the encoder's priming; none when it cannot be read or decoded.
std::optional<std::int64_t> decodedFrames(const std::filesystem::path& archive);

// True when the archive decodes to at least the PCM length less 0.1 s.
bool longEnough(const std::filesystem::path& archive, std::int64_t pcmFrames);

}  // namespace kessa::AudioArchive
