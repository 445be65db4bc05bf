#include "Kessa/Windows/SoundPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"

namespace kessa {
namespace {

constexpr SoundEffects kEffects[] = {SoundEffects::simple, SoundEffects::off};
constexpr SoundWhileRecording kWhileRecording[] = {SoundWhileRecording::keepPlaying,
                                                   SoundWhileRecording::lower, SoundWhileRecording::mute};
constexpr int kVolumeSteps = 10;

template <typename T, size_t N>
int indexOf(const T (&values)[N], T value) {
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == value) return static_cast<int>(i);
    }
    return 0;
}

class SpeakerButton : public QToolButton {
  public:
    explicit SpeakerButton(const QString& symbol) : symbol_(symbol) {
        setAutoRaise(true);
        setToolTip(QStringLiteral("Play the sound"));
        setAccessibleName(QStringLiteral("Play the sound"));
        iconTarget(*this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.4);
        Symbols::draw(painter, symbol_, QRectF(rect()), 12, Theme::Ink::secondary());
    }

  private:
    QString symbol_;
};

}  // namespace

SoundPage::SoundPage(KessaModel& model, Preview preview, QWidget* parent)
    : QWidget(parent), model_(model), preview_(std::move(preview)) {
    setObjectName(QStringLiteral("soundPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    effects_ = new SegmentedControl({QStringLiteral("Simple"), QStringLiteral("Off")});
    effects_->setAccessibleName(QStringLiteral("Sound effects"));
    connect(effects_, &SegmentedControl::chosen, this, [this](int index) {
        const SoundEffects chosen = kEffects[index];
        model_.update([chosen](Settings& settings) { settings.soundEffects = chosen; });
        refresh();
    });
    volume_ = new QSlider(Qt::Horizontal);
    volume_->setAccessibleName(QStringLiteral("Volume"));
    volume_->setRange(0, kVolumeSteps);
    volume_->setSingleStep(1);
    volume_->setPageStep(1);
    volume_->setFixedWidth(200);
    // Every position the slider takes is written, dragged or not.
    connect(volume_, &QSlider::valueChanged, this, [this](int position) {
        const double volume = position / static_cast<double>(kVolumeSteps);
        model_.update([volume](Settings& settings) { settings.soundVolume = volume; });
        refresh();
    });
    quiet_ = speaker(QStringLiteral("speaker.fill"), SoundPlayer::Cue::stop);
    loud_ = speaker(QStringLiteral("speaker.wave.2.fill"), SoundPlayer::Cue::start);
    volumeRow_ = new QWidget;
    auto* volumeLayout = new QHBoxLayout(volumeRow_);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(8);
    volumeLayout->addWidget(quiet_);
    volumeLayout->addWidget(volume_);
    volumeLayout->addWidget(loud_);
    column->addWidget(
        new OrletSection(std::nullopt, std::nullopt, true,
                         {new OrletRow(QStringLiteral("Sound effects"), std::nullopt, std::nullopt, effects_),
                          new OrletDivider(16),
                          new OrletRow(QStringLiteral("Volume"), std::nullopt, std::nullopt, volumeRow_)}));

    whileRecording_ = new QComboBox;
    whileRecording_->setAccessibleName(QStringLiteral("Sound while recording"));
    whileRecording_->setFixedWidth(170);
    const std::pair<const char*, const char*> choices[] = {
        {"Keep playing", "speaker.wave.2"}, {"Lower", "speaker.wave.1"}, {"Mute", "speaker.slash"}};
    for (const auto& [title, symbol] : choices) {
        const QImage image =
            Symbols::image(QString::fromLatin1(symbol), Theme::Ink::secondary(), 14, devicePixelRatioF());
        whileRecording_->addItem(QIcon(QPixmap::fromImage(image)), QString::fromUtf8(title));
    }
    connect(whileRecording_, &QComboBox::activated, this, [this](int index) {
        const SoundWhileRecording chosen = kWhileRecording[index];
        model_.update([chosen](Settings& settings) { settings.soundWhileRecording = chosen; });
        refresh();
    });
    column->addWidget(new OrletSection(
        QStringLiteral("Recording"), std::nullopt, true,
        {new OrletRow(
            QStringLiteral("Sound while recording"), std::nullopt,
            QStringLiteral("What happens to the computer's other sound while you dictate. It comes back "
                           "exactly as it was when the recording ends."),
            whileRecording_)}));
    column->addStretch(1);
    connect(&model_, &KessaModel::settingsChanged, this, &SoundPage::refresh);
    refresh();
}

QAbstractButton* SoundPage::speaker(const QString& symbol, SoundPlayer::Cue cue) {
    auto* button = new SpeakerButton(symbol);
    button->setObjectName(symbol);
    connect(button, &QAbstractButton::clicked, this, [this, cue] {
        if (preview_) preview_(cue);
    });
    return button;
}

void SoundPage::refresh() {
    const Settings& settings = model_.settings();
    const int effects = indexOf(kEffects, settings.soundEffects);
    if (effects_->current() != effects) {
        const QSignalBlocker blocker(effects_);
        effects_->setCurrent(effects);
    }
    volumeRow_->setEnabled(settings.soundEffects != SoundEffects::off);
    const int position = static_cast<int>(std::lround(settings.soundVolume * kVolumeSteps));
    if (volume_->value() != position) {
        const QSignalBlocker blocker(volume_);
        volume_->setValue(position);
    }
    const int recording = indexOf(kWhileRecording, settings.soundWhileRecording);
    if (whileRecording_->currentIndex() != recording) {
        const QSignalBlocker blocker(whileRecording_);
        whileRecording_->setCurrentIndex(recording);
    }
}

}  // namespace kessa
