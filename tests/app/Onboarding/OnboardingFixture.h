// The first-start window on a real data folder, with scripted permission checks, a scripted
// microphone and a recorded practice hand-over.
#pragma once

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/OnboardingWindowController.h"
#include "Kessa/Platform/FakePermissions.h"
#include "Kessa/State/KessaModel.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/SettingsStore.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa::test {

class ScriptedMicrophone : public OnboardingMicrophone {
  public:
    struct Script {
        std::vector<std::optional<std::string>> starts;
        int stops = 0;
        std::optional<std::string> failure;
        std::optional<std::string> note;
    };
    explicit ScriptedMicrophone(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::optional<std::string> start(const std::optional<std::string>& deviceUID) override {
        if (script_->failure) throw std::runtime_error(*script_->failure);
        script_->starts.push_back(deviceUID);
        return script_->note;
    }
    void stop() override { ++script_->stops; }

  private:
    std::shared_ptr<Script> script_;
};

class OnboardingFixture : public ::testing::Test {
  protected:
    OnboardingFixture() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        home.prepare();
        permissions->microphoneState = PermissionState::granted;
        permissions->accessibilityState = PermissionState::granted;
        makeModel();
    }
    ~OnboardingFixture() override {
        controller.reset();
        model.reset();
    }

    void makeModel() {
        controller.reset();
        model = std::make_unique<KessaModel>(
            home, SettingsStore(home).load(), ModeStore(home).load().modes,
            LoginItem(temp / "config" / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
        OnboardingActions actions;
        actions.engineStatus = [this] { return engines; };
        actions.speechReady = [this] { return speech; };
        actions.installModels = [this] { ++installs; };
        actions.practice = [this](std::function<void(const std::string&)> callback) {
            practice = std::move(callback);
            ++(practice ? arms : clears);
        };
        OnboardingParts parts;
        parts.permissions = permissions;
        parts.microphone = [this] { return std::make_unique<ScriptedMicrophone>(mic); };
        parts.microphones = [this] { return inputs; };
        controller = std::make_unique<OnboardingWindowController>(*model, actions, parts);
    }

    OnboardingModel& open(OnboardingStep step) {
        controller->show(step);
        QApplication::setActiveWindow(controller->window());
        QApplication::processEvents();
        return *controller->onboarding();
    }
    OnboardingView& view() { return *controller->view(); }
    Settings stored() const { return SettingsStore(home).load(); }

    // The texts of every label under `widget`, joined by line breaks.
    static std::string texts(const QWidget* widget) {
        std::string joined;
        if (!widget) return joined;
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->isVisibleTo(widget) || label->parentWidget() == widget)
                joined += label->text().toStdString() + "\n";
        }
        if (auto* label = qobject_cast<const QLabel*>(widget)) joined += label->text().toStdString() + "\n";
        // The permission marks are painted; their words are their accessible names.
        for (const QWidget* mark : widget->findChildren<QWidget*>("mark"))
            joined += mark->accessibleName().toUpper().toStdString() + "\n";
        return joined;
    }
    static QAbstractButton* button(const QWidget* widget, const QString& title) {
        if (!widget) return nullptr;
        for (QAbstractButton* found : widget->findChildren<QAbstractButton*>()) {
            if (found->text() == title) return found;
        }
        return nullptr;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(controller->window(), key, modifiers);
        QApplication::processEvents();
    }

    TempFolder temp;
    KessaHome home{temp / "home"};
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<ScriptedMicrophone::Script> mic = std::make_shared<ScriptedMicrophone::Script>();
    std::vector<AudioDevices::Input> inputs;
    Engines::Status engines = Engines::Status::ready();
    // The speech models loaded beside whatever the language model does.
    bool speech = false;
    int installs = 0;
    int arms = 0;
    int clears = 0;
    std::function<void(const std::string&)> practice;
    std::unique_ptr<KessaModel> model;
    std::unique_ptr<OnboardingWindowController> controller;
};

}  // namespace kessa::test
