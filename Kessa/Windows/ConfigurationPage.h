// The "configuration" section: the four global shortcuts, the recorder style, launch on login, how long
// recordings stay, the update switches, and behind "Advanced settings" pasting, the clipboard, the
// result card, the tray click, the language model's active time and the owner's name in prompts.
// Every setting goes through KessaModel::update. A settings change never rebuilds the page: each
// control is set again from the stored settings with its signals blocked, so a refused save shows
// the stored value and no control loses the focus.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/Settings.h"

class QComboBox;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace kessa {

class ChoiceCard;
class KessaModel;
class OrletRow;
class ShortcutRecorder;
class Switch;
class UpdateSwitches;

class ConfigurationPage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCardSpacing = 22;
    // The fixed choices of the language model's active time, in minutes.
    static constexpr std::int64_t kActiveMinutes[] = {1, 5, 10, 15, 30, 60, 120};

    // Which half shows: read from the main window's navigation, turned on by the page's entry.
    struct Navigation {
        std::function<bool()> advancedSettings;
        std::function<void(bool)> setAdvancedSettings;
    };
    // What the page reads of the system; the defaults read the real one.
    struct System {
        // The account's full name: the first field of its passwd GECOS entry.
        std::function<std::string()> fullUserName;
        // The version shown, "dev" for a build without one.
        std::function<std::string()> version;
        std::function<AppIdentity()> identity;
        std::function<std::chrono::system_clock::time_point()> now;

        static System real();
    };

    // `updates` may be null: the Updates card then shows the version row only.
    ConfigurationPage(KessaModel& model, Navigation navigation, UpdateSwitches* updates,
                      System system = System::real(), QWidget* parent = nullptr);
    ~ConfigurationPage() override;

    // Shows the half the navigation names; the host calls this when the navigation changes.
    void navigationChanged();

    bool showsAdvanced() const;
    QWidget* mainHalf() const { return main_; }
    QWidget* advancedHalf() const { return advanced_; }
    const std::optional<QString>& loginError() const { return loginError_; }
    // The shortcut row of that title ("Toggle Recording"), null when there is none.
    OrletRow* shortcutRowTitled(const QString& title) const;

    // "Every day", or "Every day · last checked " and the date relative to now.
    static QString lastChecked(std::optional<std::chrono::system_clock::time_point> lastCheck,
                               std::chrono::system_clock::time_point now);
    // The full user name of the account running the program.
    static std::string fullUserName();

  private:
    QWidget* buildMain();
    QWidget* buildAdvanced();
    QWidget* buildUpdatesCard();
    void rebuildUpdatesCard();
    QWidget* shortcutRow(const QString& title, const QString& subtitle,
                         std::optional<Trigger> Shortcuts::*field, bool modifierOnly, bool acceptsEscape);
    Switch* boundSwitch(const QString& name, bool Settings::*field);
    void setLaunchAtLogin(bool on);
    void showLoginError();
    void fillActiveMinutes();
    // Sets every control from the stored settings, signals blocked.
    void sync();
    void syncUpdates();
    // Says under each shortcut that another program holds it, and restores the subtitle once freed.
    void syncHeldKeys();

    KessaModel& model_;
    Navigation navigation_;
    UpdateSwitches* updates_;
    System system_;
    std::optional<QString> loginError_;

    QStackedLayout* halves_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* advanced_ = nullptr;
    QVBoxLayout* mainColumn_ = nullptr;
    QWidget* updatesCard_ = nullptr;
    bool updatesShownChecking_ = false;

    std::vector<ChoiceCard*> styleCards_;
    std::vector<ShortcutRecorder*> recorders_;
    struct ShortcutRowParts {
        OrletRow* row;
        QString subtitle;
        std::optional<Trigger> Shortcuts::*field;
        ShortcutRecorder* recorder;
    };
    std::vector<ShortcutRowParts> shortcutRows_;
    OrletRow* loginRow_ = nullptr;
    Switch* launchAtLogin_ = nullptr;
    QComboBox* keepRecordingsFor_ = nullptr;
    QComboBox* clipboard_ = nullptr;
    QComboBox* activeMinutes_ = nullptr;
    Switch* checksAutomatically_ = nullptr;
    Switch* installsAutomatically_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    OrletRow* checkRow_ = nullptr;
    std::vector<std::pair<Switch*, bool Settings::*>> boundSwitches_;
};

}  // namespace kessa
