// The header's round microphone button: a menu of "Use system default", the connected inputs and a
// saved input that is not connected, the chosen one starred. A choice is stored as the settings'
// `inputDeviceUID`. The devices are read when the button is shown and whenever one of the
// application's windows takes the focus.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <functional>
#include <vector>

#include "Kessa/Dictation/AudioDevices.h"

class QMenu;

namespace kessa {

class KessaModel;

// Reads the machine's input devices; `AudioDevices::inputs` unless a test passes another.
using MicrophoneLister = std::function<std::vector<AudioDevices::Input>()>;

// Keeps a list of inputs current for a microphone menu: reads it into `into` when `view` is shown and
// whenever a window of the application becomes the focused one, for as long as `view` exists.
void readingMicrophones(QWidget& view, MicrophoneLister lister,
                        std::function<void(std::vector<AudioDevices::Input>)> into);

class MicrophoneButton : public QToolButton {
    Q_OBJECT
  public:
    static constexpr int kSize = 28;

    explicit MicrophoneButton(KessaModel& model, MicrophoneLister lister = {}, QWidget* parent = nullptr);

    const std::vector<AudioDevices::Input>& microphones() const { return microphones_; }
    // The menu as it shows now, rebuilt from the settings and the devices last read.
    QMenu* choicesMenu();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void fillMenu();
    void choice(const MicrophoneChoices::Entry& entry);

    KessaModel& model_;
    std::vector<AudioDevices::Input> microphones_;
    QMenu* menu_;
};

}  // namespace kessa
