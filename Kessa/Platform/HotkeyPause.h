// Pauses the global keys while a shortcut is being recorded in one of our windows: a passive grab
// would take its combination away from the recorder, and a watched push-to-talk key would start a
// dictation. Holds are counted; the keys are paused while any hold lives. Main thread only.
#pragma once

#include <QObject>
#include <memory>

namespace kessa {

class HotkeyPause : public QObject {
    Q_OBJECT

  public:
    // Releases its share of the pause when destroyed.
    class Hold {
      public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        friend class HotkeyPause;
        explicit Hold(HotkeyPause* pause) : pause_(pause) {}
        HotkeyPause* pause_;
    };

    // The program's one pause.
    static HotkeyPause& shared();

    explicit HotkeyPause(QObject* parent = nullptr) : QObject(parent) {}
    [[nodiscard]] std::unique_ptr<Hold> hold();
    bool isPaused() const { return holds_ > 0; }
    int holds() const { return holds_; }

  signals:
    // Sent when the first hold is taken (true) and when the last one ends (false).
    void paused(bool paused);

  private:
    void release();
    int holds_ = 0;
};

}  // namespace kessa
