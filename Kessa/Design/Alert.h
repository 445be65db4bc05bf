// A small alert in the design's own look, in place of Qt's message box: the program's mark beside a
// message and its informative text, and capsule buttons without stock icons. It is titled "Kessa"
// unless told otherwise (Qt would name it after the program's file). Return presses the button the
// keyboard moved to, else the default one; Escape and the window's close button choose the cancel
// button.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kessa {

class PillButton;

class Alert : public QDialog {
    Q_OBJECT
  public:
    enum class Role { accept, reject, destructive };

    explicit Alert(QWidget* parent = nullptr);

    // A question before something that cannot be undone: Cancel and the destructive action, Cancel the
    // default so that a stray Return keeps what is there.
    static Alert* confirmation(const QString& text, const QString& informative, const QString& action,
                               QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;
    // A widget of the caller's under the texts (a list to choose from), owned by the alert from then on.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return accessory_; }
    // The mark's side in device-independent pixels.
    void setMarkSide(int side);

    PillButton* addButton(const QString& label, Role role);
    const std::vector<PillButton*>& buttons() const { return buttons_; }
    Role role(const PillButton* button) const;
    // The first button of the role; null when there is none.
    PillButton* button(Role role) const;
    // Drawn white; an alert shown without one makes its first accepting button the default.
    void setDefaultButton(PillButton* button);
    PillButton* defaultButton() const { return default_; }
    // The button that ended the alert (the cancel button for Escape); null while it is open.
    PillButton* clickedButton() const { return clicked_; }

  public slots:
    void reject() override;

  signals:
    void buttonClicked(kessa::PillButton* button);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void choose(PillButton* button);
    void restyle();

    QLabel* mark_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* informative_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    QWidget* accessory_ = nullptr;
    std::vector<PillButton*> buttons_;
    std::vector<Role> roles_;
    PillButton* default_ = nullptr;
    PillButton* clicked_ = nullptr;
    int markSide_ = 56;
};

}  // namespace kessa
