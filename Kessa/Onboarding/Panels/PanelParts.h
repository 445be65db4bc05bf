// The building blocks the onboarding panels share: plain texts, warnings, pills, columns and rows,
// the titled item with its controls, and a button that calls the onboarding model while it lives.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Onboarding/OnboardingModel.h"
#include "KessaCore/Model/ModelSizes.h"

class QColor;
class QFont;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kessa {

class PillButton;

namespace OnboardingTexts {}

namespace OnboardingPanels {

QString q(const std::string& text);
QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
QLabel* warning(const std::string& content);
QColor faded(QColor colour, qreal opacity);
PillButton* pill(const std::string& title, bool prominent, bool small, QWidget* parent = nullptr);

// A column that lays its children out top-down with the given spacing.
// Labels take the column's width and wrap in it; other parts say their own alignment. The column
// is given exactly the height it needs (see place()): an aligned layout would fall back to its
// children's size hints and cut wrapped text.
QVBoxLayout* column(QWidget* widget, int spacing);
QHBoxLayout* row(int spacing);

// A title, an optional detail (the label named "detail"), and the row of its controls.
QWidget* item(const std::string& title, const std::optional<std::string>& detail,
              const std::vector<QWidget*>& accessories, QWidget* parent = nullptr);

template <typename Call>
void onClick(QAbstractButton* button, OnboardingModel& onboarding, Call call) {
    QPointer<OnboardingModel> held(&onboarding);
    QObject::connect(button, &QAbstractButton::clicked, button, [held, call] {
        if (held) call(*held);
    });
}

}  // namespace OnboardingPanels
}  // namespace kessa
