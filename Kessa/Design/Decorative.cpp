#include "Kessa/Design/Decorative.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace kessa {

namespace {

constexpr const char* kDecorativeProperty = "kessaDecorative";

class DecorativeInterface : public QAccessibleWidget {
public:
    explicit DecorativeInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* decorativeFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kDecorativeProperty).toBool()) return new DecorativeInterface(widget);
    return nullptr;
}

}  // namespace

void markDecorative(QWidget& widget) {
    static const bool installed = [] {
        QAccessible::installFactory(&decorativeFactory);
        return true;
    }();
    (void)installed;
    widget.setProperty(kDecorativeProperty, true);
}

bool isDecorative(const QWidget& widget) { return widget.property(kDecorativeProperty).toBool(); }

}  // namespace kessa
