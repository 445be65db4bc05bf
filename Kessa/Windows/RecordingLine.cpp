#include "Kessa/Windows/RecordingLine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

RecordingLine::RecordingLine(RecordingMeta meta, QWidget* parent) : QWidget(parent), meta_(std::move(meta)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text(meta_));
}

bool RecordingLine::isNote(const RecordingMeta& meta) {
    return meta.finalText.empty();
}

QString RecordingLine::text(const RecordingMeta& meta) {
    if (!meta.finalText.empty()) return QString::fromStdString(meta.finalText);
    if (meta.outcome.kind == Outcome::Kind::noVoice) return "No voice found in recording";
    if (meta.outcome.reason) return QString::fromStdString(*meta.outcome.reason);
    return "Nothing pasted";
}

QFont RecordingLine::font(const RecordingMeta& meta) {
    QFont font = Design::satoshi(13.5, Design::Weight::regular);
    font.setItalic(isNote(meta));
    return font;
}

QStringList RecordingLine::lines(const RecordingMeta& meta, int width) {
    const QString shown = text(meta);
    const QFont face = font(meta);
    QTextLayout layout(shown, face);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        if (result.size() == kMaximumLines - 1) {
            // The last line shown takes the rest of the text and is cut at its end.
            QString rest = shown.mid(line.textStart()).simplified();
            result << QFontMetricsF(face).elidedText(rest, Qt::ElideRight, std::max(1, width));
            break;
        }
        result << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (result.isEmpty()) result << QString();
    return result;
}

int RecordingLine::height(const RecordingMeta& meta, int width) {
    return static_cast<int>(std::ceil(QFontMetricsF(font(meta)).lineSpacing() * lines(meta, width).size()));
}

void RecordingLine::paint(QPainter& painter, const QRect& box, const RecordingMeta& meta) {
    const QFont face = font(meta);
    const qreal spacing = QFontMetricsF(face).lineSpacing();
    painter.save();
    painter.setFont(face);
    painter.setPen(isNote(meta) ? Theme::Ink::tertiary() : Theme::Ink::primary());
    qreal y = box.top();
    for (const QString& line : lines(meta, box.width())) {
        painter.drawText(QRectF(box.left(), y, box.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
    painter.restore();
}

QSize RecordingLine::sizeHint() const {
    const int width = 400;
    return QSize(width, height(meta_, width));
}

void RecordingLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, rect(), meta_);
}

}  // namespace kessa
