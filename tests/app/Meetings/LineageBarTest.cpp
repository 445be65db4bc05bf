#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMouseEvent>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Meetings/LineageBar.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/MeetingWindowFixture.h"

namespace kessa {
namespace {

using test::waitFor;

class LineageBarTest : public test::MeetingWindowFixture {
  protected:
    LineageBar& open(const std::string& id, int width = 828) {
        model_ = model(id);
        bar_ = std::make_unique<LineageBar>(*model_);
        bar_->resize(width, bar_->sizeHint().height());
        bar_->show();
        QApplication::processEvents();
        return *bar_;
    }
    // The strip drawn alone, 800 pt wide, without the fades.
    QImage drawn(qreal width = 800) {
        QImage image(QSize(static_cast<int>(width), static_cast<int>(bar_->stripHeight())),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        bar_->draw(painter, QSizeF(image.size()), static_cast<qreal>(model_->span()) / width);
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    std::unique_ptr<MeetingViewModel> model_;
    std::unique_ptr<LineageBar> bar_;
};

TEST_F(LineageBarTest, AtTheStartTheExtentLineBeginsAtTheCentre) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 600000);
    open(id);
    const auto runs = test::runsInRow(drawn(), 26);
    ASSERT_FALSE(runs.empty());
    EXPECT_GE(runs.front().first, 400);
    EXPECT_LE(runs.front().first, 401);
}

TEST_F(LineageBarTest, CloseFramesThinOutToEveryFourthDotPlusTheCurrentOne) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 600000);
    for (int ms = 0; ms < 600000; ms += 2000) frame(id, ms, ms + 2000, QColor());
    open(id);
    model_->seek(301000);
    const QImage image = drawn();
    // Dots on the frame line, at 4.5 pt (every fourth: 8 s apart is 10.7 pt) and one at 5.5 pt.
    const auto runs = test::runsInRow(image, 26 - 5);
    int big = 0;
    for (const auto& run : test::runsInRow(image, 26 - 5)) big += run.length() > 0;
    EXPECT_GE(big, 1) << "the current frame reaches 5.5 pt above the line";
    const auto dots = test::runsInRow(image, 26 + 3);
    ASSERT_GT(dots.size(), 60u);
    EXPECT_LT(dots.size(), 80u) << "about 800 / 10.7 dots, not 300";
    (void)runs;
}

TEST_F(LineageBarTest, SpeechBarsColoursAndHitsOnlyInsideTheWindow) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 600000);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 300000, 300001, "short", id);
    for (int index = 0; index < 7; ++index) {
        writable->addSpeech(MeetingChannel::others, index, 302000 + index * 10000, 305000 + index * 10000,
                            "x", id);
    }
    writable->addSpeech(MeetingChannel::others, std::nullopt, 380000, 385000, "unassigned", id);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 1000, 2000, "far roadmap", id);
    open(id);
    model_->seek(300000);
    const QImage image = drawn();
    const auto yourRuns = test::runsInRow(image, static_cast<int>(bar_->voicesTop()) + 2);
    ASSERT_FALSE(yourRuns.empty());
    EXPECT_GE(yourRuns.front().length(), 3) << "a 1 ms line is drawn 3 pt wide";

    std::vector<QColor> expected;
    for (int index = 0; index < 7; ++index) {
        expected.push_back(LineageColors::color({0, MeetingChannel::others, index, 0, 0, ""}));
    }
    const auto& others = LineageColors::others();
    EXPECT_EQ(expected, (std::vector<QColor>{others[0], others[1], others[2], others[3], others[4], others[0],
                                             others[1]}));
    EXPECT_EQ(LineageColors::color({0, MeetingChannel::others, std::nullopt, 0, 0, ""}),
              Theme::Ink::secondary());
    EXPECT_EQ(LineageColors::color({0, MeetingChannel::you, 3, 0, 0, ""}), Design::silverLight());
    const auto otherRuns = test::runsInRow(image, static_cast<int>(bar_->voicesTop()) + 10);
    EXPECT_EQ(otherRuns.size(), 8u);

    model_->setQuery("roadmap");
    ASSERT_TRUE(waitFor([&] { return model_->hits().size() == 1; }));
    EXPECT_FALSE(test::runsInRow(drawn(), 26 + 6).empty()) << "inside the window the hit shows";
    model_->seek(450000);
    EXPECT_TRUE(test::runsInRow(drawn(), 26 + 6).empty()) << "a hit outside the window is not drawn";
}

TEST_F(LineageBarTest, ScrollingZoomHoverAndAccessibility) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 30000);
    frame(id, 0, 30000, Qt::red);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 10000, 12000, "Hello there", id);
    auto& bar = open(id);
    EXPECT_EQ(ScrollCatcher::delta(QPoint(), QPoint(0, 120)), 8);
    EXPECT_EQ(ScrollCatcher::delta(QPoint(3, -5), QPoint(0, 120)), -5);
    EXPECT_EQ(ScrollCatcher::delta(QPoint(), QPoint(240, 120)), 16);
    EXPECT_EQ(ScrollCatcher::delta(QPoint(4, 4), QPoint()), 4) << "vertical on a tie";

    model_->seek(20000);
    const double perPoint = bar.msPerPoint();
    QWheelEvent notch(QPointF(10, 50), QPointF(10, 50), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar.strip(), &notch);
    EXPECT_EQ(model_->playhead(), 20000 - static_cast<std::int64_t>(8 * perPoint));
    model_->seek(20000);
    QWheelEvent precise(QPointF(10, 50), QPointF(10, 50), QPoint(0, -10), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar.strip(), &precise);
    EXPECT_EQ(model_->playhead(), 20000 + static_cast<std::int64_t>(10 * perPoint));

    EXPECT_NEAR(std::exp(bar.zoomLower()), 60000, 1);
    EXPECT_NEAR(std::exp(bar.zoomUpper()), 120000, 1);

    QMouseEvent low(QEvent::MouseMove, QPointF(bar.strip().width() / 2.0, bar.lineY() + 14), QPointF(),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar.strip(), &low);
    EXPECT_FALSE(bar.hovered()) << "the speech lanes show no thumbnail";
    QMouseEvent onLine(QEvent::MouseMove, QPointF(bar.strip().width() / 2.0, bar.lineY()), QPointF(),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar.strip(), &onLine);
    EXPECT_TRUE(bar.hovered());

    model_->seek(11000);
    EXPECT_EQ(bar.accessibilityValue(), "0:11. You: Hello there");
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&bar.strip());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->role(), QAccessible::Slider);
    EXPECT_EQ(strip->text(QAccessible::Name), "Meeting timeline");
    EXPECT_EQ(strip->text(QAccessible::Value), "0:11. You: Hello there");
    strip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(model_->playhead(), 16000);
    strip->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    strip->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(model_->playhead(), 6000);
}

}  // namespace
}  // namespace kessa
