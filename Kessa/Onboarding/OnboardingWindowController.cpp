#include "Kessa/Onboarding/OnboardingWindowController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Kessa/Shell/KessaModel.h"

namespace kessa {

namespace {

QString title(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "Welcome to Kessa";
        case OnboardingStep::permissions: return "Permissions";
        case OnboardingStep::microphone: return "Microphone";
        case OnboardingStep::holdKey: return "Hold a key";
        case OnboardingStep::models: return "Models";
        case OnboardingStep::meetings: return "Meetings";
        case OnboardingStep::practice: return "Practice";
    }
    return {};
}

}  // namespace

OnboardingWindowController::OnboardingWindowController(KessaModel& model, OnboardingActions actions,
                                                       QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)) {}

OnboardingWindowController::~OnboardingWindowController() = default;

void OnboardingWindowController::show(OnboardingStep step) {
    step_ = step;
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle("Welcome to Kessa");
        window_->setObjectName("onboarding");
        auto* layout = new QVBoxLayout(window_.get());
        title_ = new QLabel(window_.get());
        layout->addWidget(title_);
        window_->resize(720, 520);
    }
    title_->setText(title(step));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace kessa
