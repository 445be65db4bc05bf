// What the recorder overlay shows: the step of the dictation under way, the live level meter, the
// mode, the context flag, the overlay's style and size, a microphone note and the key labels for its
// chips. The dictation controller is the only writer; the panel and the views read it and follow the
// changed signals. Every assignment is announced, whether or not the value differs. Main thread only.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KessaCore/Audio/LevelMeter.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class RecorderState : public QObject {
    Q_OBJECT
  public:
    // The outcome of a dictation, or an error shown in its place (pasted true, no note, isError true).
    struct Result {
        std::string text;
        // False only when the text reached neither the destination nor the clipboard.
        bool pasted = false;
        std::optional<std::string> note;
        bool isError = false;
        // Delivered, but its record could not be saved to History; the note says why.
        bool notKept = false;

        bool operator==(const Result&) const = default;
    };

    // The step of the dictation on screen; a result phase carries its result.
    struct Phase {
        enum class Kind { idle, recording, confirmingCancel, processing, noVoice, result };

        Kind kind = Kind::idle;
        std::optional<Result> result;  // set exactly when kind is result

        static Phase idle() { return {Kind::idle, {}}; }
        static Phase recording() { return {Kind::recording, {}}; }
        static Phase confirmingCancel() { return {Kind::confirmingCancel, {}}; }
        static Phase processing() { return {Kind::processing, {}}; }
        static Phase noVoice() { return {Kind::noVoice, {}}; }
        static Phase showing(Result result) { return {Kind::result, std::move(result)}; }

        bool is(Kind other) const { return kind == other; }
        bool operator==(const Phase&) const = default;
    };

    explicit RecorderState(QObject* parent = nullptr);

    const Phase& phase() const { return phase_; }
    void setPhase(Phase phase);

    // Constant for the life of the state; shared with the waveforms that draw it.
    const std::shared_ptr<LevelMeter>& meter() const { return meter_; }

    const std::string& modeName() const { return modeName_; }
    void setModeName(std::string name);
    // A symbol name; "waveform" at first.
    const std::string& modeIcon() const { return modeIcon_; }
    void setModeIcon(std::string icon);
    bool contextCaptured() const { return contextCaptured_; }
    void setContextCaptured(bool captured);
    RecorderStyle style() const { return style_; }
    void setStyle(RecorderStyle style);
    // In the mini style, the user enlarged the overlay to the full card.
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    const std::optional<std::string>& inputNote() const { return inputNote_; }
    void setInputNote(std::optional<std::string> note);
    // One chip per element; at first the names of Ctrl+Alt+Space and Alt+Shift+K.
    const std::vector<std::string>& stopKeys() const { return stopKeys_; }
    void setStopKeys(std::vector<std::string> keys);
    const std::vector<std::string>& changeModeKeys() const { return changeModeKeys_; }
    void setChangeModeKeys(std::vector<std::string> keys);

    // A result is on screen that was delivered nowhere, or an error.
    bool needsAttention() const;
    // The compact pill rather than the full card: mini style, not expanded, nothing needing attention.
    bool showsMini() const;

    // The waveform starts flat again.
    void resetLevels();
    // Levels from 0 to 1, newest last, queued in the meter unchanged.
    void push(std::span<const float> levels);

  signals:
    void phaseChanged();
    void modeNameChanged();
    void modeIconChanged();
    void contextCapturedChanged();
    void styleChanged();
    void expandedChanged();
    void inputNoteChanged();
    void stopKeysChanged();
    void changeModeKeysChanged();

  private:
    Phase phase_;
    const std::shared_ptr<LevelMeter> meter_ = std::make_shared<LevelMeter>();
    std::string modeName_;
    std::string modeIcon_ = "waveform";
    bool contextCaptured_ = false;
    RecorderStyle style_ = RecorderStyle::classic;
    bool expanded_ = false;
    std::optional<std::string> inputNote_;
    // The default shortcuts' names until the controller sets them from the settings.
    std::vector<std::string> stopKeys_{"Ctrl", "Alt", "Space"};
    std::vector<std::string> changeModeKeys_{"Alt", "Shift", "K"};
};

}  // namespace kessa
