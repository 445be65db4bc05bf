#include "Kessa/Onboarding/OnboardingWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <set>

#include "Kessa/Dictation/BrowserURL.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/WindowSystem.h"
#include "Kessa/Shell/MainMenu.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/BringForward.h"
#include "KessaCore/Model/AppIdentity.h"

namespace kessa {

namespace {

class OnboardingWindow : public QWidget {
  public:
    explicit OnboardingWindow(std::function<void()> closing)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          closing_(std::move(closing)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && closing_) closing_();
    }

  private:
    std::function<void()> closing_;
};

// The desktop's browsers, or none where there is no X display to ask.
std::function<std::vector<RunningBrowser>()> desktopBrowsers() {
    try {
        std::shared_ptr<WindowSystem> windows = makeX11WindowSystem();
        std::shared_ptr<AppNames> names = makeGioAppNames();
        if (!windows || !names) return {};
        return [windows, names] { return runningBrowsers(*windows, *names); };
    } catch (const std::exception&) {
        return {};
    }
}

// A browser is allowed once the accessibility bus gives the page address of one of its windows. The
// check runs on the permission checks' thread, on a window-system connection of its own.
AddressShown pageAddressShown() {
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<WindowSystem> windows;
    try {
        accessibility = makeAtspiAccessibility();
        windows = makeX11WindowSystem();
    } catch (const std::exception&) {
        return {};
    }
    if (!accessibility || !windows) return {};
    return [accessibility, windows](const RunningBrowser& browser) {
        return addressShown(browser, *windows, *accessibility);
    };
}

}  // namespace

std::vector<RunningBrowser> runningBrowsers(WindowSystem& windows, AppNames& names) {
    std::vector<RunningBrowser> found;
    for (const ClientWindow& window : windows.clientWindows()) {
        if (!window.appID || !BrowserURL::isBrowser(*window.appID)) continue;
        found.push_back({*window.appID, names.name(*window.appID).value_or(*window.appID)});
    }
    return Permissions::ordered(std::move(found));
}

bool addressShown(const RunningBrowser& browser, WindowSystem& windows, Accessibility& accessibility) {
    std::set<int32_t> asked;
    for (const ClientWindow& window : windows.clientWindows()) {
        if (window.appID != browser.bundleID || !window.pid || !asked.insert(*window.pid).second) continue;
        const auto front = accessibility.focusedWindow(*window.pid);
        if (front && BrowserURL::address(accessibility.documentURL(*front))) return true;
    }
    return false;
}

OnboardingWindowController::OnboardingWindowController(KessaModel& model, OnboardingActions actions,
                                                       QObject* parent)
    : OnboardingWindowController(model, std::move(actions), OnboardingParts{}, parent) {}

OnboardingWindowController::OnboardingWindowController(KessaModel& model, OnboardingActions actions,
                                                       OnboardingParts parts, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), parts_(std::move(parts)) {}

OnboardingWindowController::~OnboardingWindowController() {
    view_ = nullptr;
    window_.reset();
    onboarding_.reset();
}

std::optional<OnboardingStep> OnboardingWindowController::step() const {
    if (onboarding_) return onboarding_->flow().step;
    return step_;
}

void OnboardingWindowController::show(OnboardingStep step) {
    if (onboarding_ && window_ && window_->isVisible()) {
        bringForward(*window_);
        return;
    }
    if (!parts_.permissions) {
        parts_.permissions = systemPermissions(desktopBrowsers(), pageAddressShown());
        madePermissions_ = true;
    }
    std::unique_ptr<OnboardingMicrophone> microphone =
        parts_.microphone ? parts_.microphone() : recorderMicrophone(std::make_unique<MicRecorder>());
    QPointer<OnboardingWindowController> self(this);
    onboarding_ = std::make_unique<OnboardingModel>(model_, actions_, *parts_.permissions,
                                                    std::move(microphone), step, [self] {
                                                        if (self && self->window_) self->window_->close();
                                                    });
    step_ = step;
    if (!window_) {
        window_ = std::make_unique<OnboardingWindow>([self] {
            if (self) self->closed();
        });
        window_->setObjectName("onboarding");
        window_->setWindowTitle(QString::fromStdString("Welcome to " + AppIdentity::current().displayName()));
        window_->setFixedSize(kWidth, kHeight);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        MainMenu::addShortcuts(*window_);
    }
    delete view_;
    view_ = new OnboardingView(*onboarding_, parts_.microphones, window_.get());
    window_->layout()->addWidget(view_);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (QWidget* focused = window_->focusWidget()) focused->clearFocus();
}

void OnboardingWindowController::closed() {
    if (!onboarding_) return;
    step_ = onboarding_->flow().step;
    onboarding_->close();
    onboarding_->finish();
    // The view goes with the model, after the close has returned.
    OnboardingView* view = view_;
    view_ = nullptr;
    if (view) view->deleteLater();
    if (!onboarding_) return;
    OnboardingModel* model = onboarding_.release();
    // The checks look at the sound server every second on a thread of their own; with the window gone
    // nothing reads them, so they end with the model (another window makes new ones).
    if (madePermissions_) {
        connect(model, &QObject::destroyed, [permissions = std::move(parts_.permissions)] {});
        madePermissions_ = false;
    }
    model->deleteLater();
}

}  // namespace kessa
