#include <sys/stat.h>

#include <QAccessible>
#include <QMenu>

#include "Kessa/Windows/MicrophoneButton.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

struct Stamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const Stamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};
Stamp stamp(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {info.st_ino, info.st_mtim};
}

class MicrophoneButtonTest : public test::WindowsFixture {
  protected:
    MicrophoneButton& button() {
        if (!button_) {
            button_ = std::make_unique<MicrophoneButton>(*model, [this] {
                ++reads;
                return devices;
            });
            button_->show();
        }
        return *button_;
    }
    // The menu's entries: title and whether it carries the star.
    std::vector<std::pair<QString, bool>> entries() {
        std::vector<std::pair<QString, bool>> shown;
        for (QAction* action : button().choicesMenu()->actions()) {
            if (action->isSeparator()) {
                shown.emplace_back("—", false);
                continue;
            }
            shown.emplace_back(action->text(), !action->icon().isNull());
        }
        return shown;
    }
    QAction* entry(const QString& title) {
        for (QAction* action : button().choicesMenu()->actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    }
    void saveUID(std::optional<std::string> uid) {
        model->update([&](Settings& settings) { settings.inputDeviceUID = uid; });
    }

    std::vector<AudioDevices::Input> devices = {{1, "alsa_input.usb-mic", "USB Microphone"},
                                                {2, "alsa_input.pci-analog", "Built-in Audio"}};
    int reads = 0;
    std::unique_ptr<MicrophoneButton> button_;
};

TEST_F(MicrophoneButtonTest, ChoicesTable) {
    using Entries = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(entries(), (Entries{{"Use system default", true},
                                  {"—", false},
                                  {"USB Microphone", false},
                                  {"Built-in Audio", false}}));
    saveUID("alsa_input.pci-analog");
    EXPECT_EQ(entries(), (Entries{{"Use system default", false},
                                  {"—", false},
                                  {"USB Microphone", false},
                                  {"Built-in Audio", true}}));
    saveUID("alsa_input.gone");
    EXPECT_EQ(entries(), (Entries{{"Use system default", false},
                                  {"—", false},
                                  {"USB Microphone", false},
                                  {"Built-in Audio", false},
                                  {"Disconnected microphone", true}}));

    devices = {{1, "alsa_input.a", "Headset"}, {2, "alsa_input.b", "Headset"}};
    button_.reset();
    saveUID("alsa_input.b");
    EXPECT_EQ(entries(),
              (Entries{{"Use system default", false}, {"—", false}, {"Headset", false}, {"Headset", true}}));
    EXPECT_EQ(button().toolTip(), "Microphone");
    EXPECT_EQ(button().accessibleName(), "Microphone");
}

TEST_F(MicrophoneButtonTest, AChoiceWritesTheUIDAndTheChosenEntryWritesNothing) {
    entry("USB Microphone")->trigger();
    EXPECT_EQ(model->settings().inputDeviceUID, "alsa_input.usb-mic");
    EXPECT_EQ(SettingsStore(home).load().inputDeviceUID, "alsa_input.usb-mic");

    const Stamp before = stamp(home.settingsFile());
    entry("USB Microphone")->trigger();
    EXPECT_EQ(stamp(home.settingsFile()), before);

    entry("Use system default")->trigger();
    EXPECT_EQ(model->settings().inputDeviceUID, std::nullopt);
    EXPECT_EQ(test::readFile(home.settingsFile()).find("inputDeviceUID"), std::string::npos);

    saveUID("alsa_input.gone");
    const Stamp saved = stamp(home.settingsFile());
    entry("Disconnected microphone")->trigger();
    EXPECT_EQ(stamp(home.settingsFile()), saved);

    // A failed save keeps the old choice starred and says why.
    block(home.settingsFile());
    entry("Built-in Audio")->trigger();
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("Settings could not be saved: "));
    EXPECT_TRUE(entries().back().second);
}

TEST_F(MicrophoneButtonTest, DevicesAreReadOnShowAndWhenOneOfOurWindowsTakesTheFocus) {
    button();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(button().microphones(), devices);
    devices.push_back({3, "alsa_input.new", "New Microphone"});
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return reads >= 2; }, 3000));
    EXPECT_EQ(button().microphones().size(), 3u);
    button().hide();
    const int beforeShow = reads;
    button().show();
    EXPECT_EQ(reads, beforeShow + 1);
}

TEST_F(MicrophoneButtonTest, TheChosenEntryIsReadOutAsChosen) {
    saveUID("alsa_input.usb-mic");
    QMenu* menu = button().choicesMenu();
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }, 3000));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(face, nullptr);
    QStringList names;
    for (int i = 0; i < face->childCount(); ++i) names << face->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains("USB Microphone, chosen")) << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("Built-in Audio"));
    test::saveLightAndDark(*menu, "microphone-menu");
    menu->hide();
}

}  // namespace
}  // namespace kessa
