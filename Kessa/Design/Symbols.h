// Symbol names as the pages use them ("info.circle", "xmark", "mic", …), resolved through one table
// to a small picture of our own in the resources or a symbolic icon of the Adwaita theme, and drawn
// tinted in one colour. A name that resolves to nothing draws nothing.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace kessa::Symbols {

// Every name the table knows, ours and the theme's.
QStringList names();

// The SVG file a symbol name stands for; empty when the name is unknown or its file is missing.
QString file(const QString& name);

// The symbol tinted in `color`, fitted into a square of `side` device-independent pixels.
QImage image(const QString& name, const QColor& color, qreal side, qreal devicePixelRatio);

// Every non-empty name asked for so far that resolved to nothing, sorted; for the window inspector.
QStringList unresolved();

// Draws the symbol centred in `box` at the given side length.
void draw(QPainter& painter, const QString& name, const QRectF& box, qreal side, const QColor& color);

}  // namespace kessa::Symbols
