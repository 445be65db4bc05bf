// Shows one optional global shortcut and records a new one from the keyboard: a click starts the
// recording, the next keys make the shortcut. While recording, every key event sent to our windows is
// taken by one application-wide filter (mouse events pass, so a second click stops), and the global
// keys are paused while one of our windows is active. One recorder records at a time.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kessa/Platform/HotkeyPause.h"
#include "KessaCore/Model/ShortcutCapture.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class KeyChips;

class ShortcutRecorder : public QWidget {
    Q_OBJECT

  public:
    // A two-way binding: `read` gives the stored shortcut at the moment of reading, `write` stores a
    // new one (absent clears it). After a write the recorder reads again, so a refused write shows the
    // stored value. `heldBy`, when given, names another action that holds the keys (as a sentence's
    // start); such keys are not written and the recorder says why in `refusal`.
    struct Binding {
        std::function<std::optional<Trigger>()> read;
        std::function<void(const std::optional<Trigger>&)> write;
        std::function<std::optional<std::string>(const Trigger&)> heldBy = {};
    };

    static constexpr int kSpacing = 8;

    ShortcutRecorder(Binding trigger, std::optional<Trigger> defaultTrigger, bool modifierOnly,
                     bool acceptsEscape = false, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // Reads the binding again; call when what it reads may have changed.
    void refresh();

    std::optional<Trigger> trigger() const { return shown_; }
    const std::optional<Trigger>& defaultTrigger() const { return defaultTrigger_; }
    bool modifierOnly() const { return capture_.modifierOnly(); }
    bool acceptsEscape() const { return capture_.acceptsEscape(); }
    bool recording() const { return recording_; }
    std::optional<ModifierKey> pendingModifier() const { return capture_.pendingModifier(); }
    // Why the last keys recorded were not stored ("Toggle Recording already uses Ctrl+Alt+Space."),
    // until the next recording starts or a shortcut is stored.
    const std::optional<QString>& refusal() const { return refusal_; }
    // Whether this recorder holds the pause of the global keys right now.
    bool holdsPause() const { return pauseHold_ != nullptr; }

    // The main button, and the accessory beside it (the remove or back-to-default button), null
    // while there is none.
    QAbstractButton* mainButton() const { return main_; }
    QAbstractButton* accessory() const { return accessory_; }
    // The chips shown while a shortcut is set and nothing is recorded.
    KeyChips* chips() const { return chips_; }

    void toggle();
    void start();
    void stop();

    // The key names and the label of a trigger in the keyboard layout in use.
    static QStringList keyNames(const Trigger& trigger);
    static QString label(const std::optional<Trigger>& trigger);

  signals:
    void recordingChanged(bool recording);
    // A shortcut was stored, or refused.
    void triggerChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void handleKey(unsigned xKeyCode, bool press, bool autoRepeat, unsigned xState);
    void store(const std::optional<Trigger>& trigger);
    void updatePause();
    void rebuild();

    Binding binding_;
    std::optional<Trigger> defaultTrigger_;
    std::optional<Trigger> shown_;
    std::optional<QString> refusal_;
    ShortcutCapture capture_;
    XKeyCapture keys_;
    bool recording_ = false;
    bool stale_ = false;
    bool destroying_ = false;
    std::unique_ptr<HotkeyPause::Hold> pauseHold_;
    QAbstractButton* main_ = nullptr;
    QAbstractButton* accessory_ = nullptr;
    KeyChips* chips_ = nullptr;
};

}  // namespace kessa
