// A small "i" that opens a popover below itself with a paragraph explaining its topic. Clicking it
// again, or anywhere outside the popover, closes it; the open flag is the button's only state.
#pragma once

#include <QAbstractButton>
#include <QPointer>

class QFrame;

namespace kessa {

class InfoButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kSymbolSize = 12;
    static constexpr int kPopoverTextWidth = 260;
    static constexpr int kPopoverPadding = 12;

    InfoButton(const QString& topic, const QString& text, QWidget* parent = nullptr);
    ~InfoButton() override;

    const QString& topic() const { return topic_; }
    bool isShown() const { return shown_; }
    // The open popover, or null while closed.
    QFrame* popover() const { return popover_; }
    const QString& explanation() const { return text_; }
    // A row whose explanation depends on a choice changes it here; an open popover keeps its text.
    void setExplanation(const QString& text) { text_ = text; }

    QSize sizeHint() const override;

signals:
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShown(bool shown);

    QString topic_;
    QString text_;
    bool shown_ = false;
    QPointer<QFrame> popover_;
    qint64 closedAtMs_ = 0;
};

}  // namespace kessa
