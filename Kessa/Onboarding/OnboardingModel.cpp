#include "Kessa/Onboarding/OnboardingModel.h"

#include <QPointer>
#include <algorithm>

#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Onboarding/AccessibilityConsent.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/State/KessaModel.h"

namespace kessa {

namespace {

class RecorderMicrophone final : public OnboardingMicrophone {
  public:
    explicit RecorderMicrophone(std::unique_ptr<MicRecorder> recorder) : recorder_(std::move(recorder)) {
        recorder_->onLevels = [this](const std::vector<float>& levels) {
            if (onLevels) onLevels(levels);
        };
    }
    std::optional<std::string> start(const std::optional<std::string>& deviceUID) override {
        return recorder_->start(deviceUID);
    }
    void stop() override { recorder_->stop(); }

  private:
    std::unique_ptr<MicRecorder> recorder_;
};

}  // namespace

std::unique_ptr<OnboardingMicrophone> recorderMicrophone(std::unique_ptr<MicRecorder> recorder) {
    return std::make_unique<RecorderMicrophone>(std::move(recorder));
}

OnboardingModels onboardingModels(const Engines::Status& status, bool speechReady) {
    using Kind = Engines::Status::Kind;
    using State = OnboardingModels::State;
    // While anything installs, dictation is refused.
    const bool speech = speechReady && status.kind != Kind::installing;
    switch (status.kind) {
        case Kind::installing:
            return OnboardingModels::downloading(status.fraction);
        case Kind::failed:
            return {State::failed, 0, speech};
        case Kind::missing:
            return {State::missing, 0, speech};
        case Kind::loading:
            return {State::loading, 0, speech};
        case Kind::ready:
            return {State::ready, 0, true};
    }
    return {};
}

OnboardingModel::OnboardingModel(KessaModel& model, OnboardingActions actions, Permissions& permissions,
                                 std::unique_ptr<OnboardingMicrophone> microphone, OnboardingStep step,
                                 std::function<void()> finished, QObject* parent)
    : QObject(parent),
      model_(model),
      actions_(std::move(actions)),
      permissions_(permissions),
      mic_(std::move(microphone)),
      finished_(std::move(finished)),
      meter_(std::make_unique<LevelMeter>()),
      flow_(step),
      microphone_(permissions.microphone()),
      accessibility_(permissions.accessibility()),
      engineStatus_(Engines::Status::missing()),
      hasPushToTalk_(model.settings().shortcuts.pushToTalk.has_value()),
      deviceUID_(model.settings().inputDeviceUID) {
    readEngines();
    QPointer<OnboardingModel> self(this);
    if (mic_) {
        mic_->onLevels = [self](const std::vector<float>& levels) {
            if (self && self->micRunning_) self->meter_->push(levels);
        };
    }
    connect(&model_, &KessaModel::settingsChanged, this, &OnboardingModel::settingsChanged);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &OnboardingModel::refresh);
    timer_.start();
    // The first round at once.
    QTimer::singleShot(0, this, [self] {
        if (self && self->timer_.isActive()) self->refresh();
    });
    stepChanged();
}

OnboardingModel::~OnboardingModel() {
    stopMicrophone();
    if (timer_.isActive() && actions_.practice) actions_.practice({});
}

std::string OnboardingModel::holdKeyLabel() const {
    const auto& trigger = model_.settings().shortcuts.pushToTalk;
    if (!trigger) return "your Push to Talk key";
    return KeyboardLayout::current().label(*trigger);
}

OnboardingReadiness OnboardingModel::readiness() const {
    const OnboardingModels now = models();
    return OnboardingReadiness(microphone_ == PermissionState::granted,
                               accessibility_ == PermissionState::granted, now.dictationReady(),
                               now.state == OnboardingModels::State::ready);
}

std::optional<OnboardingBlocker> OnboardingModel::blocker() const {
    return OnboardingBlocker::at(flow_.step, microphone_ == PermissionState::granted,
                                 accessibility_ == PermissionState::granted, hasPushToTalk_, models());
}

std::optional<std::string> OnboardingModel::keyHeldElsewhere() const {
    const auto& toggle = model_.settings().shortcuts.toggleRecording;
    if (!toggle) return std::nullopt;
    const std::string label = KeyboardLayout::current().label(*toggle);
    const auto held = permissions_.keysHeldElsewhere();
    if (std::find(held.begin(), held.end(), label) == held.end()) return std::nullopt;
    return label;
}

void OnboardingModel::next() {
    if (blocker()) return;
    flow_.next();
    if (flow_.isFinished) {
        finish();
    } else {
        stepChanged();
    }
    emit changed();
}

void OnboardingModel::back() {
    flow_.back();
    stepChanged();
    emit changed();
}

void OnboardingModel::allowMicrophone() {
    if (microphone_ == PermissionState::denied) {
        permissions_.openSettings(Permissions::Pane::microphone);
        return;
    }
    microphone_ = permissions_.requestMicrophone();
    stepChanged();
    emit changed();
}

void OnboardingModel::allowAccessibility() {
    if (!askedAccessibility_) {
        permissions_.promptAccessibility();
        AccessibilityConsent::remember(model_.home());
        askedAccessibility_ = true;
        emit changed();
    } else {
        permissions_.openSettings(Permissions::Pane::accessibility);
    }
}

void OnboardingModel::allowBrowser(const BrowserPermission& browser) {
    if (browser.state == PermissionState::denied) {
        permissions_.openSettings(Permissions::Pane::automation);
        return;
    }
    const auto answer = permissions_.browser(browser.bundleID, true);
    if (answer != PermissionState::granted) askedBrowsers_.insert(browser.bundleID);
    for (auto& shown : browsers_) {
        if (shown.bundleID == browser.bundleID) {
            shown.state = answer;
            break;
        }
    }
    emit changed();
}

void OnboardingModel::installModels() {
    if (actions_.installModels) actions_.installModels();
    readEngines();
    emit changed();
}

void OnboardingModel::finish() {
    if (!timer_.isActive() || finishing_) return;
    finishing_ = true;
    timer_.stop();
    stopMicrophone();
    if (actions_.practice) actions_.practice({});
    model_.update([](Settings& settings) { settings.onboardingCompleted = true; });
    if (finished_) finished_();
}

void OnboardingModel::refresh() {
    if (!timer_.isActive()) return;
    const auto before = microphone_;
    microphone_ = permissions_.microphone();
    accessibility_ = permissions_.accessibility();
    readEngines();
    if (microphone_ == PermissionState::granted && before != PermissionState::granted) stepChanged();
    refreshBrowsers();
    emit changed();
}

void OnboardingModel::readEngines() {
    if (actions_.engineStatus) engineStatus_ = actions_.engineStatus();
    speechReady_ = actions_.speechReady ? actions_.speechReady()
                                        : engineStatus_.kind == Engines::Status::Kind::ready;
}

void OnboardingModel::refreshBrowsers() {
    std::vector<BrowserPermission> seen;
    for (const auto& running : permissions_.runningBrowsers()) {
        seen.push_back({running.bundleID, running.name, permissions_.browser(running.bundleID, false)});
    }
    browsers_ = std::move(seen);
}

void OnboardingModel::settingsChanged() {
    const auto& settings = model_.settings();
    const bool pushToTalk = settings.shortcuts.pushToTalk.has_value();
    if (pushToTalk != hasPushToTalk_) {
        hasPushToTalk_ = pushToTalk;
        emit changed();
    }
    if (settings.inputDeviceUID != deviceUID_) {
        deviceUID_ = settings.inputDeviceUID;
        // A device chosen while the test is off is taken at its next start.
        if (micRunning_) {
            stopMicrophone();
            startMicrophone(deviceUID_);
        }
        emit changed();
    }
}

void OnboardingModel::stepChanged() {
    if (flow_.isFinished) return;
    if (flow_.step == OnboardingStep::microphone && microphone_ == PermissionState::granted) {
        startMicrophone(model_.settings().inputDeviceUID);
    } else {
        stopMicrophone();
    }
    if (!actions_.practice) return;
    if (flow_.step == OnboardingStep::practice) {
        QPointer<OnboardingModel> self(this);
        actions_.practice([self](const std::string& text) {
            if (!self) return;
            self->practiceText_ = text;
            emit self->changed();
        });
    } else {
        actions_.practice({});
    }
}

void OnboardingModel::startMicrophone(const std::optional<std::string>& deviceUID) {
    if (micRunning_ || !mic_) return;
    try {
        microphoneNote_ = mic_->start(deviceUID);
        micRunning_ = true;
    } catch (const std::exception& error) {
        microphoneNote_ = error.what();
    }
}

void OnboardingModel::stopMicrophone() {
    if (!micRunning_) return;
    mic_->stop();
    micRunning_ = false;
    meter_->reset();
}

}  // namespace kessa
