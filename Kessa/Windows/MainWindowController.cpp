#include "Kessa/Windows/MainWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "Kessa/Shell/KessaModel.h"
#include "Kessa/Windows/MainView.h"

namespace kessa {

void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    event->ignore();
    hide();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    emit moved();
}

MainWindowController::MainWindowController(KessaModel& model, WindowActions actions, AppIdentity identity,
                                           QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), identity_(identity) {}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show(WindowSection section, std::optional<std::string> editing) {
    navigation_.go(section, std::move(editing));
    if (section == WindowSection::home || section == WindowSection::history) model_.reloadHistory();
    MainWindow* window = window_ ? window_.get() : makeWindow();
    keepOnScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
}

void MainWindowController::keepOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(frame)) return;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    QRect placed = frame;
    placed.moveCenter(primary->availableGeometry().center());
    window.move(placed.topLeft());
}

MainWindow* MainWindowController::makeWindow() {
    window_ = std::make_unique<MainWindow>();
    window_->setWindowTitle(QString::fromStdString(identity_.displayName()));
    // Fixed size: the window manager then offers no maximise.
    window_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    view_ = new MainView(model_, navigation_, actions_);
    window_->setCentralWidget(view_);
    window_->setFixedSize(MainView::kWidth, MainView::kHeight);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window_->size());
        frame.moveCenter(primary->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    return window_.get();
}

}  // namespace kessa
