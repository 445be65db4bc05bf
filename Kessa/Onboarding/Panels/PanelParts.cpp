#include "Kessa/Onboarding/Panels/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"

namespace kessa::OnboardingPanels {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel* warning(const std::string& content) {
    auto* label = text(q(content), Design::satoshi(12.5, Design::Weight::regular), Theme::Tint::warning());
    label->setObjectName("warning");
    return label;
}

QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

PillButton* pill(const std::string& title, bool prominent, bool small, QWidget* parent) {
    auto* button = new PillButton(q(title), PillButtonStyle(prominent, small), parent);
    button->setCheckable(prominent);
    button->setChecked(prominent);
    button->setObjectName(q(title));
    return button;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
QWidget* item(const std::string& title, const std::optional<std::string>& detail,
              const std::vector<QWidget*>& accessories, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = column(widget, 5);
    layout->addWidget(text(q(title), Design::satoshi(16, Design::Weight::medium), Theme::Ink::primary()));
    if (detail) {
        QLabel* label =
            text(q(*detail), Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::secondary());
        label->setObjectName("detail");
        layout->addWidget(label);
    }
    auto* controls = row(10);
    for (QWidget* accessory : accessories) controls->addWidget(accessory);
    controls->addStretch();
    layout->addSpacing(5);
    layout->addLayout(controls);
    return widget;
}

}  // namespace kessa::OnboardingPanels
