// The microphone menus' choices: "Use system default", one entry per connected input in the order
// given, and one entry for a saved device that is not connected. A plain value built from the saved
// device UID and the connected devices.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kessa {

struct MicrophoneChoices {
    struct Entry {
        std::optional<std::string> uid;  // absent only for the system default
        std::string title;
        bool isChosen = false;

        std::string id() const { return uid.value_or(std::string()); }
        bool operator==(const Entry&) const = default;
    };

    // A connected device: its UID and the name the system gives it.
    using Device = std::pair<std::string, std::string>;

    MicrophoneChoices(const std::optional<std::string>& saved, const std::vector<Device>& connected);

    // The first chosen microphone's title, else "System default microphone".
    std::string chosenTitle() const;

    Entry systemDefault;
    std::vector<Entry> microphones;

    bool operator==(const MicrophoneChoices&) const = default;
};

}  // namespace kessa
