// The application's launch, reopen and quit. Launch builds every long-lived object in a fixed order,
// wires them together through records of callbacks, opens the windows the situation asks for and,
// once onboarding is done, asks for the two permissions the program needs. It owns what it builds for
// the whole run. Every part that touches the desktop comes from `Parts`, so tests script them.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Shell/LaunchWindows.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

class AbstractMeetingRecorder;
class DesktopDictation;
struct MeetingDesktop;
class DictationController;
class Engines;
class KessaModel;
class MainWindowController;
class MeetingStore;
class MeetingWindows;
class OnboardingWindowController;
class StatusItem;
class UpdateController;

class AppDelegate : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kCouldNotStart = "Kessa could not start";
    static constexpr const char* kMeetingsOff = "Meetings are off: ";
    static constexpr const char* kDiskFullMeetings =
        "the disk is full. Free some space on it, then start Kessa again.";
    static constexpr const char* kSkippedMode = "Kessa skipped an unreadable mode file: ";
    static constexpr std::chrono::milliseconds kQuitCap{15000};

    struct Launch {
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        AppIdentity identity = AppIdentity::current();
        // The user's support folder; empty takes the platform's.
        std::filesystem::path support;
    };

    // What launch builds that reaches the desktop; empty fields take the real ones.
    struct Parts {
        std::function<std::unique_ptr<Engines>(const KessaHome& home, const RewriteModel& model)> makeEngines;
        std::function<std::unique_ptr<DictationController>(KessaModel& model, Engines& engines)>
            makeController;
        // Throws Error when the store does not open.
        std::function<std::unique_ptr<MeetingStore>(const KessaHome& home)> openMeetingStore;
        // The recorder on the store, already recovered; `openMeeting` shows a meeting's window.
        std::function<std::unique_ptr<AbstractMeetingRecorder>(
            MeetingStore& store, Engines& engines, KessaModel& model, const KessaHome& home,
            std::function<void(const std::string&)> openMeeting)>
            makeRecorder;
        // The call detector, started; none where there is nothing to detect with.
        std::function<std::unique_ptr<QObject>(AbstractMeetingRecorder& recorder, KessaModel& model)>
            makeDetector;
        std::function<std::unique_ptr<MeetingWindows>(const KessaHome& home,
                                                      AbstractMeetingRecorder& recorder)>
            makeMeetingWindows;
        // A modal alert; returns once the user has dismissed it.
        std::function<void(const std::string& message, const std::string& informative)> alert;
        // Leaves the application with a code (after a failed launch, or once a quit may go ahead).
        std::function<void(int code)> terminate;
        std::function<void()> promptAccessibility;
        std::function<void()> requestMicrophone;
        bool statusItem = true;
        std::chrono::milliseconds quitCap = kQuitCap;
    };

    explicit AppDelegate(Launch launch, QObject* parent = nullptr);
    AppDelegate(Launch launch, Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs once, after the loop's object exists.
    void launch();
    // A later start, or the desktop, asks for the program: the main window unless one is visible.
    void reopen();
    // Every quit request comes here: the Quit items, Ctrl+Q, the termination signals and the session's
    // end. It goes ahead at once unless a meeting is being recorded, which is finished first, for at
    // most the quit cap. Answered once.
    void requestQuit();

    // The process ends at once, with no event loop to run a quit (the X server went away): only what
    // must not stay as the run left it is put back, the output's volume muted for a dictation.
    void leaveWithoutTheLoop();

    bool launchedAtLogin() const { return launchedAtLogin_; }
    const KessaHome& home() const { return home_; }
    // What the launch opened, for the shell's own tests.
    const LaunchWindows& launchWindows() const { return windows_; }
    bool launched() const { return model_ != nullptr; }

    KessaModel* model() const { return model_.get(); }
    Engines* engines() const { return engines_.get(); }
    DictationController* controller() const { return controller_.get(); }
    AbstractMeetingRecorder* meetings() const { return meetings_.get(); }
    MeetingWindows* meetingWindows() const { return meetingWindows_.get(); }
    MainWindowController* window() const { return window_.get(); }
    OnboardingWindowController* welcome() const { return welcome_.get(); }
    StatusItem* statusItem() const { return statusItem_.get(); }
    UpdateController& updates() const { return *updates_; }

  private:
    void openLaunchWindows();
    void showMain(const std::string& section, std::optional<std::string> editing = std::nullopt);
    void showMeeting(const std::string& meeting);
    void finishQuit();

    Launch launch_;
    Parts parts_;
    KessaHome home_;
    bool launchedAtLogin_ = false;
    LaunchWindows windows_;
    bool quitting_ = false;
    bool replied_ = false;

    std::unique_ptr<UpdateController> updates_;
    std::unique_ptr<Engines> engines_;
    std::unique_ptr<DesktopDictation> desktop_;
    std::unique_ptr<KessaModel> model_;
    std::unique_ptr<DictationController> controller_;
    std::unique_ptr<MeetingDesktop> meetingDesktop_;
    std::unique_ptr<MeetingStore> store_;
    std::unique_ptr<AbstractMeetingRecorder> meetings_;
    std::unique_ptr<MeetingWindows> meetingWindows_;
    std::unique_ptr<QObject> meetingDetector_;
    std::unique_ptr<MainWindowController> window_;
    std::unique_ptr<OnboardingWindowController> welcome_;
    std::unique_ptr<StatusItem> statusItem_;
};

}  // namespace kessa
