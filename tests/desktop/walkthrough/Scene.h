// What the running kessa shows at one moment, as its window inspector (KESSA_TEST_PROBE) describes it,
// and the checks a user's eye makes on it and on a picture of the screen: nothing cut, nothing
// overlapping, every symbol found, no menu a wall of text, no empty or washed-out area.
#pragma once

#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kessa::test {

struct SceneWidget {
    int id = -1;
    int parent = -1;
    QString className;
    QString name;
    QString text;
    QString cut;  // why the text does not fit; empty when it does
    QRect rect;
    QRect shown;
    QRect textRect;
    bool enabled = true;
    QJsonArray items;  // rows of an item view: {"text", "rect"}; a picker's choices: {"text"}
    QString value;     // a field's text, a picker's current choice
    bool focused = false;
    bool icon = false;  // a button that draws an icon beside its text
    bool isDefault = false;  // the button Return presses

    bool visible() const { return !shown.isEmpty(); }
    QPoint center() const { return shown.center(); }
};

struct SceneWindow {
    QString className;
    QString name;
    QString title;
    unsigned long winId = 0;
    bool active = false;
    QRect rect;
    std::vector<SceneWidget> widgets;
    QJsonArray actions;  // a menu's items: {"text", "enabled", "submenu", "rect"}

    const SceneWidget* find(const std::function<bool(const SceneWidget&)>& match) const;
    const SceneWidget* named(const QString& name) const;
    const SceneWidget* withText(const QString& text) const;
    bool isMenu() const { return className == "QMenu"; }
    // Whether `inner` lies inside `outer` in the widget tree.
    bool within(const SceneWidget& inner, const SceneWidget& outer) const;
};

struct Scene {
    std::vector<SceneWindow> windows;
    QStringList unresolvedSymbols;

    const SceneWindow* window(const std::function<bool(const SceneWindow&)>& match) const;
    const SceneWindow* titled(const QString& title) const;
    const SceneWindow* menu() const;
};

// Asks the program at the socket for its scene; none when it does not answer.
std::optional<Scene> probe(const QString& socketPath);

// Each line is one fault a user would see, naming the window and the widget.
QStringList cutTexts(const Scene& scene);
QStringList overlappingTexts(const Scene& scene);
QStringList tooWideMenus(const Scene& scene, int screenWidth);

// The share of the area's pixels that differ clearly from its most common colour: 0 for a blank area.
double spread(const QImage& screen, const QRect& area);
// The share of the area's pixels that are near white.
double whiteShare(const QImage& screen, const QRect& area);
// How many thin lines (one or two pixels high) cross most of the area's width in a colour clearly
// not its most common one: a menu's separators.
int thinLines(const QImage& screen, const QRect& area);

}  // namespace kessa::test
