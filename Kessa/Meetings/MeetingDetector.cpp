#include "Kessa/Meetings/MeetingDetector.h"

#include <QGuiApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WindowShape.h"
#include "Kessa/Meetings/MeetingRecorder.h"

namespace kessa {

namespace {

class RecordingDot : public QWidget {
  public:
    explicit RecordingDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Tint::recording());
        painter.drawEllipse(rect());
    }
};

QString colour(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    shown->setFont(font);
    shown->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour(color)));
    return shown;
}

}  // namespace

MeetingPromptView::MeetingPromptView(const QString& app, std::function<void()> record,
                                     std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMargin + 16, kMargin, kMargin + 16, kMargin);
    row->setSpacing(12);
    row->addWidget(new RecordingDot(this), 0, Qt::AlignVCenter);

    // The two lines sit together in the middle; the row's height is not theirs to share out.
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addStretch(1);
    title_ = label(app + " is in a call", Design::satoshi(13, Design::Weight::medium), Qt::white, this);
    column->addWidget(title_);
    QColor dim(Qt::white);
    dim.setAlphaF(0.6);
    subtitle_ = label("Record this meeting? Let the others know.", Design::satoshi(12, Design::Weight::regular),
                      dim, this);
    column->addWidget(subtitle_);
    column->addStretch(1);
    row->addLayout(column);
    // At least 8 between the text and the buttons.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    dismiss_ = new QPushButton("Not now", this);
    dismiss_->setFlat(true);
    dismiss_->setFocusPolicy(Qt::NoFocus);
    dismiss_->setFont(Design::satoshi(12, Design::Weight::medium));
    QColor soft(Qt::white);
    soft.setAlphaF(0.7);
    dismiss_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
            .arg(colour(soft)));
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);

    record_ = new QPushButton("Record", this);
    record_->setFocusPolicy(Qt::NoFocus);
    record_->setFont(Design::satoshi(12, Design::Weight::medium));
    record_->setFixedHeight(26);
    record_->setStyleSheet(
        "QPushButton { color: black; background: white; border: none; border-radius: 13px; padding: 0 12px; "
        "}");
    row->addWidget(record_, 0, Qt::AlignVCenter);

    // The panel grows past its usual width rather than cut the sentence (a long name, a wide font).
    setFixedSize(std::max(kWidth, row->sizeHint().width()), kHeight);

    connect(dismiss_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    connect(record_, &QPushButton::clicked, this, [record = std::move(record)] {
        if (record) record();
    });
}

void MeetingPromptView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule =
        QRectF(rect()).adjusted(kMargin + 0.5, kMargin + 0.5, -kMargin - 0.5, -kMargin - 0.5);
    const qreal radius = capsule.height() / 2;
    painter.setBrush(QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    QColor edge(Qt::white);
    edge.setAlphaF(0.14);
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(capsule, radius, radius);
}

MeetingPrompt::MeetingPrompt(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
}

MeetingPrompt::~MeetingPrompt() {
    hide();
}

void MeetingPrompt::show(const QString& app, std::function<void()> record) {
    hide();
    QPointer<MeetingPrompt> self(this);
    auto* panel = new MeetingPromptView(
        app,
        [self, record = std::move(record)] {
            if (!self) return;
            self->hide();
            if (record) record();
        },
        [self] {
            if (self) self->hide();
        });
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle("Kessa");
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel->move(area.center().x() - panel->width() / 2, area.top() + kBelowTop);
    }
    // The capsule's outside stays transparent only where a compositor blends it.
    QPainterPath capsule;
    const QRectF outline = QRectF(panel->rect()).adjusted(MeetingPromptView::kMargin, MeetingPromptView::kMargin,
                                                          -MeetingPromptView::kMargin, -MeetingPromptView::kMargin);
    capsule.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    WindowShape::fit(*panel, capsule);
    panel->show();
    panel_ = panel;
    hideTimer_.start(hideAfterMs);
}

void MeetingPrompt::hide() {
    hideTimer_.stop();
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

const std::vector<CallApp>& MeetingDetector::apps() {
    static const std::vector<CallApp> table{
        {"zoom", "Zoom"},           {"teams", "Microsoft Teams"},
        {"webex", "Webex"},         {"ciscocollabhost", "Webex"},
        {"slack", "Slack"},         {"discord", "Discord"},
        {"skypeforlinux", "Skype"},
    };
    return table;
}

std::optional<CallApp> MeetingDetector::app(std::string_view appID, const std::vector<CallApp>& table) {
    for (const CallApp& row : table) {
        if (appID.starts_with(row.prefix)) return row;
    }
    return std::nullopt;
}

MeetingDetector::MeetingDetector(MeetingRecorder& recorder, std::function<Settings()> settings,
                                 Capturing capturing, std::vector<CallApp> table, Watching watching,
                                 QObject* parent)
    : QObject(parent),
      recorder_(recorder),
      settings_(std::move(settings)),
      capturing_(std::move(capturing)),
      apps_(std::move(table)),
      watching_(std::move(watching)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { check(); });
    retry_.setInterval(kCheckMs);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!watch()) check();
    });
}

MeetingDetector::~MeetingDetector() {
    // First, while this object is whole: a server callback may be running.
    watch_.reset();
}

void MeetingDetector::start() {
    if (!watch()) retry_.start();
}

bool MeetingDetector::watch() {
    if (!watching_) return false;
    // Both come on the server's thread; queued to this object, they are dropped once it is gone.
    watch_ = watching_(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { checkSoon(); }, Qt::QueuedConnection);
        },
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    watch_.reset();
                    retry_.start();
                },
                Qt::QueuedConnection);
        });
    if (!watch_) return false;
    retry_.stop();
    // What ran or ended while nothing watched.
    checkSoon();
    return true;
}

void MeetingDetector::checkSoon() {
    if (!settle_.isActive()) settle_.start();
}

void MeetingDetector::check() {
    const auto capturing = capturing_ ? capturing_() : std::nullopt;
    if (!capturing) return;
    if (settings_().meetingDetection == MeetingDetection::off) {
        inCall_.clear();
        prompt_.hide();
        return;
    }
    std::set<std::string> found;
    for (const auto& app : apps_) {
        const bool inCall = std::any_of(capturing->begin(), capturing->end(),
                                        [&](const std::string& id) { return id.starts_with(app.prefix); });
        if (!inCall) continue;
        found.insert(app.prefix);
        if (inCall_.contains(app.prefix) || recorder_.state().kind != MeetingRecorder::State::Kind::idle)
            continue;
        switch (settings_().meetingDetection) {
            case MeetingDetection::off:
                break;
            case MeetingDetection::notify: {
                QPointer<MeetingDetector> self(this);
                prompt_.show(QString::fromStdString(app.name), [self] {
                    if (self) self->recorder_.start();
                });
                break;
            }
            case MeetingDetection::autoRecord:
                recorder_.start();
                break;
        }
    }
    if (found.empty()) prompt_.hide();
    inCall_ = std::move(found);
}

}  // namespace kessa
