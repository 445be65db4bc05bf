// The X server's screen as the user sees it (every window, the compositor's blending included), for
// pictures of real windows: QWidget::grab draws a widget on its own and hides what the desktop does.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace kessa::test {

// The part of the root window inside `area` (root coordinates) on $DISPLAY; null when it cannot be read.
QImage grabScreen(const QRect& area);

// Saves the picture as <folder>/<name>.png, making the folder when needed.
void savePicture(const QImage& picture, const QString& folder, const QString& name);

}  // namespace kessa::test
