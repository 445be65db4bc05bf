#include "Kessa/Design/MonoLabel.h"

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"

namespace kessa {

MonoLabel::MonoLabel(const QString& text, qreal size, QWidget* parent) : QLabel(parent), size_(size) {
    setTextFormat(Qt::PlainText);
    QFont font = Design::mono(size);
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * kLetterSpacingPerPoint);
    setFont(font);
    setInk(*this, Theme::Ink::secondary());
    setCaption(text);
}

void MonoLabel::setCaption(const QString& text) { setText(text.toUpper()); }

}  // namespace kessa
