// A small status badge: a dot and a short text in one colour on a tinted capsule, always at its
// natural size (never stretched, never cut).
#pragma once

#include <QColor>
#include <QWidget>

namespace kessa {

class StatusCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;
    static constexpr int kSidePadding = 8;
    static constexpr int kDotSize = 6;
    static constexpr int kSpacing = 5;

    StatusCapsule(const QColor& color, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QString text_;
};

}  // namespace kessa
