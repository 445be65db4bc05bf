// Owns the application's one main window for the whole run: built on the first `show`, never
// destroyed; closing it hides it. `show` is the one way in: it navigates, reloads the history for
// Home and History, brings the window back on a screen when its frame meets none, and fronts it
// with no text field focused.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Kessa/Windows/WindowActions.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "KessaCore/Model/AppIdentity.h"

namespace kessa {

class KessaModel;
class MainView;

// The main window: fixed to its view's size, hidden rather than closed.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    using QMainWindow::QMainWindow;

  signals:
    void closing();
    void moved();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
};

class MainWindowController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kFrameName = "Kessa.main.v3";

    static constexpr int kFrameSaveDelayMs = 500;

    // `frames` is the "windows.json" of the per-user configuration folder that keeps the window's
    // frame under kFrameName (beside the meeting window's); empty keeps none.
    MainWindowController(KessaModel& model, WindowActions actions,
                         AppIdentity identity = AppIdentity::current(), std::filesystem::path frames = {},
                         QObject* parent = nullptr);
    ~MainWindowController() override;

    KessaModel& model() const { return model_; }
    WindowNavigation& navigation() { return navigation_; }
    const WindowActions& actions() const { return actions_; }
    // Null until the first `show`.
    MainWindow* window() const { return window_.get(); }
    MainView* view() const { return view_; }

    void show(WindowSection section, std::optional<std::string> editing = std::nullopt);

    // Centres the window on the primary screen's available area when no screen meets its frame.
    static void keepOnScreen(QWidget& window);

    // Writes the window's frame now (it is also written shortly after a move, and on close).
    void saveFrame();

  private:
    MainWindow* makeWindow();
    void fixSize();
    void restoreFrame();

    KessaModel& model_;
    WindowNavigation navigation_;
    WindowActions actions_;
    AppIdentity identity_;
    std::filesystem::path frames_;
    QTimer frameSave_;
    std::unique_ptr<MainWindow> window_;
    MainView* view_ = nullptr;
};

}  // namespace kessa
