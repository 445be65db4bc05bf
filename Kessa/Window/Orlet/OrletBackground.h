// The card behind a view and its inset twin: a continuous rounded rectangle filled behind the content
// and outlined over it, 1 point inside the edge so the card does not grow. Neither pads nor clips.
#pragma once

#include <QColor>
#include <QWidget>

namespace kessa {

class OrletBackground : public QWidget {
    Q_OBJECT
public:
    enum class Kind { group, inset };

    OrletBackground(Kind kind, qreal radius, QWidget* content, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    qreal radius() const { return radius_; }
    QWidget* content() const { return content_; }
    QColor fill() const;
    QColor edge() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Kind kind_;
    qreal radius_;
    QWidget* content_;
    QWidget* outline_;
};

// Wraps `content` (which becomes the wrapper's child) in a card or an inset box.
OrletBackground* orletGroup(QWidget* content, qreal radius);
OrletBackground* orletInset(QWidget* content, qreal radius);

}  // namespace kessa
