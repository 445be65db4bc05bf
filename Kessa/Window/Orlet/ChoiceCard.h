// A selectable picture with a title under it. The selection ring always takes its place, so
// selecting moves nothing; the card never changes its own selection: its owner does, on `action`.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace kessa {

class ChoiceCard : public QAbstractButton {
    Q_OBJECT
public:
    using Picture = std::function<void(QPainter&, const QSizeF&)>;
    static constexpr qreal kPictureRadius = 9;
    static constexpr qreal kRingPadding = 3;
    static constexpr qreal kRingRadius = 12;
    static constexpr qreal kRingWidth = 2.5;
    static constexpr int kTitleSpacing = 6;

    ChoiceCard(const QString& title, bool isSelected, std::function<void()> action, QSize pictureSize,
               Picture picture, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const QString& title() const { return title_; }
    // Where the picture is drawn inside the card.
    QRectF pictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}  // selection belongs to the page

private:
    QFont titleFont() const;

    QString title_;
    bool selected_;
    QSize pictureSize_;
    Picture picture_;
};

}  // namespace kessa
