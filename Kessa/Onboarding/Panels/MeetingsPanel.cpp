#include "Kessa/Onboarding/Panels/MeetingsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

QWidget* meetingsPanel() {
    auto* widget = new QWidget;
    widget->setObjectName("meetingsPanel");
    auto* layout = column(widget, 20);
    auto stage = [&](const std::string& title, const std::string& said) {
        auto* box = new QWidget;
        auto* lines = column(box, 5);
        lines->addWidget(new MonoLabel(q(title), 10.5));
        lines->addWidget(
            text(q(said), Design::satoshi(13, Design::Weight::regular), faded(Theme::Ink::primary(), 0.82)));
        layout->addWidget(box);
    };
    stage("Start", "When a call starts in Zoom, Teams, Webex, Slack, Discord or Skype, " + displayName() +
                       " asks to record it. Any other call: Record a Meeting… in the tray menu.");
    stage("Stop",
          "Stop Recording the Meeting in the tray menu, or the stop button in its window. The tray icon "
          "shows a record mark the whole time.");
    stage("Rewind",
          "Meetings… in the tray menu opens every meeting: what was said, what was shown, and a search "
          "through both.");
    return widget;
}

QWidget* meetingsUnder(KessaModel& model) {
    auto* widget = new QWidget;
    widget->setObjectName("meetingsUnder");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("When a call starts", 10.5), 0, Qt::AlignHCenter);
    auto* buttons = row(8);
    QPointer<KessaModel> held(&model);
    for (const auto& [title, value] : {std::pair{"Ask me", MeetingDetection::notify},
                                       std::pair{"Record by itself", MeetingDetection::autoRecord},
                                       std::pair{"Do nothing", MeetingDetection::off}}) {
        auto* button = pill(title, model.settings().meetingDetection == value, true);
        const MeetingDetection chosen = value;
        QObject::connect(button, &QAbstractButton::clicked, button, [held, chosen] {
            if (held) held->update([&](Settings& settings) { settings.meetingDetection = chosen; });
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignHCenter);
    return widget;
}

}  // namespace kessa::OnboardingPanels
