// The state behind the first-start window: where the walk stands, the permission states read again
// once a second, the microphone test while its step shows, and the practice hand-over while the last
// step shows. It writes only `onboardingCompleted`; the panels write other settings through the
// application model. Main thread only; `changed` follows every write.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Engines/Engines.h"
#include "Kessa/Platform/Permissions.h"
#include "KessaCore/Audio/LevelMeter.h"
#include "KessaCore/Onboarding/OnboardingRules.h"

namespace kessa {

class KessaModel;
class MicRecorder;

struct OnboardingActions {
    std::function<void()> installModels;
    std::function<Engines::Status()> engineStatus;
    // Whether the speech models are loaded; absent reads as "only when the status is ready".
    std::function<bool()> speechReady;
    // Sets, or with an empty function clears, where a dictation into this program's own window goes.
    std::function<void(std::function<void(const std::string&)>)> practice;
};

// The microphone of the level test: start returns the note to show, or throws.
class OnboardingMicrophone {
  public:
    virtual ~OnboardingMicrophone() = default;
    virtual std::optional<std::string> start(const std::optional<std::string>& deviceUID) = 0;
    virtual void stop() = 0;
    std::function<void(const std::vector<float>&)> onLevels;
};

// The system's microphone through the dictation recorder.
std::unique_ptr<OnboardingMicrophone> recorderMicrophone(std::unique_ptr<MicRecorder> recorder);

// speechReady: the recogniser and voice detector are loaded.
OnboardingModels onboardingModels(const Engines::Status& status, bool speechReady);

class OnboardingModel : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRefreshMs = 1000;

    OnboardingModel(KessaModel& model, OnboardingActions actions, Permissions& permissions,
                    std::unique_ptr<OnboardingMicrophone> microphone, OnboardingStep step,
                    std::function<void()> finished, QObject* parent = nullptr);
    ~OnboardingModel() override;

    const OnboardingFlow& flow() const { return flow_; }
    PermissionState microphone() const { return microphone_; }
    PermissionState accessibility() const { return accessibility_; }
    bool askedAccessibility() const { return askedAccessibility_; }
    const std::vector<BrowserPermission>& browsers() const { return browsers_; }
    // Browsers asked for with "Allow" that still show no address.
    const std::set<std::string>& askedBrowsers() const { return askedBrowsers_; }
    const Engines::Status& engineStatus() const { return engineStatus_; }
    // The models as the walk sees them: dictation may be ready while the language model is not.
    OnboardingModels models() const { return onboardingModels(engineStatus_, speechReady_); }
    const std::optional<std::string>& microphoneNote() const { return microphoneNote_; }
    const std::optional<std::string>& practiceText() const { return practiceText_; }
    bool hasPushToTalk() const { return hasPushToTalk_; }
    bool microphoneRunning() const { return micRunning_; }
    bool watching() const { return timer_.isActive(); }
    KessaModel& model() const { return model_; }
    LevelMeter& meter() const { return *meter_; }
    Permissions& permissions() const { return permissions_; }

    std::string holdKeyLabel() const;
    OnboardingReadiness readiness() const;
    std::optional<OnboardingBlocker> blocker() const;
    // The label of the toggle-recording shortcut when another program holds it (the step's other key,
    // push to talk, is a modifier key alone and never refused), for the key step's warning.
    std::optional<std::string> keyHeldElsewhere() const;
    bool waylandSession() const { return permissions_.waylandSession(); }

    void next();
    void back();
    void close() { flow_.close(); }
    void allowMicrophone();
    void allowAccessibility();
    void allowBrowser(const BrowserPermission& browser);
    void installModels();
    // The end of the walk; runs once.
    void finish();
    void refresh();

  signals:
    void changed();

  private:
    void stepChanged();
    void startMicrophone(const std::optional<std::string>& deviceUID);
    void stopMicrophone();
    void settingsChanged();
    void refreshBrowsers();
    void readEngines();

    KessaModel& model_;
    OnboardingActions actions_;
    Permissions& permissions_;
    std::unique_ptr<OnboardingMicrophone> mic_;
    std::function<void()> finished_;
    std::unique_ptr<LevelMeter> meter_;
    OnboardingFlow flow_;
    PermissionState microphone_;
    PermissionState accessibility_;
    bool askedAccessibility_ = false;
    std::vector<BrowserPermission> browsers_;
    std::set<std::string> askedBrowsers_;
    Engines::Status engineStatus_;
    bool speechReady_ = false;
    std::optional<std::string> microphoneNote_;
    std::optional<std::string> practiceText_;
    bool hasPushToTalk_ = false;
    std::optional<std::string> deviceUID_;
    bool micRunning_ = false;
    bool finishing_ = false;
    QTimer timer_;
};

}  // namespace kessa
