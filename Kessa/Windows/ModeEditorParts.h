// What the mode editor's files share: the text conversion, a field set without its signals, and the
// pill behind the model labels and the site capsules.
#pragma once

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <string>

#include "Kessa/Window/Orlet/WindowTheme.h"

class QContextMenuEvent;
class QPlainTextEdit;

namespace kessa::ModeEditorParts {

QString qt(const std::string& text);
void showText(QPlainTextEdit* field, const std::string& text);

// A filled rounded rectangle behind its content: the model labels and the site capsules.
class Pill : public QWidget {
  public:
    Pill(qreal radius, QMargins margins, int height) : radius_(radius) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(margins);
        row->setSpacing(6);
        if (height > 0) setFixedHeight(height);
    }
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
    std::function<void(QContextMenuEvent*)> onContextMenu;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal radius = radius_ < 0 ? height() / 2.0 : radius_;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, Theme::Window::inset());
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu) onContextMenu(event);
    }

  private:
    qreal radius_;
};

}  // namespace kessa::ModeEditorParts
