// The animated product emblem: the live sphere at up to 30 frames a second (15 on a software
// rasteriser) while its window can be seen and has the focus, one still frame otherwise or under
// reduced motion, and the still product mark when the sphere cannot be drawn at all. It takes the
// size its container gives it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "Kessa/Platform/ReducedMotion.h"

class QWindow;

namespace kessa {

class SphereRenderer;

struct LiveSphere {
    // Owns the clock and the pausing rules; draws with the renderer it is given, nothing without one.
    class View : public QWidget {
      public:
        static constexpr float kStartTime = 20.5f;
        // ms: up to 30 frames a second; a frame costs a whole render on a software rasteriser.
        static constexpr int kFrameInterval = 33;
        // ms: 15 frames a second when the processor draws them; the sphere turns slowly.
        static constexpr int kSoftwareFrameInterval = 66;

        explicit View(SphereRenderer* renderer, const ReducedMotion& motion = ReducedMotion::system(),
                      QWidget* parent = nullptr);
        ~View() override;

        // Twice the screen's pixel density: the sphere is rendered large and scaled down.
        QSize drawableSize() const;
        // Shader time now: 20.5 s after creation onwards, or 20.5 s for ever under reduced motion.
        float time() const;
        bool paused() const { return !frames_.isActive(); }
        int framesDrawn() const { return framesDrawn_; }
        float lastFrameTime() const { return lastTime_; }
        const QImage& lastFrame() const { return frame_; }

      protected:
        void paintEvent(QPaintEvent* event) override;
        void showEvent(QShowEvent* event) override;
        void hideEvent(QHideEvent* event) override;
        void changeEvent(QEvent* event) override;
        bool eventFilter(QObject* watched, QEvent* event) override;

      private:
        // Follows the window the view is in now: drops the old window's watches, adds the new one's.
        void watchWindow();
        void dropWatches();
        // Runs the frame clock while the window can be seen, is the active one and motion is
        // allowed; otherwise one still frame on demand.
        void rest();
        bool windowVisible() const;

        SphereRenderer* renderer_;
        const ReducedMotion& motion_;
        QElapsedTimer started_;
        QTimer frames_;
        QPointer<QWidget> watchedWindow_;
        QPointer<QWindow> watchedHandle_;
        std::vector<QMetaObject::Connection> observers_;
        QImage frame_;
        int framesDrawn_ = 0;
        float lastTime_ = 0;
    };

    // The live view on the shared renderer; only made when that exists.
    static View* make(QWidget* parent = nullptr);
};

class SphereView : public QWidget {
    Q_OBJECT
  public:
    // On the shared renderer, built on first use.
    explicit SphereView(QWidget* parent = nullptr);
    // On the given renderer (none shows the mark), for the tests.
    SphereView(SphereRenderer* renderer, const ReducedMotion& motion, QWidget* parent = nullptr);

    // The live sphere, or nothing when the mark is shown.
    LiveSphere::View* live() const { return live_; }
    QSize sizeHint() const override { return {200, 200}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    LiveSphere::View* live_ = nullptr;
};

}  // namespace kessa
