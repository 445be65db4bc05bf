// Small painted pieces the overlay views share: a named symbol in a fixed frame, the circular
// progress spinner, and the filled rounded shape with a thin inner border that every surface uses.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace kessa {

class SymbolLabel : public QWidget {
    Q_OBJECT
  public:
    // `side` is the symbol's size; the widget takes `frame` (the symbol's square when empty).
    SymbolLabel(const QString& name, qreal side, const QColor& color, QSize frame = {},
                QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override { return frame_; }
    QSize minimumSizeHint() const override { return frame_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    qreal side_;
    QColor color_;
    QSize frame_;
};

// An indeterminate circular progress spinner, turning only while shown.
class SegmentSpinner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSmall = 16;
    static constexpr int kMini = 12;

    explicit SegmentSpinner(int side, QWidget* parent = nullptr);
    bool isTurning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return QSize(side_, side_); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int side_;
    int step_ = 0;
    QTimer timer_;
};

// A filled circle of 6 points.
class Dot : public QWidget {
    Q_OBJECT
  public:
    explicit Dot(const QColor& color, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// Hides a part that is being replaced and deletes it once control is back in the event loop: it may
// be inside its own click handler right now. Nothing for none.
void retire(QWidget* part);

// Fills `shape` and strokes a 1-point border of white at `borderOpacity` inside its edge.
void paintSurface(QPainter& painter, const QPainterPath& shape, const QColor& fill, qreal borderOpacity);

// An opaque sRGB grey of the given white level (0 to 1).
QColor grey(qreal whiteLevel);

}  // namespace kessa

namespace kessa {

// A plain button showing one symbol centred in a fixed frame, optionally on a highlight capsule. Its
// help is both tooltip and accessible name. Reports the pointer entering it.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    SymbolButton(const QString& symbol, qreal side, const QColor& color, QSize frame,
                 std::function<void()> action, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override { return frame_; }

  signals:
    void entered();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    QString symbol_;
    qreal side_;
    QColor color_;
    QSize frame_;
    bool highlighted_ = false;
};

// The platform's interface font at `size` design points.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);

// Key labels as the chips take them.
QStringList keyLabels(const std::vector<std::string>& keys);
// The chip names of one fixed key pressed alone (Return, Esc), by the same rule as the shortcuts.
QStringList keyLabels(std::uint16_t keyCode);

// A symbol followed by a short text, as the notes under the waveform and the result use it.
QWidget* noteLabel(const QString& symbol, const QString& text, QWidget* parent);

}  // namespace kessa
