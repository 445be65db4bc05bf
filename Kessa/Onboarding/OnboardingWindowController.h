// The first-start window's owner for the whole run: `show(at:)` opens it at a step or brings it to
// the front there. What the window may call outside itself comes in `OnboardingActions`.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kessa/Engines/Engines.h"
#include "KessaCore/Onboarding/OnboardingRules.h"

class QLabel;
class QWidget;

namespace kessa {

class KessaModel;

struct OnboardingActions {
    std::function<void()> installModels;
    std::function<Engines::Status()> engineStatus;
    // Sets, or with an empty function clears, where a dictation into this program's own window goes.
    std::function<void(std::function<void(const std::string&)>)> practice;
};

class OnboardingWindowController : public QObject {
    Q_OBJECT

  public:
    OnboardingWindowController(KessaModel& model, OnboardingActions actions, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(OnboardingStep step);
    // The step last asked for; none before the first show.
    std::optional<OnboardingStep> step() const { return step_; }
    QWidget* window() const { return window_.get(); }

  private:
    KessaModel& model_;
    OnboardingActions actions_;
    std::optional<OnboardingStep> step_;
    std::unique_ptr<QWidget> window_;
    QLabel* title_ = nullptr;
};

}  // namespace kessa
