// The window inspector the walkthrough reads: which texts it calls cut, which symbol names it calls
// unresolved, and that it answers on its socket only when asked to listen.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocalSocket>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Shell/TestProbe.h"
#include "app/AppTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

const QString kParagraph =
    "A paragraph long enough to need three or four lines at this width, so that a box one line high loses "
    "most of it.";

// The inspector's entry for the widget of that name in the window of that name.
QJsonObject entry(const QString& windowName, const QString& widgetName) {
    for (const QJsonValue& window : TestProbe::describe()["windows"].toArray()) {
        if (window["name"].toString() != windowName) continue;
        for (const QJsonValue& widget : window["widgets"].toArray())
            if (widget["name"].toString() == widgetName) return widget.toObject();
    }
    return {};
}

QLabel* label(const QString& name, const QString& text, bool wraps, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(name);
    made->setWordWrap(wraps);
    return made;
}

TEST(TestProbeTest, TellsWhichTextsAreCut) {
    QWidget window;
    window.setObjectName("probed");
    window.setFixedSize(400, 300);
    // Placed by hand, as a fixed box places its panel: sizes the layout would never give.
    label("fits", kParagraph, true, &window)->setGeometry(10, 10, 200, 200);
    label("squeezed", kParagraph, true, &window)->setGeometry(220, 10, 170, 20);
    label("narrow", "One line of text that is wider than its box", false, &window)
        ->setGeometry(10, 220, 80, 30);
    auto* small = new QWidget(&window);
    small->setGeometry(300, 220, 40, 40);
    label("overhanging", "Wide", false, small)->setGeometry(30, 5, 60, 30);
    // Text a scroll area has scrolled out of sight is not cut.
    auto* area = new QScrollArea(&window);
    area->setGeometry(100, 220, 150, 60);
    auto* page = new QWidget;
    page->setFixedSize(130, 400);
    label("scrolled", "Half out of sight", false, page)->setGeometry(0, 40, 120, 30);
    area->setWidget(page);
    window.show();
    ASSERT_TRUE(test::settle([&] { return window.isVisible(); }));

    struct Case {
        const char* name;
        bool cut;
        const char* because;
    };
    for (const Case& expected :
         {Case{"fits", false, ""}, Case{"squeezed", true, "needs"}, Case{"narrow", true, "needs"},
          Case{"overhanging", true, "past the edge"}, Case{"scrolled", false, ""}}) {
        const QJsonObject widget = entry("probed", expected.name);
        ASSERT_FALSE(widget.isEmpty()) << expected.name;
        EXPECT_EQ(widget.contains("cut"), expected.cut)
            << expected.name << ": " << widget["cut"].toString().toStdString();
        EXPECT_TRUE(widget["cut"].toString().contains(expected.because)) << expected.name;
        EXPECT_FALSE(widget["text"].toString().isEmpty()) << expected.name;
    }
    // Hidden widgets are not described; the window gives its place on screen.
    EXPECT_EQ(entry("probed", "fits")["rect"].toArray().size(), 4);
    window.findChild<QLabel*>("fits")->hide();
    EXPECT_TRUE(entry("probed", "fits").isEmpty());
}

TEST(TestProbeTest, ListsTheSymbolNamesThatResolvedToNothing) {
    EXPECT_TRUE(Symbols::file("no.such.symbol.anywhere").isEmpty());
    EXPECT_FALSE(Symbols::file("mic").isEmpty());
    const QJsonArray unresolved = TestProbe::describe()["unresolvedSymbols"].toArray();
    EXPECT_TRUE(unresolved.contains("no.such.symbol.anywhere"));
    EXPECT_FALSE(unresolved.contains("mic"));
}

TEST(TestProbeTest, AnswersOnItsSocketOnlyWhenAsked) {
    test::TempFolder folder;
    const QString path = QString::fromStdString((folder / "probe").string());
    QObject quiet, listening;
    TestProbe::startIfAsked({}, quiet);
    TestProbe::startIfAsked({{TestProbe::kVariable, ""}}, quiet);
    QLocalSocket refused;
    refused.connectToServer(path);
    EXPECT_FALSE(refused.waitForConnected(500));

    QWidget window;
    window.setObjectName("answered");
    window.show();
    TestProbe::startIfAsked({{TestProbe::kVariable, path.toStdString()}}, listening);
    QLocalSocket client;
    client.connectToServer(path);
    QByteArray answer;
    // The answer comes from this thread's loop, so it is served while waiting.
    ASSERT_TRUE(test::settle([&] {
        answer += client.readAll();
        return client.state() == QLocalSocket::UnconnectedState && !answer.isEmpty();
    }));
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    ASSERT_TRUE(document.isObject());
    bool found = false;
    for (const QJsonValue& described : document["windows"].toArray())
        found |= described["name"].toString() == "answered";
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kessa
