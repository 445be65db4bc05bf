#include "Kessa/Onboarding/OnboardingView.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Reveal.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/VoiceView.h"
#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/Platform/HeldKeys.h"
#include "Kessa/Platform/ReducedMotion.h"
#include "Kessa/Shell/KessaModel.h"
#include "Kessa/Windows/MicrophoneButton.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Base/Bytes.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Model/ModelSizes.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

// ---- geometry -------------------------------------------------------------------------------------

int OnboardingStage::sideWidth() const {
    return std::min(size.width() / 2 - bracketGap() - 36, 300);
}

int OnboardingStage::underHeight() const {
    return std::max(0, size.height() - kBarHeight - underTop() - 4);
}

QRect OnboardingStage::leadingBox() const {
    const int width = sideWidth();
    return {center().x() - bracketGap() - width, center().y() - kBoxHeight / 2, width, kBoxHeight};
}

QRect OnboardingStage::trailingBox() const {
    return {center().x() + bracketGap(), center().y() - kBoxHeight / 2, sideWidth(), kBoxHeight};
}

QRect OnboardingStage::under() const {
    return {center().x() - kUnderWidth / 2, underTop(), kUnderWidth, underHeight()};
}

// ---- texts ----------------------------------------------------------------------------------------

std::string OnboardingWords::label(OnboardingStep step) const {
    const int raw = static_cast<int>(step);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return (raw < 10 ? "0" : "") + std::to_string(raw) + " · " + upper;
}

namespace OnboardingTexts {

std::string displayName() {
    return AppIdentity::current().displayName();
}

// Dictation's models beside the chosen language model: the speech model and its keyword copy.
constexpr std::int64_t kSpeechBytes = ModelSizes::speech + ModelSizes::keywords;

OnboardingWords words(OnboardingStep step, const OnboardingModel& onboarding) {
    const std::string name = displayName();
    switch (step) {
        case OnboardingStep::welcome:
            return {};
        case OnboardingStep::permissions:
            return {"Permissions", "Two permissions",
                    name + " checks each one for you. Nothing you say leaves this computer."};
        case OnboardingStep::microphone:
            return {"Microphone", "Say a few words",
                    "The fibers move with your voice. If they stay still, choose another microphone."};
        case OnboardingStep::holdKey:
            return {"Your key", "Hold a key to talk",
                    "Hold it, speak, and let go: the text lands where you type. Or tap it once to record, "
                    "and again to stop."};
        case OnboardingStep::models: {
            const auto& language = RewriteModel::named(onboarding.model().settings().languageModelID);
            return {"Models", "The models",
                    "About " + Bytes::text(language.bytes + kSpeechBytes) +
                        ", once. They run on this computer, so nothing you say leaves it. " + name +
                        " can listen once they are here."};
        }
        case OnboardingStep::meetings:
            return {"Meetings", "Rewind any meeting",
                    name +
                        " writes down what is said and reads what is shown on screen, so you can search both "
                        "later. All on this computer."};
        case OnboardingStep::practice:
            return {"Try it", "Say a sentence",
                    "Hold " + onboarding.holdKeyLabel() +
                        ", say it, and let go. Your words appear here; nothing is "
                        "pasted."};
    }
    return {};
}

std::string primaryTitle(OnboardingStep step) {
    if (step == OnboardingStep::welcome) return "Get started";
    if (step == OnboardingStep::practice) return "Start using " + displayName();
    return "Continue";
}

std::string waiting(const OnboardingBlocker& blocker) {
    using Kind = OnboardingBlocker::Kind;
    using State = OnboardingModels::State;
    switch (blocker.kind) {
        case Kind::microphone:
            return "Allow the microphone to continue";
        case Kind::accessibility:
            return "Allow Accessibility to continue";
        case Kind::pushToTalk:
            return "Choose a key to hold to continue";
        case Kind::models:
            switch (blocker.models.state) {
                case State::missing:
                    return "Download the models to continue";
                case State::downloading:
                    return "Downloading the models, " +
                           std::to_string(Engines::Status::wholePercent(blocker.models.fraction)) + "%";
                case State::loading:
                    return "Loading the models, a moment";
                case State::failed:
                    return "The download stopped: try again";
                case State::ready:
                    return {};
            }
    }
    return {};
}

std::string practiceMissing(OnboardingReadiness::Missing missing, const Engines::Status& status) {
    using Missing = OnboardingReadiness::Missing;
    switch (missing) {
        case Missing::microphone:
            return "The microphone is not allowed yet: allow it in the permissions step.";
        case Missing::accessibility:
            return "Accessibility is off: dictation will not paste into your apps until it is on.";
        case Missing::models:
            if (status.kind == Engines::Status::Kind::installing)
                return "The models are downloading (" +
                       std::to_string(Engines::Status::wholePercent(status.fraction)) +
                       "%). Try it once they are ready.";
            if (status.kind == Engines::Status::Kind::loading)
                return "The models are loading. Try it in a moment.";
            return "The models are not on this computer yet: download them in the previous step.";
        case Missing::languageModel:
            return "Dictation works. The modes that rewrite wait for the language model: download it in "
                   "the models step.";
    }
    return {};
}

std::string permissionWord(PermissionState state) {
    switch (state) {
        case PermissionState::granted:
            return "Allowed";
        case PermissionState::notAsked:
            return "Not yet";
        case PermissionState::denied:
            return "Turned off";
        case PermissionState::unavailable:
            return "Not running";
    }
    return {};
}

std::optional<std::string> microphoneWarning(PermissionState state) {
    switch (state) {
        case PermissionState::granted:
            return std::nullopt;
        case PermissionState::unavailable:
            return "No sound server answers. Start PulseAudio or PipeWire, then check again.";
        case PermissionState::notAsked:
            return "No microphone is connected. Plug one in, then check again.";
        case PermissionState::denied:
            return "The sound server refused " + displayName() + ". Open its settings to allow it.";
    }
    return std::nullopt;
}

}  // namespace OnboardingTexts

namespace {

using namespace OnboardingTexts;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent = nullptr) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel* warning(const std::string& content) {
    auto* label = text(q(content), Design::satoshi(12.5, Design::Weight::regular), Theme::Tint::warning());
    label->setObjectName("warning");
    return label;
}

QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

PillButton* pill(const std::string& title, bool prominent, bool small, QWidget* parent = nullptr) {
    auto* button = new PillButton(q(title), PillButtonStyle(prominent, small), parent);
    button->setCheckable(prominent);
    button->setChecked(prominent);
    button->setObjectName(q(title));
    return button;
}

// A column that lays its children out top-down with the given spacing.
// Labels take the column's width and wrap in it; other parts say their own alignment. The column
// is given exactly the height it needs (see place()): an aligned layout would fall back to its
// children's size hints and cut wrapped text.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

class PermissionMark : public QWidget {
  public:
    PermissionMark(PermissionState state, bool required, QWidget* parent = nullptr)
        : QWidget(parent), state_(state), required_(required) {
        setAccessibleName(q(permissionWord(state)));
        setObjectName("mark");
        word_ = q(permissionWord(state)).toUpper();
        QFont font = Design::mono(10);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        setFont(font);
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override { return {7 + 7 + fontMetrics().horizontalAdvance(word_) + 2, 14}; }
    QString word() const { return word_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(0, height() / 2.0 - 3.5, 7, 7);
        const QColor ring = required_ ? Theme::Tint::warning() : faded(Qt::white, 0.5);
        if (state_ == PermissionState::granted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(dot);
        } else {
            painter.setPen(QPen(ring, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        const QColor ink = state_ == PermissionState::granted ? Theme::Ink::primary()
                           : required_                        ? Theme::Tint::warning()
                                                              : Theme::Ink::secondary();
        painter.setPen(ink);
        painter.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, word_);
    }

  private:
    PermissionState state_;
    bool required_;
    QString word_;
};

// A title, an optional detail, and the row of its controls.
QWidget* item(const std::string& title, const std::optional<std::string>& detail,
              const std::vector<QWidget*>& accessories, QWidget* parent = nullptr) {
    auto* widget = new QWidget(parent);
    auto* layout = column(widget, 5);
    layout->addWidget(text(q(title), Design::satoshi(16, Design::Weight::medium), Theme::Ink::primary()));
    if (detail)
        layout->addWidget(
            text(q(*detail), Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::secondary()));
    auto* controls = row(10);
    for (QWidget* accessory : accessories) controls->addWidget(accessory);
    controls->addStretch();
    layout->addSpacing(5);
    layout->addLayout(controls);
    return widget;
}

class StepTrack : public QWidget {
  public:
    explicit StepTrack(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("stepTrack");
        setFixedSize(4 + 6 * 22 + 10 + 4, 20);
    }
    void setStep(OnboardingStep step) {
        step_ = step;
        setAccessibleName(
            QString("Step %1 of %2").arg(static_cast<int>(step)).arg(OnboardingSteps::allCases.size()));
        update();
    }
    OnboardingStep step() const { return step_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal y = height() / 2.0;
        const qreal first = 4 + 5;
        painter.setPen(dashedPen());
        painter.drawLine(QPointF(first, y), QPointF(first + 6 * 22, y));
        for (int index = 0; index < 7; ++index) {
            const int raw = index + 1;
            const QPointF at(first + index * 22, y);
            const int current = static_cast<int>(step_);
            if (raw == current) {
                QRadialGradient glow(at, 11);
                glow.setColorAt(0, faded(Qt::white, 0.35));
                glow.setColorAt(1, Qt::transparent);
                painter.setPen(Qt::NoPen);
                painter.setBrush(glow);
                painter.drawEllipse(at, 11, 11);
                painter.setBrush(Qt::white);
                painter.drawEllipse(at, 5, 5);
            } else if (raw < current) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawEllipse(at, 3.5, 3.5);
            } else {
                painter.setPen(QPen(faded(Qt::white, 0.4), 1));
                painter.setBrush(Design::charcoal());
                painter.drawEllipse(at, 3, 3);
            }
        }
    }

  private:
    OnboardingStep step_ = OnboardingStep::welcome;
};

class WaitingDot : public QWidget {
  public:
    explicit WaitingDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(6, 6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Tint::warning());
        painter.drawEllipse(rect());
    }
};

// The download's progress around the sphere: a dashed circle, and over it the part done.
class ModelsRing : public QWidget {
  public:
    explicit ModelsRing(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("modelsRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setStatus(const Engines::Status& status) {
        fraction_ = fraction(status);
        update();
    }
    double shownFraction() const { return fraction_; }

    // A fraction that is not a number draws nothing; one outside 0…1 is held to it.
    static double fraction(const Engines::Status& status) {
        using Kind = Engines::Status::Kind;
        switch (status.kind) {
            case Kind::installing:
                return std::isfinite(status.fraction) ? std::clamp(status.fraction, 0.0, 1.0) : 0.0;
            case Kind::loading:
            case Kind::ready:
                return 1;
            case Kind::failed:
            case Kind::missing:
                return 0;
        }
        return 0;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPen dashed(Design::dash(), 1);
        dashed.setDashPattern({3, 3});
        painter.setPen(dashed);
        painter.drawEllipse(circle);
        if (fraction_ <= 0) return;
        QPen done(Qt::white, 1.5);
        done.setCapStyle(Qt::RoundCap);
        painter.setPen(done);
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
    }

  private:
    double fraction_ = 0;
};

QWidget* opening() {
    auto* widget = new QWidget;
    widget->setObjectName("openingChapter");
    auto* layout = column(widget, 12);
    QFont big = Design::satoshi(54, Design::Weight::medium);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -2.2);
    auto* title = text("Kessa", big, Theme::Ink::primary());
    title->setAlignment(Qt::AlignHCenter);
    title->setAccessibleDescription("heading");
    layout->addWidget(title);
    auto* tagline = text("Dictation that keeps up with your thoughts.",
                         Design::satoshi(18, Design::Weight::regular), Theme::Ink::secondary());
    tagline->setAlignment(Qt::AlignHCenter);
    layout->addWidget(tagline);
    layout->addSpacing(8);
    layout->addWidget(new MonoLabel("On this computer · Set up in two minutes", 10.5), 0, Qt::AlignHCenter);
    return widget;
}

QWidget* intro(OnboardingStep step, const OnboardingModel& onboarding) {
    const OnboardingWords said = words(step, onboarding);
    auto* widget = new QWidget;
    widget->setObjectName("intro");
    auto* layout = column(widget, 12);
    layout->addWidget(new MonoLabel(q(said.label(step)), 10.5), 0, Qt::AlignRight);
    QFont headline = Design::satoshi(30, Design::Weight::regular);
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    auto* title = text(q(said.title), headline, Theme::Ink::primary());
    title->setObjectName("title");
    title->setAlignment(Qt::AlignRight);
    layout->addWidget(title);
    auto* message =
        text(q(said.message), Design::satoshi(13.5, Design::Weight::regular), Theme::Ink::secondary());
    message->setObjectName("message");
    message->setAlignment(Qt::AlignRight);
    layout->addWidget(message);
    return widget;
}

template <typename Call>
void onClick(QAbstractButton* button, OnboardingModel& onboarding, Call call) {
    QPointer<OnboardingModel> held(&onboarding);
    QObject::connect(button, &QAbstractButton::clicked, button, [held, call] {
        if (held) call(*held);
    });
}

QWidget* permissionsPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("permissionsPanel");
    auto* layout = column(widget, 26);
    const PermissionState microphone = onboarding.microphone();
    std::vector<QWidget*> micControls{new PermissionMark(microphone, true)};
    if (microphone != PermissionState::granted) {
        auto* button =
            pill(microphone == PermissionState::denied ? "Open Settings" : "Check again", true, true);
        onClick(button, onboarding, [](OnboardingModel& model) { model.allowMicrophone(); });
        micControls.push_back(button);
    }
    layout->addWidget(item("Microphone", "To hear you while you dictate.", micControls));
    if (auto said = microphoneWarning(microphone)) layout->addWidget(warning(*said));

    const PermissionState accessibility = onboarding.accessibility();
    std::vector<QWidget*> controls{new PermissionMark(accessibility, true)};
    if (accessibility != PermissionState::granted && accessibility != PermissionState::unavailable) {
        auto* button = pill(onboarding.askedAccessibility() ? "Open Settings" : "Allow",
                            microphone == PermissionState::granted, true);
        onClick(button, onboarding, [](OnboardingModel& model) { model.allowAccessibility(); });
        controls.push_back(button);
    }
    layout->addWidget(
        item("Accessibility", "To paste where you type and read the field you are in.", controls));
    if (accessibility == PermissionState::unavailable) {
        layout->addWidget(
            warning("The accessibility bus is not running. Install at-spi2-core, then log in again."));
    } else if (onboarding.askedAccessibility() && accessibility == PermissionState::granted) {
        layout->addWidget(warning("Apps that were already open show their fields to " + displayName() +
                                  " once they are restarted."));
    }
    if (onboarding.waylandSession()) {
        layout->addWidget(
            warning("This is a Wayland session: keys, pasting and screen reading reach only X11 apps, "
                    "and the desktop asks which window to share each time a meeting is recorded."));
    }
    return widget;
}

bool chromiumFamily(const std::string& id) {
    return id != "firefox" && id != "firefox-esr";
}

QWidget* browsersUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("browsersUnder");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("Browsers · Optional", 10.5), 0, Qt::AlignHCenter);
    std::string said = "To read the page address, for modes that use it or turn on for a site.";
    if (onboarding.browsers().empty()) said += " No supported browser is open.";
    auto* sentence = text(q(said), Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary());
    sentence->setObjectName("browsersText");
    sentence->setAlignment(Qt::AlignHCenter);
    layout->addWidget(sentence);
    auto* groups = row(18);
    groups->addStretch();
    for (const BrowserPermission& browser : onboarding.browsers()) {
        auto* group = row(8);
        auto* name =
            text(q(browser.name), Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary());
        name->setWordWrap(false);
        name->setObjectName("browser");
        group->addWidget(name);
        group->addWidget(new PermissionMark(browser.state, false));
        if (browser.state == PermissionState::notAsked || browser.state == PermissionState::denied) {
            auto* button =
                pill(browser.state == PermissionState::denied ? "Open Settings" : "Allow", false, true);
            onClick(button, onboarding, [browser](OnboardingModel& model) { model.allowBrowser(browser); });
            group->addWidget(button);
        }
        groups->addLayout(group);
    }
    groups->addStretch();
    layout->addLayout(groups);
    for (const BrowserPermission& browser : onboarding.browsers()) {
        if (browser.state == PermissionState::granted || !onboarding.askedBrowsers().count(browser.bundleID))
            continue;
        layout->addWidget(warning(browser.name + (chromiumFamily(browser.bundleID)
                                                      ? " does not show its page address yet: start it with "
                                                        "--force-renderer-accessibility."
                                                      : " does not show its page address yet: restart it.")));
    }
    return widget;
}

QWidget* microphoneMenu(KessaModel& model, const MicrophoneLister& lister) {
    auto* button = pill("", false, true);
    button->setObjectName("microphoneMenu");
    button->setToolTip("Microphone");
    auto* menu = new QMenu(button);
    menu->setObjectName("microphoneChoices");
    auto inputs = std::make_shared<std::vector<AudioDevices::Input>>();
    QPointer<KessaModel> held(&model);
    auto fill = [button, menu, inputs, held] {
        if (!held) return;
        const MicrophoneChoices choices = AudioDevices::choices(held->settings().inputDeviceUID, *inputs);
        button->setText(q(choices.chosenTitle()));
        button->updateGeometry();
        menu->clear();
        auto add = [&](const MicrophoneChoices::Entry& entry) {
            QAction* action = menu->addAction(q(entry.title));
            action->setCheckable(true);
            action->setChecked(entry.isChosen);
            const auto uid = entry.uid;
            QObject::connect(action, &QAction::triggered, menu, [held, uid] {
                if (held) held->update([&](Settings& settings) { settings.inputDeviceUID = uid; });
            });
        };
        add(choices.systemDefault);
        for (const auto& entry : choices.microphones) add(entry);
    };
    fill();
    QObject::connect(&model, &KessaModel::settingsChanged, menu, fill);
    QObject::connect(button, &QAbstractButton::clicked, menu,
                     [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    readingMicrophones(*button, lister, [inputs, fill](std::vector<AudioDevices::Input> read) {
        *inputs = std::move(read);
        fill();
    });
    return button;
}

QWidget* microphonePanel(OnboardingModel& onboarding, const MicrophoneLister& lister) {
    auto* widget = new QWidget;
    widget->setObjectName("microphonePanel");
    auto* layout = column(widget, 10);
    if (onboarding.microphone() != PermissionState::granted) {
        layout->addWidget(
            warning(displayName() + " may not use the microphone yet. Go back one step and allow it."));
        return widget;
    }
    QPointer<OnboardingModel> held(&onboarding);
    auto* voice = new VoiceView([held]() -> float {
        if (!held) return 0;
        const auto frame = held->meter().frame(LevelMeter::Clock::now());
        return frame.levels.empty() ? 0.0f : frame.levels.back();
    });
    voice->setObjectName("voice");
    voice->setAccessibleName("Your voice");
    voice->setFixedSize(236, 170);
    layout->addWidget(voice);
    layout->addWidget(new MonoLabel("Your voice", 10.5));
    layout->addSpacing(4);
    layout->addWidget(microphoneMenu(onboarding.model(), lister), 0, Qt::AlignLeft);
    return widget;
}

QWidget* keyPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("keyPanel");
    auto* layout = column(widget, 26);
    KessaModel& model = onboarding.model();
    QPointer<KessaModel> held(&model);
    auto binding = [held](std::optional<Trigger> Shortcuts::*member) {
        return ShortcutRecorder::Binding{
            [held, member]() -> std::optional<Trigger> {
                return held ? held->settings().shortcuts.*member : std::nullopt;
            },
            [held, member](const std::optional<Trigger>& trigger) {
                if (held) held->update([&](Settings& settings) { settings.shortcuts.*member = trigger; });
            }};
    };
    auto* pushToTalk =
        new ShortcutRecorder(binding(&Shortcuts::pushToTalk), Shortcuts::defaults().pushToTalk, true);
    pushToTalk->setObjectName("pushToTalk");
    auto* toggle = new ShortcutRecorder(binding(&Shortcuts::toggleRecording),
                                        Shortcuts::defaults().toggleRecording, false);
    toggle->setObjectName("toggleRecording");
    for (ShortcutRecorder* recorder : {pushToTalk, toggle}) {
        QObject::connect(&model, &KessaModel::settingsChanged, recorder, &ShortcutRecorder::refresh);
    }
    layout->addWidget(item("Push to Talk", "One modifier key, held alone.", {pushToTalk}));
    layout->addWidget(item("Toggle recording", "Starts and stops a recording.", {toggle}));
    return widget;
}

QWidget* modelsPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("modelsPanel");
    auto* layout = column(widget, 20);
    const auto& language = RewriteModel::named(onboarding.model().settings().languageModelID);
    auto group = [&](const std::string& title, const std::string& detail, std::int64_t bytes) {
        auto* box = new QWidget;
        auto* lines = column(box, 5);
        lines->addWidget(new MonoLabel(q(title), 10.5));
        auto* line = row(10);
        auto* name = text(q(detail), Design::satoshi(15, Design::Weight::medium), Theme::Ink::primary());
        line->addWidget(name, 1);
        // A part with nothing to download has no size to show.
        if (bytes > 0) {
            auto* size = text(q(Bytes::text(bytes)), Design::mono(11), Theme::Ink::tertiary());
            size->setWordWrap(false);
            size->setObjectName("bytes");
            line->addWidget(size, 0, Qt::AlignRight | Qt::AlignBaseline);
        }
        lines->addLayout(line);
        layout->addWidget(box);
    };
    group("Dictation", dictationModelNames(LocalModels(onboarding.model().home(), language.repo)), kSpeechBytes);
    group("Rewriting", language.name, language.bytes);
    group("Meetings", "Speaker clustering", ModelSizes::speakers);
    return widget;
}

// "Message, Super, Mail and Note": the modes that wait for the language model.
std::string rewritingModes(const KessaModel& model) {
    std::vector<std::string> names;
    for (const Mode& mode : model.modes())
        if (usesLanguageModel(mode.preset)) names.push_back(mode.name);
    std::string joined;
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0) joined += index + 1 == names.size() ? " and " : ", ";
        joined += names[index];
    }
    return joined;
}

QWidget* readyLine(const QString& said) {
    auto* widget = new QWidget;
    auto* line = row(8);
    widget->setLayout(line);
    line->addStretch();
    line->addWidget(new DesignNode(7, false));
    auto* label = text(said, Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary());
    label->setWordWrap(false);
    line->addWidget(label);
    line->addStretch();
    return widget;
}

QWidget* modelsUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("modelsUnder");
    auto* layout = column(widget, 10);
    const Engines::Status& status = onboarding.engineStatus();
    using Kind = Engines::Status::Kind;
    auto centred = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        return label;
    };
    // Dictation needs only the speech models: the language model is offered beside it.
    if (onboarding.models().speechReady && status.kind != Kind::ready) {
        layout->addWidget(readyLine("Ready for dictation on this computer."));
        const std::string modes = rewritingModes(onboarding.model());
        if (status.kind == Kind::loading) {
            centred(text("The language model is loading.", Design::satoshi(12.5, Design::Weight::regular),
                         Theme::Ink::secondary()));
            return widget;
        }
        if (status.kind == Kind::failed) centred(warning(status.message));
        auto* needs = centred(text(q((modes.empty() ? std::string("Rewriting") : modes) +
                                     " rewrite with the language model and wait for it."),
                                   Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary()));
        needs->setObjectName("rewritingNeeds");
        auto* again = pill(status.kind == Kind::failed ? "Try again" : "Download the language model", false, false);
        onClick(again, onboarding, [](OnboardingModel& model) { model.installModels(); });
        layout->addWidget(again, 0, Qt::AlignHCenter);
        return widget;
    }
    switch (status.kind) {
        case Kind::installing: {
            auto* percent = centred(text(q(std::to_string(Engines::Status::wholePercent(status.fraction)) + "%"),
                                         Design::mono(13), Theme::Ink::primary()));
            percent->setObjectName("percent");
            centred(text(q(status.step), Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::secondary()));
            break;
        }
        case Kind::failed: {
            centred(warning(status.message));
            auto* again = pill("Try again", false, false);
            onClick(again, onboarding, [](OnboardingModel& model) { model.installModels(); });
            layout->addWidget(again, 0, Qt::AlignHCenter);
            break;
        }
        case Kind::missing: {
            auto* download = pill("Download the models", true, false);
            onClick(download, onboarding, [](OnboardingModel& model) { model.installModels(); });
            layout->addWidget(download, 0, Qt::AlignHCenter);
            break;
        }
        case Kind::loading:
            layout->addWidget(text("On this computer, loading.", Design::satoshi(13, Design::Weight::regular),
                                   Theme::Ink::secondary()),
                              0, Qt::AlignHCenter);
            break;
        case Kind::ready:
            layout->addWidget(readyLine("Ready on this computer."));
            break;
    }
    return widget;
}

QWidget* meetingsPanel() {
    auto* widget = new QWidget;
    widget->setObjectName("meetingsPanel");
    auto* layout = column(widget, 20);
    auto stage = [&](const std::string& title, const std::string& said) {
        auto* box = new QWidget;
        auto* lines = column(box, 5);
        lines->addWidget(new MonoLabel(q(title), 10.5));
        lines->addWidget(
            text(q(said), Design::satoshi(13, Design::Weight::regular), faded(Theme::Ink::primary(), 0.82)));
        layout->addWidget(box);
    };
    stage("Start", "When a call starts in Zoom, Teams, Webex, Slack, Discord or Skype, " + displayName() +
                       " asks to record it. Any other call: Record a Meeting… in the tray menu.");
    stage("Stop",
          "Stop Recording the Meeting in the tray menu, or the stop button in its window. The tray icon "
          "shows a record mark the whole time.");
    stage("Rewind",
          "Meetings… in the tray menu opens every meeting: what was said, what was shown, and a search "
          "through both.");
    return widget;
}

QWidget* meetingsUnder(KessaModel& model) {
    auto* widget = new QWidget;
    widget->setObjectName("meetingsUnder");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("When a call starts", 10.5), 0, Qt::AlignHCenter);
    auto* buttons = row(8);
    QPointer<KessaModel> held(&model);
    for (const auto& [title, value] : {std::pair{"Ask me", MeetingDetection::notify},
                                       std::pair{"Record by itself", MeetingDetection::autoRecord},
                                       std::pair{"Do nothing", MeetingDetection::off}}) {
        auto* button = pill(title, model.settings().meetingDetection == value, true);
        const MeetingDetection chosen = value;
        QObject::connect(button, &QAbstractButton::clicked, button, [held, chosen] {
            if (held) held->update([&](Settings& settings) { settings.meetingDetection = chosen; });
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignHCenter);
    return widget;
}

QWidget* startupChoice(KessaModel& model, std::optional<std::string>& problem,
                       const std::function<void()>& redraw) {
    auto* widget = new QWidget;
    widget->setObjectName("startupChoice");
    auto* layout = column(widget, 10);
    layout->addWidget(new MonoLabel("When you log in", 10.5));
    auto* buttons = row(8);
    QPointer<KessaModel> held(&model);
    for (const auto& [title, value] :
         {std::pair{"Open " + displayName(), true}, std::pair{std::string("Don\u2019t open it"), false}}) {
        auto* button = pill(title, model.settings().launchAtLogin == value, true);
        const bool on = value;
        QObject::connect(button, &QAbstractButton::clicked, button, [held, on, &problem, redraw] {
            if (!held) return;
            try {
                held->setLaunchAtLogin(on);
                problem.reset();
            } catch (const std::exception& error) {
                problem = std::string("The autostart entry could not be changed: ") + error.what();
            }
            redraw();
        });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    if (problem) layout->addWidget(warning(*problem));
    return widget;
}

QWidget* practicePanel(OnboardingModel& onboarding, std::optional<std::string>& problem,
                       const std::function<void()>& redraw) {
    auto* widget = new QWidget;
    widget->setObjectName("practicePanel");
    auto* layout = column(widget, 12);
    layout->addWidget(new MonoLabel("Said", 10.5));
    if (onboarding.readiness().canPractice()) {
        const auto& said = onboarding.practiceText();
        QFont font = Design::satoshi(20, Design::Weight::medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        auto* words = text(said ? q(*said) : QString("Your words appear here."), font,
                           said ? Theme::Ink::primary() : Theme::Ink::tertiary());
        words->setObjectName("practiceText");
        words->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(words);
        if (said) {
            auto* works = row(8);
            works->addWidget(new DesignNode(7, true));
            works->addWidget(
                text("It works.", Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary()));
            works->addStretch();
            layout->addLayout(works);
        }
    } else {
        auto* notYet = text("Not ready yet: see below.", Design::satoshi(15, Design::Weight::regular),
                            Theme::Ink::tertiary());
        notYet->setObjectName("practiceText");
        layout->addWidget(notYet);
    }
    layout->addSpacing(22);
    layout->addWidget(startupChoice(onboarding.model(), problem, redraw));
    return widget;
}

QWidget* practiceUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("practiceUnder");
    auto* layout = column(widget, 10);
    for (const auto missing : onboarding.readiness().missing) {
        auto* said = warning(practiceMissing(missing, onboarding.engineStatus()));
        said->setAlignment(Qt::AlignHCenter);
        layout->addWidget(said);
    }
    auto* waits = text(q(displayName() + " waits in the tray: History and Settings are there."),
                       Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary());
    waits->setAlignment(Qt::AlignHCenter);
    layout->addWidget(waits);
    return widget;
}

}  // namespace

namespace {

constexpr int kWaitingWidth = 230 - 6 - 8;
constexpr int kWaitingDotAndGap = 6 + 8;
constexpr int kBarSideMargin = 32;
constexpr int kBarSpacing = 14;
constexpr int kTrackClearance = 16;
constexpr int kBoxMinimumTop = 16;

// The height the widget's content takes at that width, wrapped text included.
int neededHeight(QWidget& widget, int width) {
    if (QLayout* layout = widget.layout()) layout->activate();
    return widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
}

std::string statusSignature(const Engines::Status& status) {
    return std::to_string(static_cast<int>(status.kind)) + "/" +
           std::to_string(Engines::Status::wholePercent(status.fraction)) + "/" + status.step + "/" +
           status.message;
}

std::string panelSignature(OnboardingStep step, const OnboardingModel& onboarding,
                           const std::optional<std::string>& problem) {
    const Settings& settings = onboarding.model().settings();
    std::string said = std::to_string(static_cast<int>(step)) + ":";
    switch (step) {
        case OnboardingStep::permissions:
            said += std::to_string(static_cast<int>(onboarding.microphone())) +
                    std::to_string(static_cast<int>(onboarding.accessibility())) +
                    std::to_string(onboarding.askedAccessibility()) +
                    std::to_string(onboarding.waylandSession());
            break;
        case OnboardingStep::microphone:
            said += std::to_string(static_cast<int>(onboarding.microphone()));
            break;
        case OnboardingStep::models:
            said += settings.languageModelID;
            break;
        case OnboardingStep::practice:
            said += std::to_string(onboarding.readiness().canPractice()) + "/" +
                    onboarding.practiceText().value_or("\x01") + "/" +
                    std::to_string(settings.launchAtLogin) + "/" + problem.value_or("\x01");
            break;
        // The recorders read the settings themselves; rebuilding would end a recording.
        case OnboardingStep::holdKey:
        case OnboardingStep::welcome:
        case OnboardingStep::meetings:
            break;
    }
    return said;
}

std::string underSignature(OnboardingStep step, const OnboardingModel& onboarding) {
    std::string said = std::to_string(static_cast<int>(step)) + ":";
    switch (step) {
        case OnboardingStep::permissions:
            for (const auto& browser : onboarding.browsers())
                said += browser.bundleID + "=" + browser.name +
                        std::to_string(static_cast<int>(browser.state)) +
                        std::to_string(onboarding.askedBrowsers().count(browser.bundleID)) + ";";
            break;
        case OnboardingStep::microphone:
            said += onboarding.microphoneNote().value_or("\x01");
            break;
        case OnboardingStep::holdKey:
            said += onboarding.keyHeldElsewhere().value_or("\x01");
            break;
        case OnboardingStep::models:
            said += statusSignature(onboarding.engineStatus()) + std::to_string(onboarding.models().speechReady);
            break;
        case OnboardingStep::meetings:
            said += std::to_string(static_cast<int>(onboarding.model().settings().meetingDetection));
            break;
        case OnboardingStep::practice: {
            for (auto missing : onboarding.readiness().missing)
                said += std::to_string(static_cast<int>(missing));
            said += statusSignature(onboarding.engineStatus()) + std::to_string(onboarding.models().speechReady);
            break;
        }
        case OnboardingStep::welcome:
            break;
    }
    return said;
}

void replace(QWidget*& slot, QWidget* next, QWidget& parent) {
    delete slot;
    slot = next;
    if (slot) {
        slot->setParent(&parent);
        slot->show();
    }
}

}  // namespace

OnboardingView::OnboardingView(OnboardingModel& onboarding, MicrophoneLister lister, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), lister_(std::move(lister)) {
    setObjectName("onboardingView");
    setAutoFillBackground(false);
    ring_ = new ModelsRing(this);
    sphere_ = new SphereView(this);
    sphere_->setObjectName("sphere");

    bar_ = new QWidget(this);
    bar_->setObjectName("bar");
    auto* bar = new QHBoxLayout(bar_);
    bar->setContentsMargins(kBarSideMargin, 0, kBarSideMargin, 0);
    auto* back = new QPushButton("Back", bar_);
    back->setObjectName("back");
    back->setFlat(true);
    back->setFocusPolicy(Qt::NoFocus);
    back->setFont(Design::satoshi(14, Design::Weight::medium));
    back->setStyleSheet(QString("QPushButton { border: none; background: transparent; color: %1; }")
                            .arg(Theme::Ink::secondary().name(QColor::HexArgb)));
    back_ = back;
    connect(back_, &QAbstractButton::clicked, this, [this] { onboarding_.back(); });
    bar->addWidget(back_);
    bar->addStretch();
    waiting_ = new QWidget(bar_);
    waiting_->setObjectName("waiting");
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    waitingRow->addWidget(new WaitingDot(waiting_), 0, Qt::AlignVCenter);
    waitingLabel_ =
        text({}, Design::satoshi(12.5, Design::Weight::medium), faded(Theme::Ink::primary(), 0.82), waiting_);
    waitingLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    waitingRow->addWidget(waitingLabel_);
    bar->addWidget(waiting_);
    bar->addSpacing(kBarSpacing);
    primary_ = new PillButton({}, PillButtonStyle(true, false), bar_);
    primary_->setObjectName("primary");
    primary_->setFocusPolicy(Qt::NoFocus);
    connect(primary_, &QAbstractButton::clicked, this, [this] { onboarding_.next(); });
    bar->addWidget(primary_);
    track_ = new StepTrack(bar_);

    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (primary_->isEnabled()) primary_->click();
        });
    }
    auto* backKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    backKey->setContext(Qt::WindowShortcut);
    connect(backKey, &QShortcut::activated, this, [this] {
        if (back_->isEnabled()) back_->click();
    });

    connect(&onboarding_, &OnboardingModel::changed, this, &OnboardingView::changed);
    connect(&onboarding_.model(), &KessaModel::settingsChanged, this, &OnboardingView::changed);
    changed();
}

OnboardingView::~OnboardingView() = default;

QString OnboardingView::waitingText() const {
    return waiting_->isVisible() ? waitingLabel_->text() : QString();
}

void OnboardingView::changed() {
    if (onboarding_.flow().isFinished) return;
    const OnboardingStep step = onboarding_.flow().step;
    if (shown_ != step) {
        enter(step);
    } else {
        refill(false);
    }
    const auto blocker = onboarding_.blocker();
    waitingLabel_->setText(blocker ? q(waiting(*blocker)) : QString());
    waiting_->setVisible(blocker.has_value());
    primary_->setEnabled(!blocker);
    primary_->setText(q(primaryTitle(step)));
    primary_->updateGeometry();
    const bool hasBack = OnboardingSteps::previous(step).has_value();
    back_->setEnabled(hasBack);
    auto* backEffect = qobject_cast<QGraphicsOpacityEffect*>(back_->graphicsEffect());
    if (!backEffect) {
        backEffect = new QGraphicsOpacityEffect(back_);
        back_->setGraphicsEffect(backEffect);
    }
    backEffect->setOpacity(hasBack ? 1 : 0);
    static_cast<StepTrack*>(track_)->setStep(step);
    static_cast<ModelsRing*>(ring_)->setStatus(onboarding_.engineStatus());
    ring_->setVisible(step == OnboardingStep::models);
    place();
}

void OnboardingView::enter(OnboardingStep step) {
    const bool first = !shown_.has_value();
    shown_ = step;
    startupProblem_.reset();
    const bool isOpening = step == OnboardingStep::welcome;
    replace(opening_, isOpening ? opening() : nullptr, *this);
    replace(leading_, isOpening ? nullptr : intro(step, onboarding_), *this);
    panelSignature_.clear();
    underSignature_.clear();
    refill(true);
    place();
    if (first) return;
    // Under reduced motion the boxes only fade, over 0.2 s.
    const bool still = ReducedMotion::system().on();
    const Theme::Motion motion =
        still ? Theme::Motion{QEasingCurve(QEasingCurve::InOutQuad), 200} : Theme::Motion::settle();
    const qreal move = still ? 0 : 1;
    if (opening_) revealTransition(*opening_, true, 0, 16 * move, motion);
    if (leading_) revealTransition(*leading_, true, -48 * move, 0, motion);
    if (trailing_) revealTransition(*trailing_, true, 48 * move, 0, motion);
    if (under_) revealTransition(*under_, true, 0, 16 * move, motion);
}

void OnboardingView::refill(bool entering) {
    const OnboardingStep step = *shown_;
    const std::string panel = panelSignature(step, onboarding_, startupProblem_);
    if (entering || panel != panelSignature_) {
        panelSignature_ = panel;
        QWidget* built = nullptr;
        QPointer<OnboardingView> self(this);
        auto redraw = [self] {
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) self->changed();
                    },
                    Qt::QueuedConnection);
        };
        switch (step) {
            case OnboardingStep::welcome:
                break;
            case OnboardingStep::permissions:
                built = permissionsPanel(onboarding_);
                break;
            case OnboardingStep::microphone:
                built = microphonePanel(onboarding_, lister_);
                break;
            case OnboardingStep::holdKey:
                built = keyPanel(onboarding_);
                break;
            case OnboardingStep::models:
                built = modelsPanel(onboarding_);
                break;
            case OnboardingStep::meetings:
                built = meetingsPanel();
                break;
            case OnboardingStep::practice:
                built = practicePanel(onboarding_, startupProblem_, redraw);
                break;
        }
        replace(trailing_, built, *this);
    }
    const std::string under = underSignature(step, onboarding_);
    if (entering || under != underSignature_) {
        underSignature_ = under;
        QWidget* built = nullptr;
        switch (step) {
            case OnboardingStep::welcome:
                break;
            case OnboardingStep::permissions:
                built = browsersUnder(onboarding_);
                break;
            case OnboardingStep::microphone:
                if (onboarding_.microphoneNote()) built = warning(*onboarding_.microphoneNote());
                break;
            case OnboardingStep::holdKey:
                if (auto held = onboarding_.keyHeldElsewhere()) built = warning(HeldKeys::warning(*held));
                break;
            case OnboardingStep::models:
                built = modelsUnder(onboarding_);
                break;
            case OnboardingStep::meetings:
                built = meetingsUnder(onboarding_.model());
                break;
            case OnboardingStep::practice:
                built = practiceUnder(onboarding_);
                break;
        }
        if (auto* label = qobject_cast<QLabel*>(built)) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        replace(under_, built, *this);
    }
}

void OnboardingView::place() {
    const OnboardingStage stage{size(), shown_ == OnboardingStep::welcome};
    const QPoint center = stage.center();
    const int diameter = stage.diameter();
    sphere_->setGeometry(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
    ring_->setGeometry(center.x() - 112, center.y() - 112, 224, 224);
    const int inset = 28;
    // A box's content sits at its top, as tall as it needs; a box grows about the sphere's middle
    // when its content needs more than the box.
    auto fit = [&](QWidget* box, QRect frame, QMargins inner) {
        const QRect area = frame - inner;
        const int needed = neededHeight(*box, area.width());
        if (needed > area.height()) {
            const int top = std::max(kBoxMinimumTop, center.y() - needed / 2);
            frame.setTop(top);
            frame.setHeight(needed);
        }
        const QRect content = frame - inner;
        box->setGeometry(content.x(), content.y(), content.width(), needed);
        return frame;
    };
    leadingFrame_ = leading_ ? fit(leading_, stage.leadingBox(), QMargins(0, 0, inset, 0)) : stage.leadingBox();
    trailingFrame_ = trailing_ ? fit(trailing_, stage.trailingBox(), QMargins(inset, 0, 0, 0)) : stage.trailingBox();
    const QRect under = stage.under();
    if (under_) {
        const QRect area = under.adjusted(14, 6, -14, -6);
        under_->setGeometry(area.x(), area.y(), area.width(), neededHeight(*under_, area.width()));
    }
    if (opening_) opening_->setGeometry(under.x(), under.y(), under.width(), neededHeight(*opening_, under.width()));
    bar_->setGeometry(0, height() - OnboardingStage::kBarHeight, width(), OnboardingStage::kBarHeight);
    track_->move((width() - track_->width()) / 2, (OnboardingStage::kBarHeight - track_->height()) / 2);
    // The note keeps clear of the step track in the middle: a long one wraps instead.
    const int primaryLeft = width() - kBarSideMargin - primary_->sizeHint().width();
    const int room = primaryLeft - kBarSpacing - (track_->x() + track_->width() + kTrackClearance) -
                     kWaitingDotAndGap;
    // As wide as its lines, so the dot stays beside the text when it wraps.
    const int limit = std::max(1, std::min(kWaitingWidth, room));
    const int natural = waitingLabel_->fontMetrics()
                            .boundingRect(QRect(0, 0, limit, 1000), Qt::TextWordWrap, waitingLabel_->text())
                            .width() +
                        2;
    waitingLabel_->setFixedWidth(std::min(limit, natural));
    // The note's own row first, so the bar lays out with its new width.
    waiting_->layout()->invalidate();
    waiting_->layout()->activate();
    bar_->layout()->invalidate();
    bar_->layout()->activate();
    // Over the sphere, whose square corners would cut the circle.
    ring_->raise();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Design::charcoal());
    const OnboardingStage stage{size(), shown_ == OnboardingStep::welcome};
    const QPoint center = stage.center();
    painter.setPen(dashedPen());
    painter.drawLine(QPointF(center.x() + 0.5, 0), QPointF(center.x() + 0.5, stage.axisEnd()));
    if (stage.opening) return;
    // The area under the sphere covers the axis behind it.
    if (under_) painter.fillRect(stage.under().united(under_->geometry().adjusted(-14, -6, 14, 6)), Design::charcoal());
    for (const int side : {-1, 1}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(center.x() + side * stage.nodeGap(), center.y()), 5, 5);
        const QRect box = side < 0 ? leadingFrame_ : trailingFrame_;
        const int edge = side < 0 ? box.right() : box.left();
        const int arm = 10 * -side;
        painter.setPen(dashedPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(edge, box.top()), QPointF(edge, box.bottom()));
        painter.drawLine(QPointF(edge, box.top()), QPointF(edge + arm, box.top()));
        painter.drawLine(QPointF(edge, box.bottom()), QPointF(edge + arm, box.bottom()));
    }
}

}  // namespace kessa
