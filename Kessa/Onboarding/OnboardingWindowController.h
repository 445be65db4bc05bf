// The first-start window's owner for the whole run: `show(at:)` opens it at a step or brings it to
// the front there, keeping the step it shows. Closing the window ends the walk for good. What the
// window may call outside itself comes in `OnboardingActions`.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Onboarding/OnboardingModel.h"
#include "Kessa/Windows/MicrophoneButton.h"
#include "KessaCore/Onboarding/OnboardingRules.h"

class QWidget;

namespace kessa {

class Accessibility;
class AppNames;
class KessaModel;
class OnboardingView;
class WindowSystem;

// The supported browsers among the window manager's client windows, named by their desktop files.
std::vector<RunningBrowser> runningBrowsers(WindowSystem& windows, AppNames& names);
// Whether one of the browser's processes (by its windows) gives its front page's address on the
// accessibility bus.
bool addressShown(const RunningBrowser& browser, WindowSystem& windows, Accessibility& accessibility);

// What the window checks and hears with; the system's for each part left empty.
struct OnboardingParts {
    std::shared_ptr<Permissions> permissions;
    std::function<std::unique_ptr<OnboardingMicrophone>()> microphone;
    MicrophoneLister microphones;
};

class OnboardingWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 620;

    OnboardingWindowController(KessaModel& model, OnboardingActions actions, QObject* parent = nullptr);
    OnboardingWindowController(KessaModel& model, OnboardingActions actions, OnboardingParts parts,
                               QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(OnboardingStep step);
    // The step shown, or last shown; none before the first show.
    std::optional<OnboardingStep> step() const;
    // The window, kept after it closes; null before the first show.
    QWidget* window() const { return window_.get(); }
    // The open window's model and view; null while no window is open.
    OnboardingModel* onboarding() const { return onboarding_.get(); }
    OnboardingView* view() const { return view_; }

  private:
    void closed();

    KessaModel& model_;
    OnboardingActions actions_;
    OnboardingParts parts_;
    std::optional<OnboardingStep> step_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<OnboardingModel> onboarding_;
    OnboardingView* view_ = nullptr;
    bool madePermissions_ = false;  // parts_.permissions were made here, not handed in
};

}  // namespace kessa
