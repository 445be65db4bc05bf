#include "support/CutText.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

namespace kessa::test {

namespace {

// Layout rounding may differ by a pixel between measuring and drawing.
constexpr int kSlackPixels = 1;

QString describe(const QWidget& widget) {
    if (!widget.objectName().isEmpty()) return widget.objectName();
    const QWidget* parent = widget.parentWidget();
    QString path = QString::fromLatin1(widget.metaObject()->className());
    if (parent) {
        path = (parent->objectName().isEmpty() ? QString::fromLatin1(parent->metaObject()->className())
                                               : parent->objectName()) +
               QStringLiteral("/") + path;
    }
    return path;
}

// The size the label's text takes when laid out in `room`, as the label itself lays it out.
QSize textSize(const QLabel& label, const QRect& room) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        if (label.wordWrap()) document.setTextWidth(room.width());
        return document.size().toSize();
    }
    int flags = Qt::TextExpandTabs;
    if (label.wordWrap()) flags |= Qt::TextWordWrap;
    const QFontMetrics metrics(label.font());
    const int width = label.wordWrap() ? room.width() : 1 << 20;
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), flags, label.text()).size();
}

// The label's own room for its text: inside its frame, margin and indent.
QRect room(const QLabel& label) {
    QRect inner = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(),
                                                -label.margin());
    if (label.indent() > 0) {
        const Qt::Alignment align = label.alignment();
        if (align & Qt::AlignLeft) inner.setLeft(inner.left() + label.indent());
        if (align & Qt::AlignRight) inner.setRight(inner.right() - label.indent());
        if (align & Qt::AlignTop) inner.setTop(inner.top() + label.indent());
        if (align & Qt::AlignBottom) inner.setBottom(inner.bottom() - label.indent());
    }
    return inner;
}

void check(const QLabel& label, std::vector<CutText>& found) {
    if (label.text().isEmpty()) return;
    const QRect inner = room(label);
    const QSize size = textSize(label, inner);
    // Where the label draws it: aligned in its room, so a short text in a tall label is not "cut".
    const QRect drawn = QStyle::alignedRect(label.layoutDirection(), label.alignment(), size, inner);
    const QWidget* top = label.window();
    const QRect needed(label.mapTo(top, drawn.topLeft()), drawn.size());
    auto add = [&](const QRect& shown, const QString& reason) {
        found.push_back({describe(label), label.text(), needed, shown, reason});
    };
    if (size.width() > inner.width() + kSlackPixels) {
        add(QRect(needed.topLeft(), inner.size()),
            QStringLiteral("needs %1 px of width, has %2").arg(size.width()).arg(inner.width()));
        return;
    }
    if (size.height() > inner.height() + kSlackPixels) {
        add(QRect(needed.topLeft(), inner.size()),
            QStringLiteral("needs %1 px of height, has %2").arg(size.height()).arg(inner.height()));
        return;
    }
    // Each parent clips its children; scrolled content is seen through its viewport only when
    // scrolled there, which is no cut.
    QRect visible = drawn;
    const QWidget* child = &label;
    for (const QWidget* parent = label.parentWidget(); parent; parent = parent->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && parent == area->viewport())
            break;
        visible = QRect(child->mapTo(parent, visible.topLeft()), visible.size()).intersected(parent->rect());
        if (visible.width() + kSlackPixels < drawn.width() || visible.height() + kSlackPixels < drawn.height()) {
            add(QRect(parent->mapTo(top, visible.topLeft()), visible.size()),
                QStringLiteral("clipped by %1").arg(describe(*parent)));
            return;
        }
        child = parent;
        if (parent->isWindow()) break;
    }
}

void walk(const QWidget& widget, std::vector<CutText>& found) {
    if (!widget.isVisible()) return;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) check(*label, found);
    for (const QObject* object : widget.children()) {
        if (const auto* child = qobject_cast<const QWidget*>(object); child && !child->isWindow())
            walk(*child, found);
    }
}

}  // namespace

std::vector<CutText> cutTexts(const QWidget* root) {
    std::vector<CutText> found;
    if (root) walk(*root, found);
    return found;
}

void expectNoCutText(const QWidget* root, const QString& where) {
    for (const CutText& cut : cutTexts(root)) {
        ADD_FAILURE() << (where.isEmpty() ? std::string() : where.toStdString() + ": ") << "\""
                      << cut.text.left(60).toStdString() << "\" (" << cut.name.toStdString() << ") "
                      << cut.reason.toStdString() << "; shown " << cut.shown.width() << "x"
                      << cut.shown.height() << " of " << cut.needed.width() << "x" << cut.needed.height();
    }
}

}  // namespace kessa::test
