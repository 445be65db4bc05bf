// Marks a widget as decoration: screen readers are told it is invisible, so dots, rules, tiles and
// the level row are skipped while the controls around them are read.
#pragma once

class QWidget;

namespace kessa {

void markDecorative(QWidget& widget);
bool isDecorative(const QWidget& widget);

}  // namespace kessa
