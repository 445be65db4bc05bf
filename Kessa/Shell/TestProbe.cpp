#include "Kessa/Shell/TestProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "KessaCore/Base/Log.h"

namespace kessa::TestProbe {
namespace {

// A size a layout rounds to may be one pixel short of the text's own.
constexpr int kSlackPixels = 1;

QJsonArray box(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect onScreen(const QWidget& widget, const QRect& local) {
    return QRect(widget.mapToGlobal(local.topLeft()), local.size());
}

QString plain(const QLabel& label) {
    if (label.textFormat() == Qt::PlainText ||
        (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text())))
        return label.text();
    return QTextDocumentFragment::fromHtml(label.text()).toPlainText();
}

QString textOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->pixmap().isNull() ? plain(*label) : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    return widget.accessibleName();
}

bool isScrolledViewport(const QWidget& widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

// Where the widget's text is drawn, in its own coordinates, and why it does not fit there (empty when
// it does).
std::pair<QRect, QString> textPlace(const QWidget& widget, const QString& text) {
    if (text.isEmpty()) return {widget.rect(), {}};
    QSize needed = widget.size();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        needed = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                   : label->sizeHint();
        const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                needed.boundedTo(label->size()), label->rect());
        // A line is lost when more than a third of it is missing; less is the font's own leading.
        const int heightSlack = std::max(kSlackPixels, label->fontMetrics().lineSpacing() / 3);
        if (needed.width() > label->width() + kSlackPixels || needed.height() > label->height() + heightSlack)
            return {drawn, QStringLiteral("needs %1 x %2 px, has %3 x %4")
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(label->width())
                               .arg(label->height())};
        return {drawn, {}};
    }
    // The design's capsules and a tool button showing its text draw it with padding, symbols or an
    // arrow beside it: they need their whole natural width.
    const auto* tool = qobject_cast<const QToolButton*>(&widget);
    if (widget.inherits("kessa::PillButton") || widget.inherits("kessa::StatusCapsule") ||
        (tool && (tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull()))) {
        int needed = widget.sizeHint().width();
        // An instant menu's arrow is drawn over the end of the text, in room the size leaves out.
        if (tool && tool->menu() && tool->popupMode() != QToolButton::MenuButtonPopup)
            needed += widget.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &widget);
        if (needed > widget.width() + kSlackPixels)
            return {widget.rect(), QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(widget.width())};
        return {widget.rect(), {}};
    }
    if (qobject_cast<const QAbstractButton*>(&widget)) {
        const int advance = widget.fontMetrics().horizontalAdvance(text);
        if (advance > widget.width() + kSlackPixels)
            return {widget.rect(),
                    QStringLiteral("needs %1 px of width, has %2").arg(advance).arg(widget.width())};
    }
    return {widget.rect(), {}};
}

// The part of `local` that the widget's ancestors leave visible, on screen; `cut` tells which ancestor
// cuts into it (a scroll area's view is expected to).
QRect visiblePart(const QWidget& widget, const QRect& local, QString& cut) {
    QRect shown = onScreen(widget, local);
    QRect edges = shown;
    bool scrolled = false;
    for (const QWidget* inner = &widget; inner && !inner->isWindow(); inner = inner->parentWidget()) {
        const QWidget* outer = inner->parentWidget();
        if (!outer) break;
        const QRect outerRect = onScreen(*outer, outer->rect());
        if (isScrolledViewport(*outer)) scrolled = true;
        if (!scrolled && cut.isEmpty() && !outerRect.contains(edges))
            cut = QStringLiteral("drawn past the edge of %1 \"%2\"")
                      .arg(QString::fromLatin1(outer->metaObject()->className()), outer->objectName());
        shown = shown.intersected(outerRect);
    }
    return shown;
}

QJsonObject describeWidget(const QWidget& widget, int id, int parent) {
    QJsonObject entry{{"id", id},
                      {"parent", parent},
                      {"class", QString::fromLatin1(widget.metaObject()->className())},
                      {"name", widget.objectName()},
                      {"rect", box(onScreen(widget, widget.rect()))},
                      {"enabled", widget.isEnabled()}};
    const QString text = textOf(widget);
    auto [place, cut] = textPlace(widget, text);
    const QRect shown = visiblePart(widget, place, cut);
    entry["shown"] = box(shown);
    if (!text.isEmpty()) {
        entry["text"] = text;
        entry["textRect"] = box(onScreen(widget, place));
        // Text scrolled out of sight is not cut; text the window hides is.
        if (!cut.isEmpty() && !shown.isEmpty()) entry["cut"] = cut;
    }
    // What a field holds and a picker shows, apart from the text checked for cuts: the fields draw
    // their own text.
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) entry["value"] = edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        entry["value"] = combo->currentText();
        QJsonArray choices;
        for (int row = 0; row < combo->count(); ++row) choices.append(QJsonObject{{"text", combo->itemText(row)}});
        entry["items"] = choices;
    }
    if (widget.hasFocus()) entry["focused"] = true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->icon().isNull())
        entry["icon"] = true;
    // The button Return presses.
    const auto* push = qobject_cast<const QPushButton*>(&widget);
    const auto* alert = qobject_cast<const Alert*>(widget.window());
    if ((push && push->isDefault()) || (alert && alert->defaultButton() == &widget)) entry["default"] = true;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget); view && view->model()) {
        QJsonArray items;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            items.append(QJsonObject{{"text", index.data().toString()},
                                     {"rect", box(onScreen(*view->viewport(), view->visualRect(index)))}});
        }
        entry["items"] = items;
    }
    return entry;
}

QJsonObject describeWindow(QWidget& window) {
    QJsonObject entry{{"class", QString::fromLatin1(window.metaObject()->className())},
                      {"name", window.objectName()},
                      {"title", window.windowTitle()},
                      {"winId", QString::number(window.winId())},
                      {"active", window.isActiveWindow()},
                      {"rect", box(onScreen(window, window.rect()))}};
    if (const auto* menu = qobject_cast<const QMenu*>(&window)) {
        QJsonArray actions;
        for (QAction* action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator()) continue;
            actions.append(QJsonObject{{"text", action->text()},
                                       {"enabled", action->isEnabled()},
                                       {"submenu", action->menu() != nullptr},
                                       {"rect", box(onScreen(window, menu->actionGeometry(action)))}});
        }
        entry["actions"] = actions;
    }
    QHash<const QWidget*, int> ids;
    QJsonArray widgets;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // A dialog's widgets are its own window's, not those of the window it belongs to.
        if (!child->isVisible() || child->window() != &window) continue;
        const int id = static_cast<int>(ids.size());
        ids.insert(child, id);
        widgets.append(describeWidget(*child, id, ids.value(child->parentWidget(), -1)));
    }
    entry["widgets"] = widgets;
    return entry;
}

}  // namespace

QJsonObject describe() {
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) windows.append(describeWindow(*window));
    const QJsonArray unresolved = QJsonArray::fromStringList(Symbols::unresolved());
    QJsonObject described{{"windows", windows}};
    described.insert("unresolvedSymbols", unresolved);
    return described;
}

void startIfAsked(const std::map<std::string, std::string>& environment, QObject& owner) {
    const auto path = environment.find(kVariable);
    if (path == environment.end() || path->second.empty()) return;
    auto* server = new QLocalServer(&owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path->second);
    QFile::remove(name);
    if (!server->listen(name)) {
        log("The window inspector could not listen at " + path->second + ": " +
            server->errorString().toStdString());
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* client = server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            client->write(QJsonDocument(describe()).toJson(QJsonDocument::Compact));
            client->disconnectFromServer();
        }
    });
}

}  // namespace kessa::TestProbe
