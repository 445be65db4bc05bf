#include "Kessa/Onboarding/Panels/PracticePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

namespace {

QWidget* startupChoice(KessaModel& model, std::optional<std::string>& problem,
                       const std::function<void()>& redraw) {
    auto* widget = new QWidget;
    widget->setObjectName("startupChoice");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("When you log in", 10.5));
    auto* buttons = row(8);
    QPointer<KessaModel> held(&model);
    for (const auto& [title, value] :
         {std::pair{"Open " + displayName(), true}, std::pair{std::string("Don\u2019t open it"), false}}) {
        auto* button = pill(title, model.settings().launchAtLogin == value, true);
        const bool on = value;
        QObject::connect(button, &QAbstractButton::clicked, button, [held, on, &problem, redraw] {
            if (!held) return;
            try {
                held->setLaunchAtLogin(on);
                problem.reset();
            } catch (const std::exception& error) {
                problem = std::string("The autostart entry could not be changed: ") + error.what();
            }
            redraw();
        });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    if (problem) layout->addWidget(warning(*problem));
    return widget;
}

}  // namespace

QWidget* practicePanel(OnboardingModel& onboarding, std::optional<std::string>& problem,
                       const std::function<void()>& redraw) {
    auto* widget = new QWidget;
    widget->setObjectName("practicePanel");
    auto* layout = column(widget, 12);
    layout->addWidget(new MonoLabel("Said", 10.5));
    if (onboarding.readiness().canPractice()) {
        const auto& said = onboarding.practiceText();
        QFont font = Design::satoshi(20, Design::Weight::medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        auto* words = text(said ? q(*said) : QString("Your words appear here."), font,
                           said ? Theme::Ink::primary() : Theme::Ink::tertiary());
        words->setObjectName("practiceText");
        words->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(words);
        if (said) {
            auto* works = row(8);
            works->addWidget(new DesignNode(7, true));
            works->addWidget(
                text("It works.", Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary()));
            works->addStretch();
            layout->addLayout(works);
        }
    } else {
        auto* notYet = text("Not ready yet: see below.", Design::satoshi(15, Design::Weight::regular),
                            Theme::Ink::tertiary());
        notYet->setObjectName("practiceText");
        layout->addWidget(notYet);
    }
    layout->addSpacing(22);
    layout->addWidget(startupChoice(onboarding.model(), problem, redraw));
    return widget;
}

QWidget* practiceUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("practiceUnder");
    auto* layout = column(widget, 10);
    for (const auto missing : onboarding.readiness().missing) {
        auto* said = warning(practiceMissing(missing, onboarding.engineStatus()));
        said->setAlignment(Qt::AlignHCenter);
        layout->addWidget(said);
    }
    auto* waits = text(q(displayName() + " waits in the tray: History and Settings are there."),
                       Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary());
    waits->setAlignment(Qt::AlignHCenter);
    layout->addWidget(waits);
    return widget;
}

}  // namespace kessa::OnboardingPanels
