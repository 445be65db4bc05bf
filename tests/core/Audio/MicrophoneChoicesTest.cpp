#include <gtest/gtest.h>

#include "KessaCore/Audio/MicrophoneChoices.h"

namespace kessa {
namespace {

using Entry = MicrophoneChoices::Entry;

const std::vector<MicrophoneChoices::Device> kConnected{{"alsa_input.usb", "USB Microphone"},
                                                        {"alsa_input.pci", "Built-in Audio"}};

TEST(MicrophoneChoicesTest, WithoutASavedDeviceTheSystemDefaultIsChosen) {
    const MicrophoneChoices choices(std::nullopt, kConnected);
    EXPECT_EQ(choices.systemDefault, (Entry{std::nullopt, "Use system default", true}));
    EXPECT_EQ(choices.systemDefault.id(), "");
    EXPECT_EQ(choices.microphones, (std::vector<Entry>{{"alsa_input.usb", "USB Microphone", false},
                                                       {"alsa_input.pci", "Built-in Audio", false}}));
    EXPECT_EQ(choices.chosenTitle(), "System default microphone");
}

TEST(MicrophoneChoicesTest, ASavedConnectedDeviceIsTheOnlyChoice) {
    const MicrophoneChoices choices(std::string("alsa_input.pci"), kConnected);
    EXPECT_FALSE(choices.systemDefault.isChosen);
    EXPECT_EQ(choices.microphones, (std::vector<Entry>{{"alsa_input.usb", "USB Microphone", false},
                                                       {"alsa_input.pci", "Built-in Audio", true}}));
    EXPECT_EQ(choices.microphones[1].id(), "alsa_input.pci");
    EXPECT_EQ(choices.chosenTitle(), "Built-in Audio");
}

TEST(MicrophoneChoicesTest, ASavedDeviceThatIsGoneGetsOneEntryAtTheEnd) {
    for (const auto& connected : {kConnected, std::vector<MicrophoneChoices::Device>{}}) {
        const MicrophoneChoices choices(std::string("bluez_source.headset"), connected);
        EXPECT_FALSE(choices.systemDefault.isChosen);
        ASSERT_EQ(choices.microphones.size(), connected.size() + 1);
        EXPECT_EQ(choices.microphones.back(),
                  (Entry{"bluez_source.headset", "Disconnected microphone", true}));
        EXPECT_EQ(choices.chosenTitle(), "Disconnected microphone");
    }
}

TEST(MicrophoneChoicesTest, DevicesSharingTheSavedUIDAreAllChosenAndTheFirstNamesTheChoice) {
    const MicrophoneChoices choices(std::string("twin"),
                                    {{"twin", "Left"}, {"other", "Other"}, {"twin", "Right"}});
    ASSERT_EQ(choices.microphones.size(), 3u);
    EXPECT_TRUE(choices.microphones[0].isChosen);
    EXPECT_FALSE(choices.microphones[1].isChosen);
    EXPECT_TRUE(choices.microphones[2].isChosen);
    EXPECT_EQ(choices.chosenTitle(), "Left");
}

TEST(MicrophoneChoicesTest, AnEmptySavedUIDIsASavedChoiceNotTheDefault) {
    const MicrophoneChoices choices(std::string(), kConnected);
    EXPECT_FALSE(choices.systemDefault.isChosen);
    EXPECT_EQ(choices.microphones.back(), (Entry{std::string(), "Disconnected microphone", true}));
}

}  // namespace
}  // namespace kessa
