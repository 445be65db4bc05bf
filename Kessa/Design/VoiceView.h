// The microphone-test animation: a transparent Qt Quick page that draws fibres swaying with the
// voice, fed the current level thirty times a second while its window can be seen. Clicks and
// scrolling pass through it to whatever lies beneath.
#pragma once

#include <QQuickWidget>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QQmlContext;

namespace kessa {

class VoiceView : public QWidget {
    Q_OBJECT
  public:
    // The current level, nominally 0 (silence) to 1 (loudest); read on the main thread.
    using Level = std::function<float()>;

    class Fibers : public QQuickWidget {
      public:
        static constexpr int kTickInterval = 33;  // ms: thirty pushes a second

        explicit Fibers(Level level, QWidget* parent = nullptr);
        ~Fibers() override;

        // The next tick reads the level from here; the page is not reloaded.
        void setLevel(Level level) { level_ = std::move(level); }
        bool ticking() const { return timer_ != nullptr; }
        // Pushes made into the page so far, and the latest script text.
        int pushes() const { return pushes_; }
        const QString& lastScript() const { return lastScript_; }

      protected:
        void showEvent(QShowEvent* event) override;
        void hideEvent(QHideEvent* event) override;

      private:
        // The timer runs exactly while the view is shown in a window.
        void follow();
        void tell();
        bool windowVisible() const;

        Level level_;
        std::unique_ptr<QTimer> timer_;
        std::unique_ptr<QQmlContext> hook_;
        int pushes_ = 0;
        QString lastScript_;
    };

    explicit VoiceView(Level level, QWidget* parent = nullptr);

    // Another microphone's level; takes effect at the next tick.
    void setLevel(Level level) { fibers_->setLevel(std::move(level)); }
    Fibers* fibers() const { return fibers_; }
    QSize sizeHint() const override { return {320, 180}; }

    // The number as the page reads it: clamped to 0…1, the shortest text that reads back as the
    // same 32-bit float, with ".0" when it would otherwise look like an integer.
    static QString levelText(float level);

  private:
    Fibers* fibers_;
};

}  // namespace kessa
