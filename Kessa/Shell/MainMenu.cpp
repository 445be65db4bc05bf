#include "Kessa/Shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include "Kessa/Design/Alert.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/State/BuildInfo.h"
#include "Kessa/Window/Orlet/BringForward.h"

namespace kessa {

namespace {

struct Installed {
    std::unique_ptr<MainMenu::Target> target;
    std::vector<MainMenu::Menu> description;
    AppIdentity identity = AppIdentity::current();
};

Installed& installed() {
    static Installed state;
    return state;
}

// Marks the Window menu's entries for open windows, which are rebuilt each time it opens.
constexpr const char* kListedWindow = "kessaListedWindow";

const char* editSlot(MainMenu::Item::Action action) {
    using Action = MainMenu::Item::Action;
    switch (action) {
        case Action::undo:
            return "undo";
        case Action::redo:
            return "redo";
        case Action::cut:
            return "cut";
        case Action::copy:
            return "copy";
        case Action::paste:
            return "paste";
        case Action::selectAll:
            return "selectAll";
        default:
            return nullptr;
    }
}

// Whether the focused widget can do the edit item's work now: a text field by its state, another
// widget when it has the item's slot; nothing without a focused widget.
bool canEdit(MainMenu::Item::Action action, const QWidget* focused) {
    using Action = MainMenu::Item::Action;
    if (!focused || !editSlot(action)) return false;
    const auto clipboardHasText = [] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data && data->hasText();
    };
    if (const auto* line = qobject_cast<const QLineEdit*>(focused)) {
        const bool writable = !line->isReadOnly();
        const bool shown = line->echoMode() == QLineEdit::Normal;
        switch (action) {
            case Action::undo:
                return writable && line->isUndoAvailable();
            case Action::redo:
                return writable && line->isRedoAvailable();
            case Action::cut:
                return writable && shown && line->hasSelectedText();
            case Action::copy:
                return shown && line->hasSelectedText();
            case Action::paste:
                return writable && clipboardHasText();
            default:
                return !line->text().isEmpty();
        }
    }
    const QTextDocument* document = nullptr;
    bool writable = false;
    bool selection = false;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focused)) {
        document = plain->document();
        writable = !plain->isReadOnly();
        selection = plain->textCursor().hasSelection();
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(focused)) {
        document = rich->document();
        writable = !rich->isReadOnly();
        selection = rich->textCursor().hasSelection();
    }
    if (document) {
        switch (action) {
            case Action::undo:
                return writable && document->isUndoAvailable();
            case Action::redo:
                return writable && document->isRedoAvailable();
            case Action::cut:
                return writable && selection;
            case Action::copy:
                return selection;
            case Action::paste:
                return writable && clipboardHasText();
            default:
                return !document->isEmpty();
        }
    }
    const QByteArray slot = QByteArray(editSlot(action)) + "()";
    return focused->metaObject()->indexOfMethod(slot.constData()) >= 0;
}

std::vector<MainMenu::Menu> describe(const QString& name, bool updates) {
    using Action = MainMenu::Item::Action;
    MainMenu::Menu application{name, {}};
    application.items.push_back({QStringLiteral("About ") + name, Action::about, {}});
    if (updates)
        application.items.push_back({QStringLiteral("Check for Updates…"), Action::checkForUpdates, {}});
    application.items.push_back({});
    application.items.push_back(
        {QStringLiteral("Settings…"), Action::settings, QKeySequence(QStringLiteral("Ctrl+,"))});
    application.items.push_back({});
    // Hiding the other applications and showing them all again mean nothing on X11.
    application.items.push_back(
        {QStringLiteral("Hide ") + name, Action::hide, QKeySequence(QStringLiteral("Ctrl+H"))});
    application.items.push_back({});
    application.items.push_back(
        {QStringLiteral("Quit ") + name, Action::quit, QKeySequence(QStringLiteral("Ctrl+Q"))});

    MainMenu::Menu edit{
        QStringLiteral("Edit"),
        {
            {QStringLiteral("Undo"), Action::undo, QKeySequence(QStringLiteral("Ctrl+Z"))},
            {QStringLiteral("Redo"), Action::redo, QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
            {},
            {QStringLiteral("Cut"), Action::cut, QKeySequence(QStringLiteral("Ctrl+X"))},
            {QStringLiteral("Copy"), Action::copy, QKeySequence(QStringLiteral("Ctrl+C"))},
            {QStringLiteral("Paste"), Action::paste, QKeySequence(QStringLiteral("Ctrl+V"))},
            {QStringLiteral("Select All"), Action::selectAll, QKeySequence(QStringLiteral("Ctrl+A"))},
        }};
    MainMenu::Menu window{
        QStringLiteral("Window"),
        {
            {QStringLiteral("Close"), Action::close, QKeySequence(QStringLiteral("Ctrl+W"))},
            {QStringLiteral("Minimize"), Action::minimize, QKeySequence(QStringLiteral("Ctrl+M"))},
        }};
    return {application, edit, window};
}

}  // namespace

MainMenu::Target::Target(std::function<void()> openWindow, UpdateController& updates,
                         std::function<void()> quit)
    : open_(std::move(openWindow)), updates_(updates), quit_(std::move(quit)) {}

void MainMenu::Target::checkForUpdates() const {
    updates_.checkForUpdates();
}

bool MainMenu::Target::canCheckForUpdates() const {
    return updates_.canCheck();
}

void MainMenu::install(std::function<void()> openWindow, UpdateController& updates,
                       std::function<void()> quit, AppIdentity identity) {
    if (!quit) quit = [] { QCoreApplication::quit(); };
    Installed& state = installed();
    state.target = std::make_unique<Target>(std::move(openWindow), updates, std::move(quit));
    state.identity = identity;
    state.description = describe(QString::fromStdString(identity.displayName()), updates.isChecking());
}

const std::vector<MainMenu::Menu>& MainMenu::description() {
    return installed().description;
}

MainMenu::Target* MainMenu::target() {
    return installed().target.get();
}

QMenuBar* MainMenu::menuBar(QWidget* window) {
    auto* bar = new QMenuBar(window);
    for (const Menu& description : installed().description) {
        QMenu* menu = bar->addMenu(description.title);
        QAction* updateItem = nullptr;
        std::vector<std::pair<QAction*, Item::Action>> editItems;
        for (const Item& item : description.items) {
            if (item.action == Item::Action::separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(item.title);
            action->setShortcut(item.shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            const Item::Action what = item.action;
            QObject::connect(action, &QAction::triggered, bar, [what, window] { perform(what, window); });
            if (what == Item::Action::checkForUpdates) updateItem = action;
            if (editSlot(what)) editItems.emplace_back(action, what);
        }
        if (!editItems.empty()) {
            // Shown only as usable as the focused field is now; each field's own keys work regardless.
            QObject::connect(menu, &QMenu::aboutToShow, menu, [editItems] {
                const QWidget* focused = QApplication::focusWidget();
                for (const auto& [action, what] : editItems) action->setEnabled(canEdit(what, focused));
            });
        }
        if (updateItem && target()) {
            auto refresh = [updateItem] {
                updateItem->setEnabled(target() && target()->canCheckForUpdates());
            };
            refresh();
            QObject::connect(menu, &QMenu::aboutToShow, updateItem, refresh);
            QObject::connect(&target()->updates(), &UpdateController::canCheckChanged, updateItem, refresh);
        }
        if (description.title == QStringLiteral("Window")) {
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { fillWindowList(*menu); });
        }
    }
    return bar;
}

void MainMenu::attach(QWidget& window) {
    if (installed().description.empty()) return;
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        main->setMenuBar(menuBar(main));
    } else if (window.layout()) {
        window.layout()->setMenuBar(menuBar(&window));
    } else {
        menuBar(&window);
    }
}

void MainMenu::addShortcuts(QWidget& window) {
    for (const Menu& description : installed().description) {
        for (const Item& item : description.items) {
            // Edit keys are the focused field's own.
            if (item.shortcut.isEmpty() || editSlot(item.action)) continue;
            auto* action = new QAction(item.title, &window);
            action->setShortcut(item.shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            const Item::Action what = item.action;
            QWidget* target = &window;
            QObject::connect(action, &QAction::triggered, &window, [what, target] { perform(what, target); });
            window.addAction(action);
        }
    }
}

void MainMenu::perform(Item::Action action, QWidget* window) {
    Target* receiver = target();
    switch (action) {
        case Item::Action::about:
            aboutDialog(window)->open();
            return;
        case Item::Action::checkForUpdates:
            if (receiver) receiver->checkForUpdates();
            return;
        case Item::Action::settings:
            if (receiver) receiver->openWindow();
            return;
        case Item::Action::hide:
            // The tray icon stays: it is how the windows come back.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (isUserWindow(*widget)) widget->hide();
            }
            return;
        case Item::Action::quit:
            if (receiver) receiver->quit();
            return;
        case Item::Action::close:
            if (window) window->close();
            return;
        case Item::Action::minimize:
            if (window) window->showMinimized();
            return;
        case Item::Action::separator:
            return;
        default:
            break;
    }
    // Edit items go to whatever has the keyboard focus, if it offers the action.
    if (QWidget* focused = QApplication::focusWidget(); focused && editSlot(action)) {
        QMetaObject::invokeMethod(focused, editSlot(action));
    }
}

void MainMenu::fillWindowList(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (action->property(kListedWindow).toBool()) {
            menu.removeAction(action);
            action->deleteLater();
        }
    }
    bool first = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!isUserWindow(*widget)) continue;
        if (first) {
            menu.addSeparator()->setProperty(kListedWindow, true);
            first = false;
        }
        QAction* entry = menu.addAction(widget->windowTitle());
        entry->setProperty(kListedWindow, true);
        entry->setCheckable(true);
        entry->setChecked(widget == QApplication::activeWindow());
        QPointer<QWidget> shown(widget);
        QObject::connect(entry, &QAction::triggered, entry, [shown] {
            if (shown) bringForward(*shown);
        });
    }
}

QDialog* MainMenu::aboutDialog(QWidget* parent) {
    const QString name = QString::fromStdString(installed().identity.displayName());
    auto* box = new Alert(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About ") + name);
    box->setMarkSide(96);
    box->setText(name);
    box->setInformativeText(QStringLiteral("Version ") + QString::fromStdString(BuildInfo::versionLabel()));
    box->addButton(QStringLiteral("OK"), Alert::Role::accept);
    return box;
}

}  // namespace kessa
