// Widget tests run on the offscreen platform with the application's fonts registered: pictures of
// widgets on a transparent ground for pixel checks, and saved pictures on the window ground.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace kessa::test {

// Runs the main thread's queue until the condition holds or a few seconds passed; returns it.
bool settle(const std::function<bool()>& done);

// Lays the widget out at its preferred size (or the given width) and shows it off screen.
void layOut(QWidget& widget, std::optional<int> width = std::nullopt);

// The widget drawn on a transparent ground at one pixel per point.
QImage shot(QWidget& widget);

// Saves the widget drawn on the window ground, at twice the resolution, as pictures/<name>.png.
void savePicture(QWidget& widget, const QString& name);

// Columns (or rows) of the image where some pixel has an alpha above the threshold.
struct Span {
    int first = -1;
    int last = -1;
    int length() const { return first < 0 ? 0 : last - first + 1; }
};
Span inkedColumns(const QImage& image, int alphaAbove = 8);
Span inkedRows(const QImage& image, int alphaAbove = 8);
// Runs of inked pixels along one row: the chips, dots or bars it crosses.
std::vector<Span> runsInRow(const QImage& image, int y, int alphaAbove = 8);

}  // namespace kessa::test
