// Notices calls and offers to record them: soon after the sound server tells of a change to its
// capture streams it looks for a known call app capturing from the microphone and, as the
// meeting-detection setting says, shows the record prompt or starts the recorder. A call prompts once,
// when it begins; one that begins while the recorder is busy never does. Without the server's events
// (none to watch, or the server gone) it looks every 3 s until it can watch again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Kessa/Platform/SoundServer.h"
#include "KessaCore/Model/Settings.h"

class QLabel;
class QPushButton;

namespace kessa {

class MeetingRecorder;

// A known call application: the beginning of its app id, and its name as the prompt shows it.
struct CallApp {
    std::string prefix;  // lower-case app-id prefix
    std::string name;    // shown to the user
    bool operator==(const CallApp&) const = default;
};

// The prompt's content: a red dot, "<app> is in a call" over the invitation, "Not now" and "Record".
class MeetingPromptView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 64;
    static constexpr int kMargin = 4;

    MeetingPromptView(const QString& app, std::function<void()> record, std::function<void()> dismiss,
                      QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QPushButton* recordButton() const { return record_; }
    QPushButton* dismissButton() const { return dismiss_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* dismiss_;
    QPushButton* record_;
};

// The floating prompt: a frameless notification window that stays on top and takes no focus, centred
// 12 px below the top of the primary screen's available area, gone after 20 s.
class MeetingPrompt : public QObject {
    Q_OBJECT
  public:
    static constexpr int kHideAfterMs = 20000;
    static constexpr int kBelowTop = 12;

    explicit MeetingPrompt(QObject* parent = nullptr);
    ~MeetingPrompt() override;

    void show(const QString& app, std::function<void()> record);
    void hide();

    bool isShown() const { return panel_ != nullptr; }
    MeetingPromptView* panel() const { return panel_; }
    int hideAfterMs = kHideAfterMs;

  private:
    QPointer<MeetingPromptView> panel_;
    QTimer hideTimer_;
};

class MeetingDetector : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCheckMs = 3000;
    // From a change to the check: a new stream's properties and cork state come in a few events.
    static constexpr int kSettleMs = 300;

    // The app ids of the sound server's capture streams that are running (not corked); none when no
    // sound server can be reached.
    using Capturing = std::function<std::optional<std::vector<std::string>>()>;
    // Watches the server's capture streams (SoundServer::watchCapture); none when it cannot be reached.
    using Watching = std::function<std::unique_ptr<SoundServer::Watch>(SoundServer::CaptureChanged changed,
                                                                       SoundServer::Lost lost)>;

    MeetingDetector(MeetingRecorder& recorder, std::function<Settings()> settings, Capturing capturing,
                    std::vector<CallApp> table = apps(), Watching watching = {}, QObject* parent = nullptr);
    ~MeetingDetector() override;

    // The known call applications, in order; each row an entry of its own.
    static const std::vector<CallApp>& apps();
    // The first row whose prefix begins the id, letter case significant; none when no row does.
    static std::optional<CallApp> app(std::string_view appID, const std::vector<CallApp>& table = apps());

    // Starts watching; the first check runs kSettleMs from now.
    void start();
    void check();
    // A check kSettleMs from now, unless one is already due (the setting changed, the server told).
    void checkSoon();

    const std::set<std::string>& inCall() const { return inCall_; }
    MeetingPrompt& prompt() { return prompt_; }
    // Whether the server's events are followed now (false: looking every kCheckMs).
    bool isWatching() const { return watch_ != nullptr; }

  private:
    bool watch();

    MeetingRecorder& recorder_;
    std::function<Settings()> settings_;
    Capturing capturing_;
    std::vector<CallApp> apps_;
    Watching watching_;
    QTimer settle_;
    QTimer retry_;
    std::unique_ptr<SoundServer::Watch> watch_;
    std::set<std::string> inCall_;
    MeetingPrompt prompt_;
};

}  // namespace kessa
