#include "Kessa/Windows/MenuEntryName.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>

namespace kessa {
namespace {

constexpr const char* kNameProperty = "kessaAccessibleMenuName";

// One entry of a menu, as Qt's own entries read: a menu item inside its menu, pressed by triggering.
class NamedMenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    NamedMenuEntry(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}

    bool isValid() const override { return action_ && menu_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return action_->property(kNameProperty).toString();
        if (kind == QAccessible::Accelerator) return action_->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    QRect rect() const override {
        const QRect box = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        state.disabled = !action_->isEnabled();
        state.invisible = !action_->isVisible() || !menu_->isVisible();
        state.focused = menu_->activeAction() == action_;
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
};

QAccessibleInterface* namedEntries(const QString&, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (!action || !action->property(kNameProperty).isValid()) return nullptr;
    auto* menu = qobject_cast<QMenu*>(action->parent());
    if (!menu) return nullptr;
    return new NamedMenuEntry(action, menu);
}

}  // namespace

void setAccessibleMenuName(QAction& action, const QString& name) {
    static const bool installed = [] {
        QAccessible::installFactory(namedEntries);
        return true;
    }();
    (void)installed;
    action.setProperty(kNameProperty, name);
}

}  // namespace kessa
