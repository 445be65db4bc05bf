#include "support/CutText.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "app/AppTestSupport.h"

namespace kessa::test {
namespace {

constexpr const char* kParagraph =
    "When a call starts in one of the known applications, the program asks to record it; any other "
    "call can be recorded from the tray menu.";

QLabel* label(QWidget& parent, const QString& text, bool wraps, QRect geometry) {
    auto* made = new QLabel(text, &parent);
    made->setWordWrap(wraps);
    made->setGeometry(geometry);
    return made;
}

TEST(CutText, FindsTextThatNeedsMoreRoomThanItHas) {
    struct Case {
        const char* what;
        const char* text;
        bool wraps;
        QRect geometry;
        bool cut;
    };
    const std::vector<Case> cases{
        {"wrapped paragraph in a box tall enough", kParagraph, true, {0, 0, 200, 400}, false},
        {"wrapped paragraph in a two-line box", kParagraph, true, {0, 0, 200, 30}, true},
        {"one line in a box too narrow", "Install failed: the model hub could not be reached", false,
         {0, 0, 80, 30}, true},
        {"short line with room to spare", "Ready", false, {0, 0, 200, 30}, false},
        {"word longer than a wrapped box is wide", "Supercalifragilisticexpialidocious", true,
         {0, 0, 40, 200}, true},
    };
    for (const Case& one : cases) {
        QWidget window;
        window.resize(400, 400);
        QLabel* shown = label(window, QString::fromLatin1(one.text), one.wraps, one.geometry);
        shown->setObjectName("under test");
        window.show();
        const auto found = cutTexts(&window);
        EXPECT_EQ(found.size(), one.cut ? 1u : 0u) << one.what;
        if (!found.empty()) {
            EXPECT_EQ(found.front().name, "under test") << one.what;
        }
    }
}

TEST(CutText, FindsTextThatAParentClipsAndIgnoresHiddenAndScrolledText) {
    QWidget window;
    window.resize(300, 300);
    auto* box = new QWidget(&window);
    box->setGeometry(0, 0, 300, 40);
    // The label fits itself, but its box shows only its top.
    label(*box, kParagraph, true, {0, 0, 200, 200})->setAlignment(Qt::AlignTop);
    label(window, kParagraph, true, {0, 100, 20, 20})->hide();

    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 150, 300, 60);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int line = 0; line < 20; ++line) column->addWidget(new QLabel(QStringLiteral("Line %1").arg(line)));
    area->setWidget(content);
    window.show();

    const auto found = cutTexts(&window);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().reason.startsWith("clipped by")) << found.front().reason.toStdString();
    EXPECT_LT(found.front().shown.height(), found.front().needed.height());
}

}  // namespace
}  // namespace kessa::test
