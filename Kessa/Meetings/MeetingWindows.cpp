#include "Kessa/Meetings/MeetingWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <exception>

#include "Kessa/Meetings/MeetingView.h"
#include "Kessa/Meetings/MeetingViewModel.h"
#include "Kessa/State/BuildInfo.h"
#include "Kessa/Window/Orlet/BringForward.h"
#include "Kessa/Window/Orlet/WindowFrames.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {

MeetingWindow::MeetingWindow(std::unique_ptr<MeetingViewModel> model, const ReducedMotion& motion)
    : model_(std::move(model)) {
    view_ = new MeetingView(*model_, motion, this);
    setCentralWidget(view_);
    resize(MeetingWindows::kFirstSize);
    setMinimumSize(MeetingWindows::kLeastSize);
    setWindowTitle(model_->title());
}

MeetingWindow::~MeetingWindow() {
    // The view observes the model: it goes first.
    delete takeCentralWidget();
}

void MeetingWindow::closeEvent(QCloseEvent* event) {
    model_->close();
    event->accept();
    emit closed();
}

void MeetingWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) emit frameChanged();
}

void MeetingWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) emit frameChanged();
}

MeetingWindows::MeetingWindows(KessaHome home, AbstractMeetingRecorder& recorder,
                               std::filesystem::path frames, const ReducedMotion& motion, QObject* parent)
    : QObject(parent),
      home_(std::move(home)),
      recorder_(recorder),
      frames_(std::move(frames)),
      motion_(motion) {}

MeetingWindows::~MeetingWindows() = default;

std::filesystem::path MeetingWindows::framesFile(AppIdentity identity,
                                                 const std::map<std::string, std::string>& environment) {
    return BuildInfo::xdgFolder(environment, "XDG_CONFIG_HOME", ".config") / identity.displayName() /
           "windows.json";
}

QRect MeetingWindows::firstPlace(QRect available) {
    const QRect room = available.marginsRemoved(kFrameAllowance);
    const QSize size = kFirstSize.boundedTo(room.size()).expandedTo(kLeastSize);
    QRect place(QPoint(0, 0), size);
    place.moveCenter(room.center());
    return place;
}

MeetingWindow* MeetingWindows::window(const std::string& meeting) const {
    auto found = windows_.find(meeting);
    return found == windows_.end() ? nullptr : found->second.get();
}

void MeetingWindows::show(const std::string& meeting) {
    // Only a canonical identifier names a meeting folder that pictures may be read from.
    if (!MeetingStore::isMeetingID(meeting)) return;
    if (MeetingWindow* open = window(meeting)) {
        bringForward(*open);
        return;
    }
    std::unique_ptr<MeetingStore> store;
    try {
        store = std::make_unique<MeetingStore>(home_, true, true);
    } catch (const std::exception&) {
        return;  // A later call tries again.
    }
    auto model = std::make_unique<MeetingViewModel>(meeting, std::move(store), recorder_,
                                                    MeetingViewModel::storeSearch(home_, meeting));
    auto window = std::make_unique<MeetingWindow>(std::move(model), motion_);
    if (attachMenu) attachMenu(*window);
    QPointer<MeetingWindow> weak(window.get());
    window->model().onTitle = [weak](const QString& title) {
        if (weak) weak->setWindowTitle(title);
    };
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect place = firstPlace(screen->availableGeometry());
        window->resize(place.size());
        window->move(place.topLeft() - QPoint(kFrameAllowance.left(), kFrameAllowance.top()));
    }
    if (!framesOwner_) {
        framesOwner_ = window.get();
        restoreFrame(*window);
    }
    connect(window.get(), &MeetingWindow::closed, this, [this, meeting] { closed(meeting); });
    connect(window.get(), &MeetingWindow::frameChanged, this, [this, weak] {
        if (weak) saveFrame(*weak);
    });
    MeetingWindow& shown = *window;
    windows_.emplace(meeting, std::move(window));
    shown.show();
    shown.raise();
    shown.activateWindow();
}

void MeetingWindows::close(const std::string& meeting) {
    if (MeetingWindow* open = window(meeting)) open->close();
}

void MeetingWindows::closed(const std::string& meeting) {
    auto found = windows_.find(meeting);
    if (found == windows_.end()) return;
    MeetingWindow* window = found->second.release();
    windows_.erase(found);
    if (framesOwner_ == window) {
        saveFrame(*window);
        framesOwner_ = nullptr;
    }
    window->deleteLater();
}

void MeetingWindows::saveFrame(MeetingWindow& window) {
    if (framesOwner_ == &window) WindowFrames(frames_).save(kAutosaveName, window.saveGeometry());
}

void MeetingWindows::restoreFrame(MeetingWindow& window) {
    const auto frame = WindowFrames(frames_).frame(kAutosaveName);
    const QPoint centred = window.pos();
    if (!frame || !window.restoreGeometry(*frame)) return;
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        onScreen = onScreen || screen->availableGeometry().intersects(window.frameGeometry());
    }
    if (!onScreen) window.move(centred);
}

}  // namespace kessa
