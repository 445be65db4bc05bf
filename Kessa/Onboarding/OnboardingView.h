// The first-start window's content: the sphere on its dashed axis, the step's texts on the left, its
// panel on the right, what the step needs under the sphere, and the bar with Back, what the step
// waits for, the step track and the primary button. It reads the onboarding model and calls it;
// the panels write settings through the application model only.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "Kessa/Onboarding/OnboardingModel.h"
#include "Kessa/Windows/MicrophoneButton.h"

class QAbstractButton;
class QLabel;
class QShortcut;

namespace kessa {

class PillButton;
class SphereView;

// The composition's geometry for a window size; the welcome step has its own.
struct OnboardingStage {
    static constexpr int kBarHeight = 76;
    static constexpr int kBoxHeight = 264;
    static constexpr int kUnderWidth = 460;

    QSize size;
    bool opening = false;

    QPoint center() const { return {size.width() / 2, opening ? 214 : 262}; }
    int diameter() const { return opening ? 232 : 196; }
    int axisEnd() const { return opening ? 98 : size.height() - kBarHeight; }
    int nodeGap() const { return opening ? 142 : 124; }
    int bracketGap() const { return opening ? 168 : 150; }
    int sideWidth() const;
    int underTop() const { return opening ? 360 : 412; }
    int underHeight() const;
    QRect leadingBox() const;
    QRect trailingBox() const;
    QRect under() const;
};

struct OnboardingWords {
    std::string name;
    std::string title;
    std::string message;
    // "02 · PERMISSIONS"
    std::string label(OnboardingStep step) const;
};

namespace OnboardingTexts {
OnboardingWords words(OnboardingStep step, const OnboardingModel& onboarding);
std::string primaryTitle(OnboardingStep step);
std::string waiting(const OnboardingBlocker& blocker);
std::string practiceMissing(OnboardingReadiness::Missing missing, const Engines::Status& status);
std::string permissionWord(PermissionState state);
// The microphone row's warning while it is not granted; none when granted.
std::optional<std::string> microphoneWarning(PermissionState state);
std::string displayName();
}  // namespace OnboardingTexts

class OnboardingView : public QWidget {
    Q_OBJECT

  public:
    // The microphone menu reads the devices with `lister`, the system's when empty.
    explicit OnboardingView(OnboardingModel& onboarding, MicrophoneLister lister = {},
                            QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& onboarding() const { return onboarding_; }
    PillButton* primaryButton() const { return primary_; }
    QAbstractButton* backButton() const { return back_; }
    // The bar's note, empty while nothing blocks.
    QString waitingText() const;
    QWidget* leadingBox() const { return leading_; }
    QWidget* trailingBox() const { return trailing_; }
    // The bracketed frames about the sphere, as last placed.
    QRect leadingFrame() const { return leadingFrame_; }
    QRect trailingFrame() const { return trailingFrame_; }
    QWidget* underArea() const { return under_; }
    QWidget* stepTrack() const { return track_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void changed();
    void enter(OnboardingStep step);
    void refill(bool entering);
    void place();

    OnboardingModel& onboarding_;
    MicrophoneLister lister_;
    std::optional<OnboardingStep> shown_;
    std::string panelSignature_;
    std::string underSignature_;
    std::optional<std::string> startupProblem_;
    SphereView* sphere_ = nullptr;
    QWidget* ring_ = nullptr;
    QWidget* opening_ = nullptr;
    QWidget* leading_ = nullptr;
    QWidget* trailing_ = nullptr;
    QWidget* under_ = nullptr;
    QWidget* bar_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* waitingLabel_ = nullptr;
    QWidget* track_ = nullptr;
    PillButton* primary_ = nullptr;
    // The side boxes as placed, grown where their text needs it; the brackets are drawn on them.
    QRect leadingFrame_;
    QRect trailingFrame_;
};

}  // namespace kessa
