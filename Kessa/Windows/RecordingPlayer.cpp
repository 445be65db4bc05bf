#include "Kessa/Windows/RecordingPlayer.h"

#include <QAbstractButton>
#include <QAudioFormat>
#include <QAudioSink>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "KessaCore/Audio/WAV.h"

namespace kessa {
namespace {

std::optional<std::string> readWhole(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// The Play/Stop symbol on the 24-point target.
class PlayButton : public QAbstractButton {
  public:
    explicit PlayButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        iconTarget(*this);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(RemoveButton::kTargetSize, RemoveButton::kTargetSize); }
    void setPlaying(bool playing) {
        playing_ = playing;
        setAccessibleName(playing ? "Stop" : "Play");
        setToolTip(accessibleName());
        update();
    }
    QString symbol() const { return playing_ ? "stop.fill" : "play.fill"; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = Theme::Ink::primary();
        if (!isEnabled()) ink = Theme::Ink::quaternary();
        Symbols::draw(painter, symbol(), QRectF(rect()), 11, ink);
    }

  private:
    bool playing_ = false;
};

// One 2-point capsule per value, centred, spaced 2 apart.
class Outline : public QWidget {
  public:
    Outline(const std::vector<float>& peaks, std::function<bool()> playing)
        : peaks_(peaks), playing_(std::move(playing)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(24);
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (peaks_.empty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(playing_() ? Theme::Ink::primary() : Theme::Ink::tertiary());
        const qreal total = static_cast<qreal>(peaks_.size()) * 4 - 2;
        qreal x = (width() - total) / 2;
        for (float value : peaks_) {
            const qreal high =
                std::max<qreal>(value * RecordingPlayerBar::kPeakHeight, RecordingPlayerBar::kPeakMinimum);
            painter.drawPath(continuousCapsule(QRectF(x, (height() - high) / 2, 2, high)));
            x += 4;
        }
    }

  private:
    const std::vector<float>& peaks_;
    std::function<bool()> playing_;
};

}  // namespace

RecordingPlayer::RecordingPlayer(QObject* parent) : QObject(parent) {}

RecordingPlayer::~RecordingPlayer() {
    if (sink_) sink_->stop();
}

void RecordingPlayer::play(const std::string& id, const std::filesystem::path& url) {
    stop();
    const auto bytes = readWhole(url);
    if (!bytes) return;
    const auto decoded = WAV::decode(*bytes);
    if (!decoded || decoded->samples.empty()) return;
    pcm_.resize(static_cast<qsizetype>(decoded->samples.size() * sizeof(std::int16_t)));
    auto* out = reinterpret_cast<std::int16_t*>(pcm_.data());
    for (size_t i = 0; i < decoded->samples.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(decoded->samples[i], -1.0f, 1.0f) * 32767));
    }
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(std::lround(decoded->sampleRate)));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    buffer_.close();
    buffer_.setData(pcm_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    QAudioSink* sink = sink_.get();
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // The end of the samples, or an output that went away: back to idle, outside the sink's signal.
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            QMetaObject::invokeMethod(
                this,
                [this, sink] {
                    if (sink_.get() == sink) stop();
                },
                Qt::QueuedConnection);
        }
    });
    sink->start(&buffer_);
    playingID_ = id;
    emit changed();
}

void RecordingPlayer::stop() {
    if (sink_) {
        std::unique_ptr<QAudioSink> sink = std::move(sink_);
        sink->disconnect(this);
        sink->stop();
    }
    playingID_.reset();
    emit changed();
}

QString durationText(std::int64_t milliseconds) {
    const std::int64_t seconds = (std::max<std::int64_t>(milliseconds, 0) + 500) / 1000;
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

RecordingPlayerBar::RecordingPlayerBar(std::string id, std::filesystem::path url, std::int64_t duration,
                                       RecordingPlayer& player, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), url_(std::move(url)), player_(player) {
    setFixedHeight(kHeight);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    auto* button = new PlayButton;
    button_ = button;
    row->addWidget(button_);
    outline_ = new Outline(peaks_, [this] { return isPlaying(); });
    row->addWidget(outline_, 1);
    length_ = plainLabel(durationText(duration), Design::satoshi(11, Design::Weight::regular),
                         Theme::Ink::secondary(), nullptr);
    length_->setObjectName("length");
    row->addWidget(length_);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(orletInset(content, 10));

    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (isPlaying())
            player_.stop();
        else
            player_.play(id_, url_);
    });
    connect(&player_, &RecordingPlayer::changed, this, &RecordingPlayerBar::refresh);
    connect(&outlining_, &QFutureWatcher<std::vector<float>>::finished, this, [this] {
        peaks_ = outlining_.result();
        outline_->update();
        emit peaksShown();
    });
    // The watcher belongs to the bar: a bar that goes first never receives the result.
    outlining_.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [url = url_] { return peaks(url); }));
    refresh();
}

bool RecordingPlayerBar::isPlaying() const {
    return player_.playingID() == id_;
}

void RecordingPlayerBar::refresh() {
    std::error_code error;
    button_->setEnabled(std::filesystem::is_regular_file(url_, error));
    static_cast<PlayButton*>(button_)->setPlaying(isPlaying());
    button_->setProperty("symbol", static_cast<PlayButton*>(button_)->symbol());
    outline_->update();
}

std::vector<float> RecordingPlayerBar::peaks(const std::filesystem::path& url) {
    const auto bytes = readWhole(url);
    if (!bytes) return {};
    const auto decoded = WAV::decode(*bytes);
    if (!decoded) return {};
    return peaks(decoded->samples);
}

std::vector<float> RecordingPlayerBar::peaks(const std::vector<float>& samples) {
    const size_t count = samples.size();
    if (count == 0) return {};
    const size_t step = std::max<size_t>(count, kMaximumPeaks) / kMaximumPeaks;
    std::vector<float> values;
    for (size_t start = 0; start < count && values.size() < kMaximumPeaks; start += step) {
        float loudest = 0;
        for (size_t i = start; i < std::min(start + step, count); ++i)
            loudest = std::max(loudest, std::abs(samples[i]));
        values.push_back(loudest);
    }
    const float top = *std::max_element(values.begin(), values.end());
    if (top > 0) {
        for (float& value : values) value /= top;
    }
    return values;
}

}  // namespace kessa
