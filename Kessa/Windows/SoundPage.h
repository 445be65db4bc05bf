// The "sound" section: whether the cues play, how loud (with a speaker on each side of the slider that
// plays a cue at once), and what happens to the computer's other sound while a dictation records.
// Every control shows the stored settings and writes one field through KessaModel::update.
#pragma once

#include <QWidget>
#include <functional>

#include "Kessa/Dictation/SoundPlayer.h"
#include "KessaCore/Model/Settings.h"

class QAbstractButton;
class QComboBox;
class QSlider;

namespace kessa {

class KessaModel;
class SegmentedControl;

class SoundPage : public QWidget {
    Q_OBJECT
  public:
    using Preview = std::function<void(SoundPlayer::Cue)>;

    SoundPage(KessaModel& model, Preview preview, QWidget* parent = nullptr);

    SegmentedControl* effects() const { return effects_; }
    QSlider* volume() const { return volume_; }
    QAbstractButton* quietSpeaker() const { return quiet_; }
    QAbstractButton* loudSpeaker() const { return loud_; }
    QComboBox* whileRecording() const { return whileRecording_; }

  private:
    void refresh();
    QAbstractButton* speaker(const QString& symbol, SoundPlayer::Cue cue);

    KessaModel& model_;
    Preview preview_;
    SegmentedControl* effects_ = nullptr;
    QWidget* volumeRow_ = nullptr;
    QSlider* volume_ = nullptr;
    QAbstractButton* quiet_ = nullptr;
    QAbstractButton* loud_ = nullptr;
    QComboBox* whileRecording_ = nullptr;
};

}  // namespace kessa
