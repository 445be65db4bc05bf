#include "Kessa/Dictation/AudioDevices.h"

#include "Kessa/Platform/PulseAudioCapture.h"

namespace kessa {

std::vector<AudioDevices::Input> AudioDevices::inputs() {
    PulseAudioCapture capture;
    return inputs(capture);
}

std::vector<AudioDevices::Input> AudioDevices::inputs(AudioCapture& capture) {
    try {
        return inputs(capture.list());
    } catch (const AudioCapture::Refusal&) {
        return {};
    }
}

std::vector<AudioDevices::Input> AudioDevices::inputs(const AudioCapture::Listing& listing) {
    std::vector<Input> found;
    for (const auto& source : listing.sources) {
        if (!source.isMonitor && !source.name.empty() && !source.description.empty())
            found.push_back({source.index, source.name, source.description});
    }
    return found;
}

std::optional<std::uint32_t> AudioDevices::device(const std::string& uid) {
    return device(uid, inputs());
}

std::optional<std::uint32_t> AudioDevices::device(const std::string& uid, const std::vector<Input>& inputs) {
    for (const auto& input : inputs) {
        if (input.uid == uid) return input.id;
    }
    return std::nullopt;
}

MicrophoneChoices AudioDevices::choices(const std::optional<std::string>& saved,
                                        const std::vector<Input>& inputs) {
    std::vector<MicrophoneChoices::Device> connected;
    for (const auto& input : inputs) connected.emplace_back(input.uid, input.name);
    return MicrophoneChoices(saved, connected);
}

}  // namespace kessa
