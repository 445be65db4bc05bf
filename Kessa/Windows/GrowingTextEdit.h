// A plain text field that grows with its text between a least and a most number of lines; with no
// most it never scrolls.
#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>

namespace kessa {

class GrowingTextEdit : public QPlainTextEdit {
  public:
    // `maximumLines` 0: grows without end and never scrolls.
    GrowingTextEdit(const QString& placeholder, int minimumLines, int maximumLines)
        : minimumLines_(minimumLines), maximumLines_(maximumLines) {
        setPlaceholderText(placeholder);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (maximumLines_ == 0) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

  private:
    void fit() {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::max(lines, minimumLines_);
        if (maximumLines_ > 0) lines = std::min(lines, maximumLines_);
        const QMargins margins = contentsMargins();
        const int height = lines * fontMetrics().lineSpacing() +
                           static_cast<int>(2 * document()->documentMargin()) + margins.top() +
                           margins.bottom() + 2;
        if (height != this->height()) setFixedHeight(height);
    }

    int minimumLines_;
    int maximumLines_;
};

}  // namespace kessa
