// Text in the metric font with every digit in a cell of the widest digit's advance, so a changing
// number does not shift what stands beside it (the text face's own digits are proportional).
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace kessa {

qreal metricWidth(const QString& text, const QFont& font);
// Draws the text vertically centred in `box`, aligned left, right or centred as `alignment` says.
void drawMetric(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                const QFont& font);

// A one-line label drawing its text with fixed-width digits in `Theme::Font::metric()`.
class MetricLabel : public QWidget {
    Q_OBJECT
public:
    explicit MetricLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

}  // namespace kessa
