#include "KessaCore/Audio/MicrophoneChoices.h"

#include <algorithm>

namespace kessa {

MicrophoneChoices::MicrophoneChoices(const std::optional<std::string>& saved,
                                     const std::vector<Device>& connected)
    : systemDefault{std::nullopt, "Use system default", !saved.has_value()} {
    for (const auto& [uid, name] : connected) microphones.push_back({uid, name, saved == uid});
    const bool savedIsConnected = std::any_of(connected.begin(), connected.end(),
                                              [&](const Device& device) { return saved == device.first; });
    if (saved && !savedIsConnected) microphones.push_back({saved, "Disconnected microphone", true});
}

std::string MicrophoneChoices::chosenTitle() const {
    for (const auto& entry : microphones) {
        if (entry.isChosen) return entry.title;
    }
    return "System default microphone";
}

}  // namespace kessa
