// The program's tray item: a light waveform (or a record symbol while a meeting is recorded) with a
// small dot for the state of the current dictation, and one menu rebuilt from the live state every
// time it opens. It owns no application state: everything it shows or does goes through Handlers.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Dictation/StatusDot.h"
#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/Mode.h"

class QAction;
class QMenu;
class QTimer;

namespace kessa {

class UpdateController;

class StatusItem : public QObject, public StatusDot {
    Q_OBJECT

  public:
    // How long the green dot stays before it is hidden again.
    static constexpr std::chrono::milliseconds kDoneShownFor{2000};
    // The icon's side in pixels at one and two pixels per point.
    static constexpr int kIconSide = 22;

    // The callbacks the application builds once.
    struct Handlers {
        std::function<void()> toggleRecording;
        // The toggle shortcut's label, shown beside "Toggle Recording"; empty or absent shows none.
        std::function<std::string()> toggleShortcut;
        std::function<void(const std::string& key)> selectMode;
        std::function<void(const std::optional<std::string>& uid)> selectInput;  // absent: system default
        std::function<std::optional<std::string>()> inputUID;
        std::function<void()> openHistory;
        std::function<void()> openSettings;
        std::function<void()> openWelcome;
        std::function<std::vector<Mode>()> modes;
        std::function<std::string()> activeModeKey;
        std::function<bool()> clickRecords;
        std::function<Engines::Status()> engineStatus;
        // The recogniser in use, which names a neural model that did not load; empty: none.
        std::function<std::optional<RecogniserInfo>()> recogniser;
        std::function<void()> installModels;
        bool hasMeetings = false;
        std::function<bool()> recordingMeeting;
        std::function<void()> toggleMeeting;
        std::function<void()> showMeeting;
        std::function<void()> openMeetings;
        UpdateController* updates = nullptr;  // none: no update item
        // The Quit item; empty leaves the event loop.
        std::function<void()> quit;
    };

    // The microphones connected now; the default asks the sound server.
    using InputLister = std::function<std::vector<AudioDevices::Input>()>;
    // Which tray host is there now: none without one; another value is another host (one started
    // after the program, or restarted). The default asks Qt and the X11 tray selection, and looks
    // again whenever that selection changes hands.
    using TrayProbe = std::function<std::optional<std::uint64_t>()>;

    // How long after the tray selection changed hands the item looks at the new host.
    static constexpr std::chrono::milliseconds kTrayLookAfter{250};

    explicit StatusItem(Handlers handlers, InputLister inputs = {},
                        AppIdentity identity = AppIdentity::current(), QObject* parent = nullptr,
                        TrayProbe trayProbe = {});
    ~StatusItem() override;

    // The dot's colour; none for hidden.
    static std::optional<QColor> color(Status status);

    // Sets the dot. `done` hides itself again after kDoneShownFor unless another state comes first.
    void show(Status status) override;
    Status status() const { return status_; }

    // Switches the icon between the waveform and the meeting's record symbol.
    void showMeeting(bool recording);
    bool showsMeeting() const { return meeting_; }
    // The accessibility text, shown as the tool tip.
    QString accessibilityText() const;

    // The icon as drawn now, at a side in pixels.
    QImage iconImage(int side) const;
    // The colour the icon is drawn in on a tray that looks like `background`: white on a dark one,
    // dark on a light one (by its most common colour); white when the picture is empty.
    static QColor inkOn(const QImage& background);
    QColor ink() const { return ink_; }
    QIcon icon() const;

    // Whether a tray host is there to show the item (as last looked).
    bool isShown() const { return shown_; }
    // Looks for the tray host once: a new one gets the icon again.
    void lookForTray();

    // A click on the item: a left click records when the user asked for that, else opens the menu.
    // The context (right) click opens the menu through the tray itself.
    void clicked(QSystemTrayIcon::ActivationReason reason);

    // Empties the menu and builds it from the handlers' current answers.
    void menuNeedsUpdate();
    QMenu& menu() const { return *menu_; }

    // The models item's title for an engine status that is not ready.
    static QString title(const Engines::Status& status);
    // The widest a menu item's text is drawn; a longer text takes more lines.
    static constexpr int kMenuTextWidth = 360;
    // A message and the offer after it as menu lines no wider than kMenuTextWidth in that font: one
    // line when both fit, else the message wrapped at spaces (a word too wide for a line gets one of
    // its own) and the offer on the last line. Nothing is cut.
    static QStringList menuLines(const QString& message, const QString& offer, const QFontMetrics& metrics);
    // A fraction as a whole percentage, truncated; a fraction that is not a number or lies outside
    // 0…1 (a download of unknown size) counts as 0 or 100.
    static int wholePercent(double fraction);

  private:
    QAction* addItem(QMenu& menu, const QString& text, const std::function<void()>& action);
    void addMicrophoneItem();
    void addModeItem(const std::vector<Mode>& modes);
    void addModelsItem();
    void addUpdateItem();
    void refreshIcon();

    TrayProbe trayProbe_;
    QTimer* trayLook_ = nullptr;
    bool looked_ = false;
    QColor ink_;
    std::optional<std::uint64_t> trayHost_;

    Handlers handlers_;
    InputLister inputs_;
    AppIdentity identity_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* doneReset_ = nullptr;
    Status status_ = Status::hidden;
    bool meeting_ = false;
    bool shown_ = false;
};

}  // namespace kessa
