// The machine's microphones: the sound server's sources that are not monitors of an output, with the
// source name as the persistent UID and its description as the name. Reads the server synchronously.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Platform/AudioCapture.h"
#include "KessaCore/Audio/MicrophoneChoices.h"

namespace kessa {

struct AudioDevices {
    struct Input {
        std::uint32_t id = 0;  // the server's source index
        std::string uid;
        std::string name;

        bool operator==(const Input&) const = default;
    };

    // Nothing when the server cannot be reached.
    static std::vector<Input> inputs();
    static std::vector<Input> inputs(AudioCapture& capture);
    static std::vector<Input> inputs(const AudioCapture::Listing& listing);

    // The id of the first input whose UID is exactly uid.
    static std::optional<std::uint32_t> device(const std::string& uid);
    static std::optional<std::uint32_t> device(const std::string& uid, const std::vector<Input>& inputs);

    // The menus' choices from the saved UID and these inputs, in order.
    static MicrophoneChoices choices(const std::optional<std::string>& saved,
                                     const std::vector<Input>& inputs);
};

}  // namespace kessa
