#include "Kessa/Onboarding/Panels/PermissionsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

namespace {

class PermissionMark : public QWidget {
  public:
    PermissionMark(PermissionState state, bool required, QWidget* parent = nullptr)
        : QWidget(parent), state_(state), required_(required) {
        setAccessibleName(q(permissionWord(state)));
        setObjectName("mark");
        word_ = q(permissionWord(state)).toUpper();
        QFont font = Design::mono(10);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        setFont(font);
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override { return {7 + 7 + fontMetrics().horizontalAdvance(word_) + 2, 14}; }
    QString word() const { return word_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(0, height() / 2.0 - 3.5, 7, 7);
        const QColor ring = required_ ? Theme::Tint::warning() : faded(Qt::white, 0.5);
        if (state_ == PermissionState::granted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(dot);
        } else {
            painter.setPen(QPen(ring, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        const QColor ink = state_ == PermissionState::granted ? Theme::Ink::primary()
                           : required_                        ? Theme::Tint::warning()
                                                              : Theme::Ink::secondary();
        painter.setPen(ink);
        painter.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, word_);
    }

  private:
    PermissionState state_;
    bool required_;
    QString word_;
};

}  // namespace

QWidget* permissionsPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("permissionsPanel");
    auto* layout = column(widget, 26);
    const PermissionState microphone = onboarding.microphone();
    std::vector<QWidget*> micControls{new PermissionMark(microphone, true)};
    if (microphone != PermissionState::granted) {
        auto* button =
            pill(microphone == PermissionState::denied ? "Open Settings" : "Check again", true, true);
        onClick(button, onboarding, [](OnboardingModel& model) { model.allowMicrophone(); });
        micControls.push_back(button);
    }
    layout->addWidget(item("Microphone", "To hear you while you dictate.", micControls));
    if (auto said = microphoneWarning(microphone)) layout->addWidget(warning(*said));

    const PermissionState accessibility = onboarding.accessibility();
    std::vector<QWidget*> controls{new PermissionMark(accessibility, true)};
    if (accessibility != PermissionState::granted && accessibility != PermissionState::unavailable) {
        auto* button = pill(onboarding.askedAccessibility() ? "Open Settings" : "Allow",
                            microphone == PermissionState::granted, true);
        onClick(button, onboarding, [](OnboardingModel& model) { model.allowAccessibility(); });
        controls.push_back(button);
    }
    layout->addWidget(
        item("Accessibility", "To paste where you type and read the field you are in.", controls));
    if (accessibility == PermissionState::unavailable) {
        layout->addWidget(
            warning("The accessibility bus is not running. Install at-spi2-core, then log in again."));
    } else if (onboarding.askedAccessibility() && accessibility == PermissionState::granted) {
        layout->addWidget(warning("Apps that were already open show their fields to " + displayName() +
                                  " once they are restarted."));
    }
    if (onboarding.waylandSession()) {
        layout->addWidget(
            warning("This is a Wayland session: keys, pasting and screen reading reach only X11 apps, "
                    "and the desktop asks which window to share each time a meeting is recorded."));
    }
    return widget;
}
namespace {

bool chromiumFamily(const std::string& id) {
    return id != "firefox" && id != "firefox-esr";
}

}  // namespace

QWidget* browsersUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("browsersUnder");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("Browsers · Optional", 10.5), 0, Qt::AlignHCenter);
    std::string said = "To read the page address, for modes that use it or turn on for a site.";
    if (onboarding.browsers().empty()) said += " No supported browser is open.";
    auto* sentence = text(q(said), Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary());
    sentence->setObjectName("browsersText");
    sentence->setAlignment(Qt::AlignHCenter);
    layout->addWidget(sentence);
    auto* groups = row(18);
    groups->addStretch();
    for (const BrowserPermission& browser : onboarding.browsers()) {
        auto* group = row(8);
        auto* name =
            text(q(browser.name), Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary());
        name->setWordWrap(false);
        name->setObjectName("browser");
        group->addWidget(name);
        group->addWidget(new PermissionMark(browser.state, false));
        if (browser.state == PermissionState::notAsked || browser.state == PermissionState::denied) {
            auto* button =
                pill(browser.state == PermissionState::denied ? "Open Settings" : "Allow", false, true);
            onClick(button, onboarding, [browser](OnboardingModel& model) { model.allowBrowser(browser); });
            group->addWidget(button);
        }
        groups->addLayout(group);
    }
    groups->addStretch();
    layout->addLayout(groups);
    for (const BrowserPermission& browser : onboarding.browsers()) {
        if (browser.state == PermissionState::granted || !onboarding.askedBrowsers().count(browser.bundleID))
            continue;
        layout->addWidget(warning(browser.name + (chromiumFamily(browser.bundleID)
                                                      ? " does not show its page address yet: start it with "
                                                        "--force-renderer-accessibility."
                                                      : " does not show its page address yet: restart it.")));
    }
    return widget;
}

}  // namespace kessa::OnboardingPanels
