// The one-line summary of a dictation: its final text, or an italic note saying why there is none,
// in at most two lines cut at the end of the second. It paints itself and gives its height for a
// width, so a list delegate can paint it without a widget per row.
#pragma once

#include <QFont>
#include <QWidget>

#include "KessaCore/History/RecordingMeta.h"

class QPainter;

namespace kessa {

class RecordingLine : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaximumLines = 2;

    explicit RecordingLine(RecordingMeta meta, QWidget* parent = nullptr);

    const RecordingMeta& meta() const { return meta_; }

    // The text shown, and whether it is the note of an empty dictation.
    static QString text(const RecordingMeta& meta);
    static bool isNote(const RecordingMeta& meta);
    static QFont font(const RecordingMeta& meta);
    // The lines as laid out in `width`, the second ending in an ellipsis when the text goes on.
    static QStringList lines(const RecordingMeta& meta, int width);
    static int height(const RecordingMeta& meta, int width);
    static void paint(QPainter& painter, const QRect& box, const RecordingMeta& meta);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return height(meta_, width); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RecordingMeta meta_;
};

}  // namespace kessa
