#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <limits>

#include "Kessa/Design/VoiceView.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"

namespace kessa {
namespace {

TEST(VoiceView, WritesTheLevelAsTheShortestFloatTextWithinZeroToOne) {
    struct Case {
        float level;
        const char* text;
    };
    const std::vector<Case> cases = {{1.7f, "1.0"},
                                     {-0.2f, "0.0"},
                                     {0.0f, "0.0"},
                                     {0.42f, "0.42"},
                                     {1e-05f, "1e-05"},
                                     {1.0f, "1.0"},
                                     {-0.0f, "0.0"},
                                     {0.1f, "0.1"},
                                     {std::numeric_limits<float>::quiet_NaN(), "0.0"},
                                     {std::numeric_limits<float>::infinity(), "1.0"}};
    for (const Case& c : cases) EXPECT_EQ(VoiceView::levelText(c.level).toStdString(), c.text) << c.level;
}

class VoiceViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override {
        window.resize(320, 180);
        view = new VoiceView([this] { return level; }, &window);
        view->setGeometry(0, 0, 320, 180);
        window.show();
        QCoreApplication::processEvents();
    }

    qreal pageLevel() const { return view->fibers()->rootObject()->property("level").toReal(); }

    float level = 0.42f;
    QWidget window;
    VoiceView* view = nullptr;
};

TEST_F(VoiceViewTest, PushesTheLevelIntoThePageEveryTick) {
    ASSERT_NE(view->fibers()->rootObject(), nullptr) << "fibers.qml did not load";
    ASSERT_TRUE(view->fibers()->ticking());
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(pageLevel() - 0.42) < 1e-6; }, 500));
    EXPECT_EQ(view->fibers()->lastScript(), QStringLiteral("window.level = 0.42"));

    // Another microphone: the next tick reads it, the same page (no reload) shows it.
    QQuickItem* page = view->fibers()->rootObject();
    page->setProperty("mark", 7);
    view->setLevel([] { return 1.7f; });
    ASSERT_TRUE(test::waitUntil([&] { return pageLevel() == 1.0; }, 500));
    EXPECT_EQ(view->fibers()->rootObject(), page);
    EXPECT_EQ(page->property("mark").toInt(), 7);
    test::savePicture(*view, QStringLiteral("voice-view"));
}

TEST_F(VoiceViewTest, StaysSilentWhileMinimizedOrHiddenAndResumesWithinATick) {
    ASSERT_TRUE(test::waitUntil([&] { return view->fibers()->pushes() > 0; }, 500));
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    const int before = view->fibers()->pushes();
    QTest::qWait(150);
    EXPECT_EQ(view->fibers()->pushes(), before);

    window.setWindowState(Qt::WindowNoState);
    QElapsedTimer resumed;
    resumed.start();
    ASSERT_TRUE(test::waitUntil([&] { return view->fibers()->pushes() > before; }, 500));
    // Within a few ticks; the margin is for a loaded machine.
    EXPECT_LT(resumed.elapsed(), 10 * VoiceView::Fibers::kTickInterval);

    window.hide();
    EXPECT_FALSE(view->fibers()->ticking());
    const int hidden = view->fibers()->pushes();
    QTest::qWait(120);
    EXPECT_EQ(view->fibers()->pushes(), hidden);
}

TEST_F(VoiceViewTest, LeavingTheWindowLeavesNoTimer) {
    ASSERT_TRUE(view->fibers()->ticking());
    view->setParent(nullptr);
    EXPECT_FALSE(view->fibers()->ticking());
    view->setParent(&window);
    view->show();
    EXPECT_TRUE(view->fibers()->ticking());  // a fresh one in the new window
}

TEST_F(VoiceViewTest, ClicksReachTheButtonBeneath) {
    auto* button = new QPushButton(QStringLiteral("Beneath"), &window);
    button->setGeometry(0, 0, 320, 180);
    button->show();
    view->raise();
    QCoreApplication::processEvents();
    ASSERT_EQ(window.childAt(QPoint(160, 90)), button);
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(160, 90));
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace kessa
