// A settings row: title (with an optional info button) and an optional wrapping subtitle on the left,
// a control on the right. Padded 16 × 10; at least 52 points high with a subtitle and 46 without;
// a long subtitle wraps and makes the row taller instead of being cut.
#pragma once

#include <QWidget>
#include <optional>

class QLabel;

namespace kessa {

class InfoButton;

class OrletRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeightWithSubtitle = 52;
    static constexpr int kMinimumHeight = 46;

    // The row takes ownership of the trailing widget, which may be null.
    OrletRow(const QString& title, std::optional<QString> subtitle, std::optional<QString> info,
             QWidget* trailing, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    InfoButton* infoButton() const { return infoButton_; }
    QWidget* trailing() const { return trailing_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

private:
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
    InfoButton* infoButton_ = nullptr;
    QWidget* trailing_;
};

}  // namespace kessa
