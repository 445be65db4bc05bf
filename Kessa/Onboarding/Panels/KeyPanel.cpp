#include "Kessa/Onboarding/Panels/KeyPanel.h"

#include <QVBoxLayout>

#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/ShortcutRecorder.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

QWidget* keyPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("keyPanel");
    auto* layout = column(widget, 26);
    KessaModel& model = onboarding.model();
    QPointer<KessaModel> held(&model);
    auto binding = [held](std::optional<Trigger> Shortcuts::*member) {
        return ShortcutRecorder::Binding{
            [held, member]() -> std::optional<Trigger> {
                return held ? held->settings().shortcuts.*member : std::nullopt;
            },
            [held, member](const std::optional<Trigger>& trigger) {
                if (held) held->update([&](Settings& settings) { settings.shortcuts.*member = trigger; });
            }};
    };
    auto* pushToTalk =
        new ShortcutRecorder(binding(&Shortcuts::pushToTalk), Shortcuts::defaults().pushToTalk, true);
    pushToTalk->setObjectName("pushToTalk");
    auto* toggle = new ShortcutRecorder(binding(&Shortcuts::toggleRecording),
                                        Shortcuts::defaults().toggleRecording, false);
    toggle->setObjectName("toggleRecording");
    for (ShortcutRecorder* recorder : {pushToTalk, toggle}) {
        QObject::connect(&model, &KessaModel::settingsChanged, recorder, &ShortcutRecorder::refresh);
    }
    layout->addWidget(item("Push to Talk", "One modifier key, held alone.", {pushToTalk}));
    layout->addWidget(item("Toggle recording", "Starts and stops a recording.", {toggle}));
    return widget;
}

}  // namespace kessa::OnboardingPanels
