// The application's menus, described once and given to every main and meeting window as its own menu
// bar (X11 has no global one): the application menu, Edit and Window. Shortcuts use Ctrl. Edit items
// act on the focused widget; the Window menu lists the open windows.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "KessaCore/Model/AppIdentity.h"

class QAction;
class QDialog;
class QMenu;
class QMenuBar;
class QWidget;

namespace kessa {

class UpdateController;

class MainMenu {
  public:
    MainMenu() = delete;

    // Receives the two items that call back into the application.
    class Target : public QObject {
      public:
        Target(std::function<void()> openWindow, UpdateController& updates, std::function<void()> quit);
        Target() = delete;

        void openWindow() const { open_(); }
        void checkForUpdates() const;
        void quit() const { quit_(); }
        // Whether the update item may be used now.
        bool canCheckForUpdates() const;
        UpdateController& updates() const { return updates_; }

      private:
        std::function<void()> open_;
        UpdateController& updates_;
        std::function<void()> quit_;
    };

    // One entry of the description; an empty title is a separator.
    struct Item {
        enum class Action {
            about,
            checkForUpdates,
            settings,
            hide,
            quit,
            undo,
            redo,
            cut,
            copy,
            paste,
            selectAll,
            close,
            minimize,
            separator
        };
        QString title;
        Action action = Action::separator;
        QKeySequence shortcut;
    };
    struct Menu {
        QString title;
        std::vector<Item> items;
    };

    // Builds the description and keeps the target for the rest of the run. `quit` defaults to
    // leaving the event loop. The identity names the application menu and its items.
    static void install(std::function<void()> openWindow, UpdateController& updates,
                        std::function<void()> quit = {}, AppIdentity identity = AppIdentity::current());

    // The menus as installed (empty before install()).
    static const std::vector<Menu>& description();
    static Target* target();

    // A menu bar of the installed description for one window; set it with QMainWindow::setMenuBar
    // or a layout's setMenuBar, or use attach().
    static QMenuBar* menuBar(QWidget* window);
    // Gives the window its menu bar (a QMainWindow's, else at the top of its layout); nothing before
    // install().
    static void attach(QWidget& window);
    // The menus' keys without a bar, for a window whose design has no room for one (onboarding):
    // Ctrl+, Ctrl+Q, Ctrl+H, Ctrl+W and Ctrl+M act as the items do; nothing before install().
    static void addShortcuts(QWidget& window);

    // The About dialog: the mark, the name and the version.
    static QDialog* aboutDialog(QWidget* parent = nullptr);

  private:
    static void perform(Item::Action action, QWidget* window);
    static void fillWindowList(QMenu& menu);
};

}  // namespace kessa
