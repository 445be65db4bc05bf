#include "Kessa/Windows/ShortcutRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/RemoveButton.h"

namespace kessa {

namespace {

// The recorder that records right now; starting another stops it.
QPointer<ShortcutRecorder>& current() {
    static QPointer<ShortcutRecorder> recorder;
    return recorder;
}

const QString& pressKeysText() {
    static const QString text = QStringLiteral("Press keys\u2026");
    return text;
}

// The main button: "Press keys…" while recording, "Record shortcut" without a shortcut, else the
// shortcut's chips, which are a child passing every click to the button.
class RecorderButton : public QAbstractButton {
  public:
    static constexpr qreal kPadding = 8;
    static constexpr qreal kHeight = 21;
    static constexpr qreal kRadius = 5;

    RecorderButton(const ShortcutRecorder& owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override {
        if (owner_.recording()) {
            const QFontMetricsF metrics(Design::satoshi(12, Design::Weight::medium));
            return QSize(qCeil(metrics.horizontalAdvance(pressKeysText()) + 2 * kPadding), int(kHeight));
        }
        if (!owner_.trigger()) {
            const QFontMetricsF metrics(Design::satoshi(12, Design::Weight::regular));
            return QSize(qCeil(metrics.horizontalAdvance(recordText())), int(kHeight));
        }
        const QSize chips = owner_.chips() ? owner_.chips()->sizeHint() : QSize();
        return QSize(chips.width(), std::max(chips.height(), int(kHeight)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QString recordText() { return QStringLiteral("Record shortcut"); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (owner_.recording()) {
            const QRectF box(0, (height() - kHeight) / 2, width(), kHeight);
            QColor fill = Theme::Tint::processing();
            fill.setAlphaF(0.14);
            QPainterPath path;
            path.addRoundedRect(box, kRadius, kRadius);
            painter.fillPath(path, fill);
            painter.setFont(Design::satoshi(12, Design::Weight::medium));
            painter.setPen(Theme::Tint::processing());
            painter.drawText(box, Qt::AlignCenter, pressKeysText());
        } else if (!owner_.trigger()) {
            painter.setFont(Design::satoshi(12, Design::Weight::regular));
            painter.setPen(Theme::Ink::tertiary());
            painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, recordText());
        }
    }
    void resizeEvent(QResizeEvent*) override {
        if (owner_.chips()) {
            const QSize chips = owner_.chips()->sizeHint();
            owner_.chips()->setGeometry(0, (height() - chips.height()) / 2, chips.width(), chips.height());
        }
    }

  private:
    const ShortcutRecorder& owner_;
};

// The plain "Back to the default" button on the window kit's 24-point target.
class DefaultButton : public QAbstractButton {
  public:
    static constexpr qreal kSymbolSize = 11;

    explicit DefaultButton(QWidget* parent) : QAbstractButton(parent) {
        iconTarget(*this);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Back to the default"));
        setAccessibleName(QStringLiteral("Back to the default"));
    }
    QSize sizeHint() const override { return QSize(RemoveButton::kTargetSize, RemoveButton::kTargetSize); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QStringLiteral("arrow.counterclockwise"), QRectF(rect()), kSymbolSize,
                      Theme::Ink::secondary());
    }
};

}  // namespace

ShortcutRecorder::ShortcutRecorder(Binding trigger, std::optional<Trigger> defaultTrigger, bool modifierOnly,
                                   bool acceptsEscape, QWidget* parent)
    : QWidget(parent),
      binding_(std::move(trigger)),
      defaultTrigger_(std::move(defaultTrigger)),
      capture_(modifierOnly, acceptsEscape) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    main_ = new RecorderButton(*this, this);
    connect(main_, &QAbstractButton::clicked, this, &ShortcutRecorder::toggle);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { updatePause(); });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    destroying_ = true;
    stop();
}

QStringList ShortcutRecorder::keyNames(const Trigger& trigger) {
    QStringList names;
    for (const std::string& name : KeyboardLayout::current().keyNames(trigger))
        names << QString::fromStdString(name);
    return names;
}

QString ShortcutRecorder::label(const std::optional<Trigger>& trigger) {
    if (!trigger) return QStringLiteral("none");
    return QString::fromStdString(KeyboardLayout::current().label(*trigger));
}

void ShortcutRecorder::refresh() {
    shown_ = binding_.read ? binding_.read() : std::nullopt;
    rebuild();
}

void ShortcutRecorder::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The accessory and the chips follow the shortcut; the main button stays, so the focus stays.
    if (accessory_) {
        accessory_->hide();
        accessory_->setParent(nullptr);
        accessory_->deleteLater();
        accessory_ = nullptr;
    }
    if (chips_) {
        chips_->hide();
        chips_->setParent(nullptr);
        chips_->deleteLater();
        chips_ = nullptr;
    }
    if (!defaultTrigger_) {
        if (shown_) {
            accessory_ = new RemoveButton([this] { store(std::nullopt); }, this);
        }
    } else if (shown_ != defaultTrigger_) {
        accessory_ = new DefaultButton(this);
        connect(accessory_, &QAbstractButton::clicked, this, [this] { store(defaultTrigger_); });
    }
    row->removeWidget(main_);
    if (accessory_) row->addWidget(accessory_, 0, Qt::AlignVCenter);
    row->addWidget(main_, 0, Qt::AlignVCenter);
    if (!recording_ && shown_) {
        chips_ = new KeyChips(keyNames(*shown_), KeyChips::kDefaultSize, false, main_);
        chips_->setAttribute(Qt::WA_TransparentForMouseEvents);
        chips_->show();
    }
    main_->setAccessibleName(recording_
                                 ? QStringLiteral("Press the new keys")
                                 : QStringLiteral("Shortcut ") + label(shown_) + QStringLiteral(", change"));
    main_->updateGeometry();
    main_->resize(main_->sizeHint());
    QResizeEvent resize(main_->size(), main_->size());
    QCoreApplication::sendEvent(main_, &resize);
    main_->update();
    updateGeometry();
}

void ShortcutRecorder::toggle() {
    if (recording_) {
        stop();
    } else {
        start();
    }
}

void ShortcutRecorder::start() {
    if (recording_) return;
    if (current() && current() != this) current()->stop();
    current() = this;
    recording_ = true;
    refusal_.reset();
    capture_.reset();
    keys_.reset();
    qApp->installEventFilter(this);
    updatePause();
    rebuild();
    emit recordingChanged(true);
}

void ShortcutRecorder::stop() {
    if (!recording_) return;
    qApp->removeEventFilter(this);
    recording_ = false;
    capture_.reset();
    if (current() == this) current() = nullptr;
    updatePause();
    // Hidden, possibly because the window is being torn down: the new look is built when shown again.
    if (isVisible() && !destroying_) {
        rebuild();
    } else {
        stale_ = true;
    }
    if (!destroying_) emit recordingChanged(false);
}

void ShortcutRecorder::updatePause() {
    const bool wanted = recording_ && QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (wanted && !pauseHold_) {
        pauseHold_ = HotkeyPause::shared().hold();
    } else if (!wanted) {
        pauseHold_.reset();
    }
}

void ShortcutRecorder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) {
        stale_ = false;
        rebuild();
    }
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted, or a window action on the keys would still fire.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            handleKey(key->nativeScanCode(), event->type() == QEvent::KeyPress, key->isAutoRepeat(),
                      key->nativeModifiers());
            return true;
        }
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void ShortcutRecorder::handleKey(unsigned xKeyCode, bool press, bool autoRepeat, unsigned xState) {
    auto translated = keys_.translate(xKeyCode, press, autoRepeat, xState);
    if (!translated) return;
    const ShortcutCapture::Outcome outcome = capture_.handle(*translated);
    if (outcome.stores) store(outcome.trigger);
    if (outcome.stops) stop();
}

void ShortcutRecorder::store(const std::optional<Trigger>& trigger) {
    refusal_.reset();
    std::optional<std::string> holder;
    if (trigger && binding_.heldBy) holder = binding_.heldBy(*trigger);
    if (holder) {
        refusal_ = QString::fromStdString(*holder) + QStringLiteral(" already uses ") + label(trigger) +
                   QStringLiteral(".");
    } else if (binding_.write) {
        binding_.write(trigger);
    }
    refresh();
    emit triggerChanged();
}

}  // namespace kessa
