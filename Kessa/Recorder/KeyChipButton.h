// A plain text button of the recorder's bottom bar, followed by the key chips of the shortcut that
// does the same thing (none when the list is empty).
#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <functional>

namespace kessa {

class KeyChips;

class KeyChipButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kSpacing = 7;
    static constexpr qreal kChipSize = 11;

    KeyChipButton(const QString& title, const QStringList& keys, std::function<void()> action,
                  QWidget* parent = nullptr);

    const QStringList& keys() const { return keys_; }
    // The chips beside the title; none without keys.
    KeyChips* chips() const { return chips_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QStringList keys_;
    KeyChips* chips_ = nullptr;
};

}  // namespace kessa
