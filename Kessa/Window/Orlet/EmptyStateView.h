// The placeholder of an empty list: a symbol tile, a title and a centred message that wraps within
// 360 points however wide the page is.
#pragma once

#include <QWidget>

class QLabel;

namespace kessa {

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMessageWidth = 360;
    static constexpr int kVerticalPadding = 36;

    EmptyStateView(const QString& symbol, const QColor& color, const QString& title, const QString& message,
                   QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }

private:
    QLabel* message_;
};

}  // namespace kessa
