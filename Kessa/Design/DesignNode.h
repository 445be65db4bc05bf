// A white dot `size` points across, optionally with a soft white glow around it.
#pragma once

#include <QWidget>

namespace kessa {

class DesignNode : public QWidget {
    Q_OBJECT
public:
    explicit DesignNode(qreal size, bool glow = false, QWidget* parent = nullptr);

    qreal nodeSize() const { return size_; }
    bool glows() const { return glow_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    bool glow_;
};

}  // namespace kessa
