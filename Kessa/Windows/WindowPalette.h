// The one palette of the main window and its menus, built from the design tokens in every role, so
// that the desktop's light or dark palette changes nothing the window draws.
#pragma once

#include <QPalette>

class QWidget;

namespace kessa {

QPalette windowPalette();
// Gives the widget (and so its children) the window palette; menus need it too, being windows.
void useWindowPalette(QWidget& widget);

}  // namespace kessa
