#include "Kessa/Design/Alert.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "KessaCore/Model/AppIdentity.h"

namespace kessa {

namespace {
// The texts wrap at one width, so that the alert's height follows from its words alone.
constexpr int kTextWidth = 300;
}  // namespace

Alert::Alert(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(AppIdentity::current().displayName()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(20);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("alertMark"));
    top->addWidget(mark_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    text_ = plainLabel({}, Design::satoshi(15, Design::Weight::bold), Theme::Ink::primary(), this);
    text_->setObjectName(QStringLiteral("alertText"));
    informative_ =
        plainLabel({}, Design::satoshi(13, Design::Weight::regular), Theme::Ink::secondary(), this);
    informative_->setObjectName(QStringLiteral("alertInformative"));
    for (QLabel* label : {text_, informative_}) {
        label->setWordWrap(true);
        label->setFixedWidth(kTextWidth);
        texts->addWidget(label);
    }
    informative_->hide();
    texts->addStretch();
    texts_ = texts;
    top->addLayout(texts);
    column->addLayout(top);

    buttonRow_ = new QWidget(this);
    buttonRow_->setObjectName(QStringLiteral("alertButtons"));
    auto* row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    column->addWidget(buttonRow_);
}

Alert* Alert::confirmation(const QString& text, const QString& informative, const QString& action,
                           QWidget* parent) {
    auto* alert = new Alert(parent);
    alert->setText(text);
    alert->setInformativeText(informative);
    alert->setDefaultButton(alert->addButton(QStringLiteral("Cancel"), Role::reject));
    alert->addButton(action, Role::destructive);
    return alert;
}

void Alert::setText(const QString& text) {
    text_->setText(text);
}

QString Alert::text() const {
    return text_->text();
}

void Alert::setInformativeText(const QString& text) {
    informative_->setText(text);
    informative_->setVisible(!text.isEmpty());
}

QString Alert::informativeText() const {
    return informative_->text();
}

void Alert::setAccessory(QWidget* accessory) {
    if (accessory_) accessory_->deleteLater();
    accessory_ = accessory;
    if (!accessory_) return;
    accessory_->setParent(this);
    // Under the texts, above the stretch that keeps them at the top.
    texts_->insertWidget(texts_->count() - 1, accessory_);
    texts_->insertSpacing(texts_->count() - 2, 8);
}

void Alert::setMarkSide(int side) {
    markSide_ = side;
    if (isVisible()) restyle();
}

PillButton* Alert::addButton(const QString& label, Role role) {
    auto* button = new PillButton(label, {}, buttonRow_);
    button->setFocusPolicy(Qt::StrongFocus);
    auto* row = static_cast<QHBoxLayout*>(buttonRow_->layout());
    // The buttons that leave things as they are come first, the actions last, at the right edge.
    if (role == Role::reject) {
        const auto before = std::count(roles_.begin(), roles_.end(), Role::reject);
        row->insertWidget(1 + static_cast<int>(before), button);
    } else {
        row->addWidget(button);
    }
    buttons_.push_back(button);
    roles_.push_back(role);
    connect(button, &QAbstractButton::clicked, this, [this, button] { choose(button); });
    restyle();
    return button;
}

Alert::Role Alert::role(const PillButton* button) const {
    const auto found = std::find(buttons_.begin(), buttons_.end(), button);
    return found == buttons_.end() ? Role::reject : roles_[static_cast<size_t>(found - buttons_.begin())];
}

PillButton* Alert::button(Role role) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (roles_[i] == role) return buttons_[i];
    return nullptr;
}

void Alert::setDefaultButton(PillButton* button) {
    default_ = button;
    restyle();
}

void Alert::restyle() {
    for (PillButton* button : buttons_) {
        PillButtonStyle style(button == default_);
        if (role(button) == Role::destructive) style.tint = Theme::Tint::recording();
        button->setButtonStyle(style);
    }
    const qreal ratio = devicePixelRatioF();
    QPixmap mark = Theme::mark().scaled(QSize(markSide_, markSide_) * ratio, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
    mark.setDevicePixelRatio(ratio);
    mark_->setPixmap(mark);
    mark_->setFixedSize(markSide_, markSide_);
}

void Alert::showEvent(QShowEvent* event) {
    if (buttons_.empty()) addButton(QStringLiteral("OK"), Role::accept);
    if (!default_) default_ = button(Role::accept) ? button(Role::accept) : buttons_.front();
    clicked_ = nullptr;
    restyle();
    default_->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void Alert::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<PillButton*>(focusWidget());
        PillButton* target = focused && focused->showsFocus() ? focused : default_;
        // A default that waits for a choice (Record before a window is picked) takes no Return.
        if (target && target->isEnabled()) choose(target);
        return;
    }
    QDialog::keyPressEvent(event);
}

void Alert::choose(PillButton* button) {
    if (!button || clicked_) return;
    clicked_ = button;
    emit buttonClicked(button);
    done(role(button) == Role::reject ? QDialog::Rejected : QDialog::Accepted);
}

void Alert::reject() {
    if (!clicked_) {
        clicked_ = button(Role::reject);
        if (!clicked_ && buttons_.size() == 1) clicked_ = buttons_.front();
        if (clicked_) emit buttonClicked(clicked_);
    }
    QDialog::reject();
}

}  // namespace kessa
