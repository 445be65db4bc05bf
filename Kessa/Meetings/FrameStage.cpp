#include "Kessa/Meetings/FrameStage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStringList>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

namespace {

constexpr qreal kGrowX = 3;
constexpr qreal kGrowY = 2;
constexpr int kPillInset = 10;
constexpr int kPillHeight = 26;

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The floating copy button: a symbol and a title on a capsule.
class CopyPill : public QAbstractButton {
  public:
    explicit CopyPill(QWidget* parent) : QAbstractButton(parent) {
        setFont(Design::satoshi(11, Design::Weight::medium));
        setCursor(Qt::PointingHandCursor);
    }
    void setLabel(const QString& symbol, const QString& title) {
        symbol_ = symbol;
        setText(title);
        setAccessibleName(title);
        resize(sizeHint());
        update();
    }
    QSize sizeHint() const override {
        const int text = QFontMetrics(font()).horizontalAdvance(text_());
        return QSize(10 + 12 + 5 + text + 10, kPillHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = continuousCapsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillPath(shape, withAlpha(Theme::Window::group(), 0.85));
        painter.setPen(QPen(Theme::Window::groupEdge(), 1));
        painter.drawPath(shape);
        Symbols::draw(painter, symbol_, QRectF(10, 0, 12, height()), 11, Theme::Ink::primary());
        painter.setPen(Theme::Ink::primary());
        painter.setFont(font());
        painter.drawText(QRectF(27, 0, width() - 27 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

  private:
    QString text_() const { return text(); }
    QString symbol_;
};

// A seen line's box for assistive tools: a button whose actions are a press and "Copy", the box's own
// context-menu action, so a screen reader can copy the line without the menu.
class LineBoxAccessible : public QAccessibleWidget {
  public:
    explicit LineBoxAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::Button) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names << pressAction();
        for (QAction* action : widget()->actions()) names << action->text();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<QAbstractButton*>(widget())->click();
            return;
        }
        for (QAction* action : widget()->actions()) {
            if (action->text() == name) {
                action->trigger();
                return;
            }
        }
        QAccessibleWidget::doAction(name);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<QAbstractButton*>(widget())->isChecked();
        return state;
    }
};

QAccessibleInterface* lineBoxAccessible(const QString&, QObject* object) {
    if (auto* box = dynamic_cast<FrameStage::LineBoxButton*>(object)) return new LineBoxAccessible(box);
    return nullptr;
}

}  // namespace

FrameStage::LineBoxButton::LineBoxButton(FrameStage& stage, int position)
    : QAbstractButton(&stage), stage_(stage), position_(position) {
    setCheckable(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    static const bool installed = [] {
        QAccessible::installFactory(lineBoxAccessible);
        return true;
    }();
    (void)installed;
    connect(this, &QAbstractButton::clicked, this, [this] { stage_.choose(position_); });
    auto* copy = new QAction(QStringLiteral("Copy"), this);
    connect(copy, &QAction::triggered, this, [this] {
        const auto& lines = stage_.model_.screenLines();
        if (position_ < static_cast<int>(lines.size())) {
            stage_.copy(QString::fromStdString(lines[position_].text));
        }
    });
    addAction(copy);
}

void FrameStage::LineBoxButton::paintEvent(QPaintEvent*) {
    const auto& lines = stage_.model_.screenLines();
    if (position_ >= static_cast<int>(lines.size())) return;
    const SeenLine& line = lines[position_];
    const bool matched = stage_.model_.matches(QString::fromStdString(line.text));
    const auto chosen = stage_.chosen();
    const bool highlighted = stage_.hovered_ == position_ || (chosen && *chosen == line);
    if (!matched && !highlighted) return;
    const QColor tint = matched ? Theme::Tint::loading() : Theme::Window::accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3);
    painter.fillPath(shape, withAlpha(tint, matched ? 0.32 : 0.12));
    painter.setPen(QPen(tint, 1.5));
    painter.drawPath(shape);
}

void FrameStage::LineBoxButton::enterEvent(QEnterEvent* event) {
    stage_.hovered_ = position_;
    stage_.update();
    for (auto* line : stage_.lines_) line->update();
    QAbstractButton::enterEvent(event);
}

void FrameStage::LineBoxButton::leaveEvent(QEvent* event) {
    if (stage_.hovered_ == position_) stage_.hovered_.reset();
    for (auto* line : stage_.lines_) line->update();
    QAbstractButton::leaveEvent(event);
}

void FrameStage::LineBoxButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

FrameStage::FrameStage(MeetingViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    copiedReset_.setSingleShot(true);
    copiedReset_.setTimerType(Qt::PreciseTimer);
    copiedReset_.setInterval(kCopiedMs);
    connect(&copiedReset_, &QTimer::timeout, this, [this] {
        copied_ = false;
        refresh();
    });
    auto* pill = new CopyPill(this);
    copyButton_ = pill;
    connect(pill, &QAbstractButton::clicked, this, [this] {
        if (auto line = chosen()) {
            copy(QString::fromStdString(line->text));
            return;
        }
        QStringList texts;
        for (const auto& line : model_.screenLines()) texts << QString::fromStdString(line.text);
        copy(texts.join(QLatin1Char('\n')));
    });
    connect(&model_, &MeetingViewModel::changed, this, &FrameStage::refresh);
    connect(&model_, &MeetingViewModel::picturesChanged, this, &FrameStage::refresh);
    refresh();
}

std::optional<SeenLine> FrameStage::chosen() const {
    if (!selected_) return std::nullopt;
    for (const auto& line : model_.screenLines()) {
        if (line == *selected_) return selected_;
    }
    return std::nullopt;
}

void FrameStage::copy(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    copied_ = true;
    copiedReset_.start();
    refresh();
}

QString FrameStage::gapSentence(GapReason reason) {
    switch (reason) {
        case GapReason::minimized:
            return QStringLiteral("The window was minimized or hidden.");
        case GapReason::notFound:
            return QStringLiteral("The window was closed.");
        case GapReason::otherTab:
            return QStringLiteral("The browser showed another tab.");
        case GapReason::screenOff:
            return QStringLiteral("The screen was off.");
        case GapReason::crashed:
            return QStringLiteral("Kessa stopped here.");
    }
    return {};
}

void FrameStage::choose(int position) {
    const auto& lines = model_.screenLines();
    if (position >= static_cast<int>(lines.size())) return;
    const auto current = chosen();
    if (current && *current == lines[position]) {
        selected_.reset();
    } else {
        selected_ = lines[position];
    }
    refresh();
}

void FrameStage::refresh() {
    placeholder_.reset();
    shown_ = QImage();
    if (auto gap = model_.gap()) {
        placeholder_ = Placeholder{QStringLiteral("eye.slash"), gapSentence(gap->reason)};
    } else if (auto frame = model_.frame()) {
        if (auto image = model_.image(*frame)) model_.shownImage = *image;
        shown_ = model_.shownImage;
    }
    if (!placeholder_ && shown_.isNull()) {
        QString sentence = QStringLiteral("No frame at this moment.");
        if (model_.awaitingFirstFrame())
            sentence = QStringLiteral("The meeting's window shows here in a moment.");
        else if (model_.timeline().frames.empty())
            sentence = QStringLiteral("The meeting's window shows here once it is picked.");
        placeholder_ = Placeholder{QStringLiteral("macwindow"), sentence};
    }
    // Over a placeholder its sentence is what there is to hear.
    setAccessibleName(QStringLiteral("The meeting's window at ") + model_.clock(model_.playhead(), false) +
                      (placeholder_ ? QStringLiteral(": ") + placeholder_->text : QString()));

    const auto& seen = model_.screenLines();
    while (lines_.size() > seen.size()) {
        delete lines_.back();
        lines_.pop_back();
    }
    while (lines_.size() < seen.size()) {
        auto* line = new LineBoxButton(*this, static_cast<int>(lines_.size()));
        lines_.push_back(line);
    }
    const auto current = chosen();
    for (size_t i = 0; i < seen.size(); ++i) {
        const QString text = QString::fromStdString(seen[i].text);
        // Tooltips are rich text when they look like markup: the line is shown as it was read.
        lines_[i]->setToolTip(text.toHtmlEscaped());
        lines_[i]->setAccessibleName(text);
        lines_[i]->setChecked(current && *current == seen[i]);
        lines_[i]->update();
    }

    auto* pill = static_cast<CopyPill*>(copyButton_);
    if (copied_) {
        pill->setLabel(QStringLiteral("checkmark"), QStringLiteral("Copied"));
    } else {
        pill->setLabel(QStringLiteral("doc.on.doc"),
                       current ? QStringLiteral("Copy line") : QStringLiteral("Copy text"));
    }
    pill->setToolTip(
        current
            ? QStringLiteral("Copy the selected line")
            : QStringLiteral("Copy the text on screen at this moment; click a line to copy only that one"));
    pill->setVisible(!model_.gap() && !seen.empty());
    place();
    update();
}

QRectF FrameStage::pictureRect() const {
    if (shown_.isNull()) return {};
    QSizeF size = QSizeF(shown_.size());
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(0, 0), size);
    box.moveCenter(QRectF(rect()).center());
    return box;
}

QRectF FrameStage::lineRect(const SeenLine& line) const {
    const QRectF picture = pictureRect();
    return QRectF(picture.x() + line.box.x * picture.width() - kGrowX,
                  picture.y() + line.box.y * picture.height() - kGrowY,
                  line.box.width * picture.width() + 2 * kGrowX,
                  line.box.height * picture.height() + 2 * kGrowY);
}

void FrameStage::place() {
    const bool showsPicture = !placeholder_;
    const auto& seen = model_.screenLines();
    for (size_t i = 0; i < lines_.size() && i < seen.size(); ++i) {
        lines_[i]->setGeometry(lineRect(seen[i]).toAlignedRect());
        lines_[i]->setVisible(showsPicture);
    }
    copyButton_->move(width() - kPillInset - copyButton_->width(),
                      height() - kPillInset - copyButton_->height());
    copyButton_->raise();
}

void FrameStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FrameStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (placeholder_) {
        const QRectF middle = QRectF(rect()).adjusted(0, 0, 0, 0);
        const QFont font = Design::satoshi(13, Design::Weight::regular);
        const qreal textHeight = QFontMetricsF(font).height();
        const qreal top = middle.center().y() - (26 + 10 + textHeight) / 2;
        Symbols::draw(painter, placeholder_->symbol, QRectF(middle.x(), top, middle.width(), 26), 26,
                      Theme::Ink::tertiary());
        painter.setFont(font);
        painter.setPen(Theme::Ink::secondary());
        painter.drawText(QRectF(middle.x(), top + 36, middle.width(), textHeight), Qt::AlignCenter,
                         placeholder_->text);
        return;
    }
    const QRectF picture = pictureRect();
    // The shadow: black at 0.16, blurred by 16, 6 down; drawn once per size.
    if (shadowFor_ != picture.size().toSize()) {
        shadowFor_ = picture.size().toSize();
        const int blur = 16;
        QImage shadow(shadowFor_ + QSize(4 * blur, 4 * blur), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter shade(&shadow);
        shade.setRenderHint(QPainter::Antialiasing);
        shade.setPen(Qt::NoPen);
        for (int step = blur; step > 0; step -= 2) {
            shade.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.16 / (blur / 2.0))));
            shade.drawPath(
                continuousRoundedRect(QRectF(2 * blur - step, 2 * blur - step, shadowFor_.width() + 2 * step,
                                             shadowFor_.height() + 2 * step),
                                      kRadius + step));
        }
        shade.end();
        shadow_ = shadow;
    }
    painter.drawImage(picture.topLeft() + QPointF(-32, -32 + 6), shadow_);
    const QPainterPath shape = continuousRoundedRect(picture, kRadius);
    painter.save();
    painter.setClipPath(shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, shown_);
    painter.restore();
    painter.setPen(QPen(Theme::Window::groupEdge(), 1));
    painter.drawPath(continuousRoundedRect(picture.adjusted(0.5, 0.5, -0.5, -0.5), kRadius));
}

}  // namespace kessa
