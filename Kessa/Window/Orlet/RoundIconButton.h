// A 28-point round header button with one symbol; its help text is both tooltip and accessible name.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace kessa {

class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 28;
    static constexpr qreal kSymbolSize = 13;

    RoundIconButton(const QString& symbol, const QString& help, std::function<void()> action,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(kSize, kSize); }
    const QString& symbol() const { return symbol_; }
    // A new symbol and help text (tooltip and accessible name).
    void setSymbol(const QString& symbol, const QString& help);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString symbol_;
};

}  // namespace kessa
