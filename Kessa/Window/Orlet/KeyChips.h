// Key names drawn as small rounded chips in a row, 4 points apart: one-character keys as squares,
// longer names padded at the sides. The recorder's compact style has sizes of its own that do not
// follow the text size. For accessibility the row is one element reading the names with spaces.
#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

namespace kessa {

class KeyChips : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDefaultSize = 12;
    static constexpr int kSpacing = 4;
    static constexpr qreal kCornerRadius = 5;

    KeyChips(const QStringList& keys, qreal size = kDefaultSize, bool inRecorder = false, QWidget* parent = nullptr);

    const QStringList& keys() const { return keys_; }
    // The chips' rectangles in order, laid out from the left.
    std::vector<QRectF> chipRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF chipSize(const QString& key) const;

    QStringList keys_;
    qreal size_;
    bool inRecorder_;
};

// Characters as the user sees them (grapheme clusters).
int visibleLength(const QString& text);

}  // namespace kessa
