#include "Kessa/Onboarding/Panels/WelcomePanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

QWidget* opening() {
    auto* widget = new QWidget;
    widget->setObjectName("openingChapter");
    auto* layout = column(widget, 12);
    QFont big = Design::satoshi(54, Design::Weight::medium);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -2.2);
    auto* title = text("Kessa", big, Theme::Ink::primary());
    title->setAlignment(Qt::AlignHCenter);
    title->setAccessibleDescription("heading");
    layout->addWidget(title);
    auto* tagline = text("Dictation that keeps up with your thoughts.",
                         Design::satoshi(18, Design::Weight::regular), Theme::Ink::secondary());
    tagline->setAlignment(Qt::AlignHCenter);
    layout->addWidget(tagline);
    layout->addSpacing(8);
    layout->addWidget(new MonoLabel("On this computer · Set up in two minutes", 10.5), 0, Qt::AlignHCenter);
    return widget;
}

}  // namespace kessa::OnboardingPanels
