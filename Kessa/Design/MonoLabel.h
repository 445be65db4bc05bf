// A caption in the monospaced face: the text in capitals, slightly spaced out, in the secondary ink.
#pragma once

#include <QLabel>

namespace kessa {

class MonoLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr qreal kDefaultSize = 10.5;
    static constexpr qreal kLetterSpacingPerPoint = 0.12;

    explicit MonoLabel(const QString& text, qreal size = kDefaultSize, QWidget* parent = nullptr);

    void setCaption(const QString& text);
    qreal size() const { return size_; }

private:
    qreal size_;
};

}  // namespace kessa
