#include "Kessa/Windows/UpdateSwitches.h"

#include "Kessa/Shell/UpdateController.h"

namespace kessa {

ControllerUpdateSwitches::ControllerUpdateSwitches(UpdateController* controller, QObject* parent)
    : UpdateSwitches(parent), controller_(controller) {
    if (!controller) return;
    connect(controller, &UpdateController::canCheckChanged, this, &UpdateSwitches::changed);
    connect(controller, &UpdateController::lastCheckChanged, this, &UpdateSwitches::changed);
    connect(controller, &UpdateController::switchesChanged, this, &UpdateSwitches::changed);
    connect(controller, &QObject::destroyed, this, &UpdateSwitches::changed);
}

bool ControllerUpdateSwitches::isChecking() const {
    return controller_ && controller_->isChecking();
}

bool ControllerUpdateSwitches::canCheck() const {
    return controller_ && controller_->canCheck();
}

std::optional<UpdateSwitches::Clock::time_point> ControllerUpdateSwitches::lastCheck() const {
    return controller_ ? controller_->lastCheck() : std::nullopt;
}

bool ControllerUpdateSwitches::checksAutomatically() const {
    return controller_ && controller_->checksAutomatically();
}

void ControllerUpdateSwitches::setChecksAutomatically(bool on) {
    if (controller_) controller_->setChecksAutomatically(on);
}

bool ControllerUpdateSwitches::installsAutomatically() const {
    return controller_ && controller_->installsAutomatically();
}

void ControllerUpdateSwitches::setInstallsAutomatically(bool on) {
    if (controller_) controller_->setInstallsAutomatically(on);
}

void ControllerUpdateSwitches::checkForUpdates() {
    if (controller_) controller_->checkForUpdates();
}

}  // namespace kessa
