#include "desktop/walkthrough/Scene.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <algorithm>

namespace kessa::test {
namespace {

QRect rectOf(const QJsonValue& value) {
    const QJsonArray box = value.toArray();
    if (box.size() != 4) return {};
    return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
}

QString shortened(const QString& text) {
    QString line = text.simplified();
    return line.size() > 60 ? line.left(57) + "..." : line;
}

QString describe(const SceneWindow& window, const SceneWidget& widget) {
    return QString("\"%1\": %2 \"%3\" \"%4\"")
        .arg(window.title.isEmpty() ? window.className : window.title, widget.className, widget.name,
             shortened(widget.text));
}

// Colours as close as this (sum over the three channels) count as one.
constexpr int kSameColour = 48;

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

}  // namespace

const SceneWidget* SceneWindow::find(const std::function<bool(const SceneWidget&)>& match) const {
    for (const SceneWidget& widget : widgets)
        if (widget.visible() && match(widget)) return &widget;
    return nullptr;
}

const SceneWidget* SceneWindow::named(const QString& name) const {
    return find([&](const SceneWidget& widget) { return widget.name == name; });
}

const SceneWidget* SceneWindow::withText(const QString& text) const {
    return find([&](const SceneWidget& widget) { return widget.text == text; });
}

bool SceneWindow::within(const SceneWidget& inner, const SceneWidget& outer) const {
    for (int id = inner.parent; id >= 0 && id < static_cast<int>(widgets.size()); id = widgets[id].parent)
        if (id == outer.id) return true;
    return false;
}

const SceneWindow* Scene::window(const std::function<bool(const SceneWindow&)>& match) const {
    for (const SceneWindow& window : windows)
        if (match(window)) return &window;
    return nullptr;
}

const SceneWindow* Scene::titled(const QString& title) const {
    return window([&](const SceneWindow& window) { return window.title == title; });
}

const SceneWindow* Scene::menu() const {
    return window([](const SceneWindow& window) { return window.isMenu(); });
}

std::optional<Scene> probe(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000)) return std::nullopt;
    QByteArray data;
    // The program answers from its main thread, which may be busy for a while on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    while (socket.state() == QLocalSocket::ConnectedState && waited.elapsed() < 30000) {
        socket.waitForReadyRead(1000);
        data += socket.readAll();
    }
    data += socket.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) return std::nullopt;
    Scene scene;
    for (const QJsonValue& value : document["windows"].toArray()) {
        const QJsonObject object = value.toObject();
        SceneWindow window{object["class"].toString(),
                           object["name"].toString(),
                           object["title"].toString(),
                           object["winId"].toString().toULong(),
                           object["active"].toBool(),
                           rectOf(object["rect"]),
                           {},
                           object["actions"].toArray()};
        for (const QJsonValue& item : object["widgets"].toArray()) {
            const QJsonObject widget = item.toObject();
            window.widgets.push_back(
                {widget["id"].toInt(), widget["parent"].toInt(), widget["class"].toString(),
                 widget["name"].toString(), widget["text"].toString(), widget["cut"].toString(),
                 rectOf(widget["rect"]), rectOf(widget["shown"]), rectOf(widget["textRect"]),
                 widget["enabled"].toBool(true), widget["items"].toArray(), widget["value"].toString(),
                 widget["focused"].toBool(), widget["icon"].toBool(), widget["default"].toBool()});
        }
        scene.windows.push_back(std::move(window));
    }
    for (const QJsonValue& name : document["unresolvedSymbols"].toArray())
        scene.unresolvedSymbols << name.toString();
    return scene;
}

QStringList cutTexts(const Scene& scene) {
    QStringList faults;
    for (const SceneWindow& window : scene.windows)
        for (const SceneWidget& widget : window.widgets)
            if (widget.visible() && !widget.cut.isEmpty())
                faults << "text cut in " + describe(window, widget) + ": " + widget.cut;
    return faults;
}

QStringList overlappingTexts(const Scene& scene) {
    QStringList faults;
    for (const SceneWindow& window : scene.windows) {
        std::vector<const SceneWidget*> texts;
        for (const SceneWidget& widget : window.widgets)
            if (widget.visible() && !widget.text.isEmpty()) texts.push_back(&widget);
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const SceneWidget& a = *texts[i];
                const SceneWidget& b = *texts[j];
                if (window.within(a, b) || window.within(b, a)) continue;
                const QRect both =
                    a.textRect.intersected(a.shown).intersected(b.textRect.intersected(b.shown));
                // A shared edge pixel is rounding, not an overlap.
                if (both.width() > 2 && both.height() > 2)
                    faults << "text overlaps in " + describe(window, a) + " and " + b.className + " \"" +
                                  b.name + "\" \"" + shortened(b.text) + "\"";
            }
    }
    return faults;
}

QStringList tooWideMenus(const Scene& scene, int screenWidth) {
    // A menu item is a few words: a menu wider than this holds a paragraph on one line.
    const int widest = screenWidth * 2 / 5;
    QStringList faults;
    for (const SceneWindow& window : scene.windows) {
        if (!window.isMenu() || window.rect.width() <= widest) continue;
        QString longest;
        for (const QJsonValue& action : window.actions)
            if (action["text"].toString().size() > longest.size()) longest = action["text"].toString();
        faults << QString("a menu is %1 px wide (more than %2): its item \"%3\" is one unwrapped line")
                      .arg(window.rect.width())
                      .arg(widest)
                      .arg(shortened(longest));
    }
    return faults;
}

double spread(const QImage& screen, const QRect& area) {
    const QRect inside = area.intersected(screen.rect());
    if (inside.isEmpty()) return 0;
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[screen.pixel(x, y) & 0xF0F0F0];
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    long differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            differing += distance(screen.pixel(x, y), common) > kSameColour;
    return static_cast<double>(differing) / (static_cast<double>(inside.width()) * inside.height());
}

namespace {
QRgb mostCommon(const QImage& screen, const QRect& inside) {
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[screen.pixel(x, y) & 0xF0F0F0];
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    return common;
}
}  // namespace

int thinLines(const QImage& screen, const QRect& area) {
    const QRect inside = area.intersected(screen.rect());
    if (inside.isEmpty()) return 0;
    const QRgb common = mostCommon(screen, inside);
    const auto crossed = [&](int y) {
        int run = 0, longest = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            run = distance(screen.pixel(x, y), common) > kSameColour ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest * 5 >= inside.width() * 3;
    };
    int lines = 0, height = 0;
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        if (y <= inside.bottom() && crossed(y)) {
            ++height;
            continue;
        }
        if (height > 0 && height <= 2) ++lines;
        height = 0;
    }
    return lines;
}

double whiteShare(const QImage& screen, const QRect& area) {
    const QRect inside = area.intersected(screen.rect());
    if (inside.isEmpty()) return 0;
    long white = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            white += qRed(pixel) > 220 && qGreen(pixel) > 220 && qBlue(pixel) > 220;
        }
    return static_cast<double>(white) / (static_cast<double>(inside.width()) * inside.height());
}

}  // namespace kessa::test
