// The dictation audio file: mono samples as a minimal 16-bit PCM WAV and back. The decoder accepts
// exactly that sample format, with any extra chunks, and gives nothing for every other input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

struct WAV {
    struct Decoded {
        std::vector<float> samples;
        double sampleRate = 0;

        bool operator==(const Decoded&) const = default;
    };

    // A 44-byte header and the samples clipped to -1…1 and scaled by 32767. The rate is rounded
    // to whole hertz; a rate outside 0…2,147,483,647 or more than 2,147,483,629 samples throws Error.
    static std::string encode(std::span<const float> samples, double sampleRate);

    // Samples divided by 32767 with the file's rate; nothing for anything but 16-bit mono integer PCM
    // with a non-zero rate, a format chunk before the data, and chunk lengths that fit the data.
    static std::optional<Decoded> decode(std::string_view bytes);

    // The samples as a file keeps them, what decode(encode(samples)) gives: audio transcribed from
    // these is the audio the file holds, so that it gives the same text when read again.
    static std::vector<float> kept(std::span<const float> samples);
};

}  // namespace kessa
