#include "Kessa/Windows/MainWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "Kessa/Shell/MainMenu.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/BringForward.h"
#include "Kessa/Window/Orlet/WindowFrames.h"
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
                                           std::filesystem::path frames, QObject* parent)
    : QObject(parent),
      model_(model),
      actions_(std::move(actions)),
      identity_(identity),
      frames_(std::move(frames)) {
    frameSave_.setSingleShot(true);
    frameSave_.setInterval(kFrameSaveDelayMs);
    connect(&frameSave_, &QTimer::timeout, this, &MainWindowController::saveFrame);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show(WindowSection section, std::optional<std::string> editing) {
    navigation_.go(section, std::move(editing));
    if (section == WindowSection::home || section == WindowSection::history) model_.reloadHistory();
    MainWindow* window = window_ ? window_.get() : makeWindow();
    keepOnScreen(*window);
    bringForward(*window);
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
    MainMenu::attach(*window_);
    fixSize();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window_->size());
        frame.moveCenter(primary->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    restoreFrame();
    connect(window_.get(), &MainWindow::moved, this, [this] { frameSave_.start(); });
    connect(window_.get(), &MainWindow::closing, this, &MainWindowController::saveFrame);
    return window_.get();
}

// The view keeps its size; the menu bar, when there is one, sits above it.
void MainWindowController::fixSize() {
    const QWidget* bar = window_->menuWidget();
    window_->setFixedSize(MainView::kWidth, MainView::kHeight + (bar ? bar->sizeHint().height() : 0));
}

void MainWindowController::saveFrame() {
    if (window_) WindowFrames(frames_).save(kFrameName, window_->saveGeometry());
}

void MainWindowController::restoreFrame() {
    const auto frame = WindowFrames(frames_).frame(kFrameName);
    if (!frame) return;
    // A refused frame (saved on a larger screen, for one) keeps the centred one; `show` then brings a
    // frame that meets no screen back onto the primary one.
    window_->restoreGeometry(*frame);
    fixSize();
}

}  // namespace kessa
