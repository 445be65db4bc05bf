#include "Kessa/Windows/RecordingCard.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Window/Orlet/Spinner.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/RecordingLine.h"
#include "Kessa/Windows/RecordingPlayer.h"

namespace kessa {
namespace {

constexpr const char* kNoVoice = "No voice found in recording";

void paintCardGround(QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Window::group());
    painter.drawPath(continuousRoundedRect(box, RecordingCard::kCornerRadius));
    painter.setPen(QPen(Theme::Window::groupEdge(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), RecordingCard::kCornerRadius));
}

}  // namespace

CardIconButton::CardIconButton(const QString& symbol, const QString& help, QColor ink, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), ink_(ink) {
    iconTarget(*this);
    setCursor(Qt::PointingHandCursor);
    setToolTip(help);
    setAccessibleName(help);
}

QSize CardIconButton::sizeHint() const {
    return QSize(RemoveButton::kTargetSize, RemoveButton::kTargetSize);
}

void CardIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, symbol_, QRectF(rect()), 12, ink_);
}

RecordingCard::RecordingCard(RecordingMeta meta, std::vector<Mode> modes, RecordingPlayer& player,
                             std::filesystem::path audioURL, bool showOriginal, bool isReprocessing,
                             Actions actions, QWidget* parent)
    : QWidget(parent),
      meta_(std::move(meta)),
      modes_(std::move(modes)),
      actions_(std::move(actions)),
      showOriginal_(showOriginal && changed(meta_)),
      isReprocessing_(isReprocessing) {
    setObjectName("openCard");
    setAccessibleName(RecordingLine::text(meta_));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    column->setSpacing(12);
    text_ =
        plainLabel(QString(), Design::satoshi(13.5, Design::Weight::regular), Theme::Ink::primary(), nullptr);
    text_->setObjectName("cardText");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(text_);
    showText();
    bar_ = new RecordingPlayerBar(meta_.id, audioURL, meta_.duration, player);
    column->addWidget(bar_);
    column->addWidget(actionsRow());
}

bool RecordingCard::changed(const RecordingMeta& meta) {
    return !meta.rawText.empty() && meta.rawText != meta.finalText;
}

void RecordingCard::showText() {
    if (showOriginal_)
        text_->setText(QString::fromStdString(meta_.rawText));
    else
        text_->setText(meta_.finalText.empty() ? QString(kNoVoice) : QString::fromStdString(meta_.finalText));
}

QWidget* RecordingCard::actionsRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (changed(meta_)) {
        picker_ = new SegmentedControl({"Original", "Rewritten"}, showOriginal_ ? 0 : 1);
        picker_->setObjectName("originalPicker");
        connect(picker_, &SegmentedControl::chosen, this, [this](int index) {
            showOriginal_ = index == 0;
            picker_->setCurrent(index);
            showText();
            if (actions_.showOriginalChanged) actions_.showOriginalChanged(showOriginal_);
            updateGeometry();
        });
        layout->addWidget(picker_);
    }
    layout->addStretch(1);
    const auto add = [&](const QString& symbol, const QString& help, std::function<void()> action) {
        auto* button = new CardIconButton(symbol, help, Theme::Ink::secondary());
        connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        layout->addWidget(button);
    };
    if (!meta_.finalText.empty()) {
        add("doc.on.doc", "Copy", [this] {
            if (actions_.copy) actions_.copy(showOriginal_ ? meta_.rawText : meta_.finalText);
        });
    }
    processSlot_ = new QWidget;
    auto* slot = new QHBoxLayout(processSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    processAgain_ = processAgainControl();
    slot->addWidget(processAgain_);
    layout->addWidget(processSlot_);
    add("info.circle", "Details", actions_.showDetails);
    add("trash", "Delete", actions_.remove);
    return row;
}

QWidget* RecordingCard::processAgainControl() {
    if (isReprocessing_) {
        auto* target = new QWidget;
        target->setObjectName("processingAgain");
        target->setFixedSize(RemoveButton::kTargetSize, RemoveButton::kTargetSize);
        target->setToolTip("Processing again");
        target->setAccessibleName("Processing again");
        auto* centre = new QHBoxLayout(target);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new Spinner(14), 0, Qt::AlignCenter);
        return target;
    }
    auto* button = new CardIconButton("arrow.triangle.2.circlepath", "Process again with another mode",
                                      Theme::Window::accent());
    button->setObjectName("processAgainMenu");
    auto* menu = new QMenu(button);
    menu->setObjectName("processAgainModes");
    for (const Mode& mode : modes_) {
        QAction* entry = menu->addAction(QString::fromStdString(mode.name));
        if (mode.key == meta_.modeKey)
            entry->setIcon(
                QIcon(QPixmap::fromImage(Symbols::image("checkmark", Theme::Ink::primary(), 12, 2))));
        connect(entry, &QAction::triggered, this, [this, mode] {
            if (actions_.reprocess) actions_.reprocess(mode);
        });
    }
    connect(button, &QAbstractButton::clicked, menu,
            [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

void RecordingCard::setReprocessing(bool on) {
    if (on == isReprocessing_) return;
    isReprocessing_ = on;
    auto* slot = static_cast<QHBoxLayout*>(processSlot_->layout());
    slot->removeWidget(processAgain_);
    processAgain_->hide();
    processAgain_->deleteLater();
    processAgain_ = processAgainControl();
    slot->addWidget(processAgain_);
}

CardIconButton* RecordingCard::button(const QString& help) const {
    for (CardIconButton* button : findChildren<CardIconButton*>()) {
        if (button->accessibleName() == help && button->isVisible()) return button;
    }
    for (CardIconButton* button : findChildren<CardIconButton*>()) {
        if (button->accessibleName() == help) return button;
    }
    return nullptr;
}

int RecordingCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void RecordingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardGround(painter, QRectF(rect()));
}

void RecordingCard::mouseReleaseEvent(QMouseEvent* event) {
    // What reaches the card itself is a click on its margin: controls and the text take their own.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.toggle)
        actions_.toggle();
}

void RecordingCard::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu(meta_, actions_, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

int RecordingCard::closedHeight(const RecordingMeta& meta, int width, bool selecting) {
    const int inner = width - 2 * kHorizontalPadding - (selecting ? kMarkSize + kMarkSpacing : 0);
    return std::max(RecordingLine::height(meta, inner), selecting ? kMarkSize : 0) + 2 * kVerticalPadding;
}

void RecordingCard::paintClosed(QPainter& painter, const QRect& box, const RecordingMeta& meta,
                                bool selecting, bool isSelected, bool hovered) {
    painter.save();
    paintCardGround(painter, QRectF(box));
    if (hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Window::hover());
        painter.drawPath(continuousRoundedRect(QRectF(box), kCornerRadius));
    }
    QRect inner = box.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    if (selecting) {
        const QRectF mark(inner.left(), inner.top(), kMarkSize, kMarkSize);
        if (isSelected) {
            Symbols::draw(painter, "checkmark.circle.fill", mark, kMarkSize, Theme::Window::accent());
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Theme::Ink::tertiary(), 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
        }
        inner.setLeft(inner.left() + kMarkSize + kMarkSpacing);
    }
    RecordingLine::paint(painter, inner, meta);
    painter.restore();
}

QMenu* RecordingCard::contextMenu(const RecordingMeta& meta, const Actions& actions, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("cardMenu");
    const auto add = [menu](const QString& title, std::function<void()> action) {
        QAction* entry = menu->addAction(title);
        QObject::connect(entry, &QAction::triggered, menu, [action = std::move(action)] {
            if (action) action();
        });
    };
    if (!meta.finalText.empty()) {
        const std::string text = meta.finalText;
        add("Copy", [copy = actions.copy, text] {
            if (copy) copy(text);
        });
    }
    add("Details", actions.showDetails);
    add("Show in Folder", actions.reveal);
    menu->addSeparator();
    add("Delete", actions.remove);
    return menu;
}

}  // namespace kessa
