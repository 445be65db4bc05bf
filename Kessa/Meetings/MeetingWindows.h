// One window per meeting, live or past, and the only way a meeting window opens. Each window reads
// its meeting through a read-only store of its own; every change goes through the recorder. Main
// thread only; lives for the whole run.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/KessaHome.h"

namespace kessa {

class MeetingViewModel;
class MeetingView;
class ReducedMotion;

// A meeting's window: the shell attaches its menu bar; its central widget is the meeting view.
// Closing it closes its model and hands it back to MeetingWindows for removal.
class MeetingWindow : public QMainWindow {
    Q_OBJECT

  public:
    MeetingWindow(std::unique_ptr<MeetingViewModel> model, const ReducedMotion& motion);
    ~MeetingWindow() override;

    MeetingViewModel& model() { return *model_; }
    MeetingView& view() { return *view_; }

  signals:
    void closed();
    // Moved or resized by the user (not while being set up).
    void frameChanged();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::unique_ptr<MeetingViewModel> model_;
    MeetingView* view_ = nullptr;
};

class MeetingWindows : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kAutosaveName = "Kessa.meeting";
    static constexpr QSize kFirstSize{1200, 780};
    static constexpr QSize kLeastSize{900, 620};
    // What the window manager adds around the content, allowed for before it has framed the window.
    static constexpr QMargins kFrameAllowance{4, 32, 4, 4};

    // A first window's content rectangle: the first size, made smaller (never below the least size)
    // where the screen's available area with the frame around it has no room, centred there.
    static QRect firstPlace(QRect available);

    // `frames` is the "windows.json" that keeps the saved frame (in the per-user configuration
    // folder); `motion` is read at each animation.
    MeetingWindows(KessaHome home, AbstractMeetingRecorder& recorder, std::filesystem::path frames,
                   const ReducedMotion& motion, QObject* parent = nullptr);
    ~MeetingWindows() override;

    // Gives each new window the application's menu bar; set by the shell, none leaves the windows bare.
    std::function<void(QMainWindow&)> attachMenu;

    // Fronts the meeting's window, opening it first. Only a canonical meeting identifier opens a
    // window; a store that cannot be opened opens none. Never throws.
    void show(const std::string& meeting);
    // Closes that meeting's window as the user's close does; an unknown identifier does nothing.
    void close(const std::string& meeting);

    // The open window of a meeting, or none.
    MeetingWindow* window(const std::string& meeting) const;
    size_t count() const { return windows_.size(); }

    // $XDG_CONFIG_HOME/<name>/windows.json, beside the shell's "updates.json".
    static std::filesystem::path framesFile(AppIdentity identity,
                                            const std::map<std::string, std::string>& environment);

  private:
    void closed(const std::string& meeting);
    void saveFrame(MeetingWindow& window);
    void restoreFrame(MeetingWindow& window);

    KessaHome home_;
    AbstractMeetingRecorder& recorder_;
    std::filesystem::path frames_;
    const ReducedMotion& motion_;
    std::map<std::string, std::unique_ptr<MeetingWindow>> windows_;
    // The window that owns the autosave name while it is open.
    QPointer<MeetingWindow> framesOwner_;
};

}  // namespace kessa
