#include "Kessa/Onboarding/Panels/MicrophonePanel.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>
#include <memory>

#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/VoiceView.h"
#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

namespace {

QWidget* microphoneMenu(KessaModel& model, const MicrophoneLister& lister) {
    // A menu, not a label: the microphone before the name, a chevron after it.
    PillButtonStyle look(false, true);
    look.symbol = "mic";
    look.trailingSymbol = "chevron.down";
    auto* button = new PillButton("", look);
    button->setObjectName("microphoneMenu");
    button->setToolTip("Microphone");
    auto* menu = new QMenu(button);
    menu->setObjectName("microphoneChoices");
    auto inputs = std::make_shared<std::vector<AudioDevices::Input>>();
    QPointer<KessaModel> held(&model);
    auto fill = [button, menu, inputs, held] {
        if (!held) return;
        const MicrophoneChoices choices = AudioDevices::choices(held->settings().inputDeviceUID, *inputs);
        button->setText(q(choices.chosenTitle()));
        button->updateGeometry();
        menu->clear();
        auto add = [&](const MicrophoneChoices::Entry& entry) {
            QAction* action = menu->addAction(q(entry.title));
            action->setCheckable(true);
            action->setChecked(entry.isChosen);
            const auto uid = entry.uid;
            QObject::connect(action, &QAction::triggered, menu, [held, uid] {
                if (held) held->update([&](Settings& settings) { settings.inputDeviceUID = uid; });
            });
        };
        add(choices.systemDefault);
        for (const auto& entry : choices.microphones) add(entry);
    };
    fill();
    QObject::connect(&model, &KessaModel::settingsChanged, menu, fill);
    QObject::connect(button, &QAbstractButton::clicked, menu,
                     [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    readingMicrophones(*button, lister, [inputs, fill](std::vector<AudioDevices::Input> read) {
        *inputs = std::move(read);
        fill();
    });
    return button;
}

}  // namespace

QWidget* microphonePanel(OnboardingModel& onboarding, const MicrophoneLister& lister) {
    auto* widget = new QWidget;
    widget->setObjectName("microphonePanel");
    auto* layout = column(widget, 10);
    if (onboarding.microphone() != PermissionState::granted) {
        layout->addWidget(
            warning(displayName() + " may not use the microphone yet. Go back one step and allow it."));
        return widget;
    }
    QPointer<OnboardingModel> held(&onboarding);
    auto* voice = new VoiceView([held]() -> float {
        if (!held) return 0;
        const auto frame = held->meter().frame(LevelMeter::Clock::now());
        return frame.levels.empty() ? 0.0f : frame.levels.back();
    });
    voice->setObjectName("voice");
    voice->setAccessibleName("Your voice");
    voice->setFixedSize(236, 170);
    layout->addWidget(voice);
    layout->addWidget(new MonoLabel("Your voice", 10.5));
    layout->addSpacing(4);
    layout->addWidget(microphoneMenu(onboarding.model(), lister), 0, Qt::AlignLeft);
    return widget;
}

}  // namespace kessa::OnboardingPanels
