// Pictures of known text for the reading tests and benchmark: black lines on white, drawn with Qt.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <vector>

#include "Kessa/Meetings/WindowCapture.h"

namespace kessa::test {

struct Drawn {
    QString text;
    QRect box;  // where it was drawn, pixels
};

// Black lines of text at 28 px on white, as a frame picture.
inline FramePicture draw(int width, int height, const std::vector<Drawn>& lines, int pixelSize = 28) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const Drawn& line : lines) painter.drawText(line.box, Qt::AlignLeft | Qt::AlignVCenter, line.text);
    painter.end();
    FramePicture picture{width, height, {}};
    // ARGB32 in memory on a little-endian machine is B, G, R, A.
    picture.bgra.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    return picture;
}

// Lines that differ from each other from their first letters, as a real page's do: the same thin
// letters stacked at one place on many lines look like a ruled line to the page layout, which removes
// them.
inline QString noteLine(int i) {
    static const char* const words[] = {"budget",   "release", "plan",    "review", "design",
                                        "customer", "sales",   "roadmap", "hiring", "launch",
                                        "support",  "pricing", "testing"};
    return QString("%1 %2 is due in week %3, then %4")
        .arg(QString(words[i % 13]).left(1).toUpper() + QString(words[i % 13]).mid(1))
        .arg(i + 1)
        .arg(i * 7 % 52 + 1)
        .arg(words[(i * 5 + 3) % 13]);
}

// `count` different lines at `pixels` high, spread evenly down a page `height` high.
inline std::vector<Drawn> notePage(int count, int pixels, int height) {
    std::vector<Drawn> drawn;
    const int step = height / (count + 1);
    for (int i = 0; i < count; ++i)
        drawn.push_back({noteLine(i), QRect(60, step * (i + 1) - pixels, 1500, pixels + 6)});
    return drawn;
}

}  // namespace kessa::test
