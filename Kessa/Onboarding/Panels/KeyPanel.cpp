#include "Kessa/Onboarding/Panels/KeyPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Model/ShortcutHolders.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

namespace {

// The item of one recorder; its detail gives way to the recorder's refusal while there is one.
QWidget* recorderItem(const std::string& title, const std::string& detail, ShortcutRecorder* recorder,
                      const std::function<void()>& redraw) {
    QWidget* widget = item(title, detail, {recorder});
    auto* label = widget->findChild<QLabel*>("detail");
    const auto show = [recorder, label, detail = q(detail), redraw] {
        const std::optional<QString>& refusal = recorder->refusal();
        const QString wanted = refusal.value_or(detail);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, refusal ? Theme::Tint::warning() : Theme::Ink::secondary());
        label->setPalette(palette);
        if (label->text() == wanted) return;
        label->setText(wanted);
        // A longer line may wrap, and the panel is sized to its content.
        if (redraw) redraw();
    };
    QObject::connect(recorder, &ShortcutRecorder::triggerChanged, label, show);
    QObject::connect(recorder, &ShortcutRecorder::recordingChanged, label, show);
    return widget;
}

}  // namespace

QWidget* keyPanel(OnboardingModel& onboarding, const std::function<void()>& redraw) {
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
            },
            // A press must mean one thing: the same refusal as on the Configuration page.
            [held, member](const Trigger& trigger) -> std::optional<std::string> {
                if (!held) return std::nullopt;
                return otherShortcutHolder(trigger, ShortcutAction::of(member), held->settings().shortcuts,
                                           held->modes());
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
    layout->addWidget(recorderItem("Push to Talk", "One modifier key, held alone.", pushToTalk, redraw));
    layout->addWidget(recorderItem("Toggle recording", "Starts and stops a recording.", toggle, redraw));
    return widget;
}

}  // namespace kessa::OnboardingPanels
