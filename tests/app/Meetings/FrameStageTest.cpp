#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEnterEvent>

#include "Kessa/Design/Theme.h"
#include "Kessa/Meetings/FrameStage.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/MeetingWindowFixture.h"

namespace kessa {
namespace {

using test::spin;
using test::waitFor;
using FrameStageTest = test::MeetingWindowFixture;

TEST_F(FrameStageTest, GapsAndMissingFramesSayWhy) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 60000);
    struct Case {
        GapReason reason;
        const char* sentence;
    };
    const std::vector<Case> gaps{{GapReason::minimized, "The window was minimized or hidden."},
                                 {GapReason::notFound, "The window was closed."},
                                 {GapReason::otherTab, "The browser showed another tab."},
                                 {GapReason::screenOff, "The screen was off."},
                                 {GapReason::crashed, "Kessa stopped here."}};
    for (size_t i = 0; i < gaps.size(); ++i) {
        writable->addGap(gaps[i].reason, 10000 * (i + 1), 10000 * (i + 1) + 5000, id);
    }
    auto model = this->model(id);
    FrameStage stage(*model);
    ASSERT_TRUE(stage.placeholder());
    EXPECT_EQ(*stage.placeholder(),
              (FrameStage::Placeholder{"macwindow", "The meeting's window shows here once it is picked."}));
    for (size_t i = 0; i < gaps.size(); ++i) {
        model->seek(10000 * (i + 1) + 100);
        EXPECT_EQ(*stage.placeholder(), (FrameStage::Placeholder{"eye.slash", gaps[i].sentence})) << i;
        EXPECT_FALSE(stage.copyButton().isVisibleTo(&stage));
    }
    const auto other = meeting();
    frame(other, 5000, 6000);
    auto later = this->model(other);
    FrameStage before(*later);
    EXPECT_EQ(later->playhead(), 5000) << "a past meeting opens on its first frame";
    EXPECT_TRUE(waitFor([&] { return !before.placeholder(); }));
    later->seek(1000);
    EXPECT_EQ(*before.placeholder(), (FrameStage::Placeholder{"macwindow", "No frame at this moment."}));
}

TEST_F(FrameStageTest, RightAfterTheStartThePickedWindowIsAwaitedNotAskedFor) {
    const auto id = meeting();
    record(id, std::chrono::seconds(1));
    auto model = this->model(id);
    FrameStage stage(*model);
    ASSERT_TRUE(stage.placeholder());
    EXPECT_EQ(*stage.placeholder(),
              (FrameStage::Placeholder{"macwindow", "The meeting's window shows here in a moment."}));
    // Once the window went away and none is recorded, the stage asks for one again.
    recorder->setWindowLost(true);
    spin(50);
    EXPECT_EQ(*stage.placeholder(),
              (FrameStage::Placeholder{"macwindow", "The meeting's window shows here once it is picked."}));
}

TEST_F(FrameStageTest, WhileLiveTheNewestFrameShowsAtTheLiveEnd) {
    const auto id = meeting();
    // Opened 20 s in and not yet extended, as the recorder stores a new frame; the meeting is at 60 s.
    frame(id, 20000, 20000, Qt::red, 320, 200);
    record(id, std::chrono::seconds(60));
    auto model = this->model(id);
    ASSERT_TRUE(model->following());
    FrameStage stage(*model);
    stage.resize(400, 300);
    ASSERT_TRUE(waitFor([&] { return !stage.placeholder(); }));
    EXPECT_GT(test::shot(stage).pixelColor(200, 200).red(), 200);
    model->seek(10000);
    EXPECT_EQ(*stage.placeholder(), (FrameStage::Placeholder{"macwindow", "No frame at this moment."}))
        << "before the first frame there is none";
}

TEST_F(FrameStageTest, AtTheLiveEndTheNewestFramesOpenLinesAreBoxedAndFound) {
    const auto id = meeting();
    // As the recorder writes them: a frame opened at 20 s with two lines, both extended to 30 s with the
    // frame; then one line ends at 33 s and another opens at 34 s. The meeting is at 45 s.
    const auto shown = frame(id, 20000, 20000, Qt::darkBlue, 400, 200);
    SpanTable spans;
    writable->apply({LineEvent::opened(0, "Roadmap review", "roadmap review", 20000, {0.1, 0.1, 0.5, 0.1}),
                     LineEvent::opened(1, "Gone soon", "gone soon", 20000, {0.1, 0.3, 0.5, 0.1})},
                    shown, id, spans);
    writable->extend({spans.at(0), spans.at(1)}, shown, 30000);
    writable->apply({LineEvent::ended(1, 33000),
                     LineEvent::opened(2, "Roadmap dates", "roadmap dates", 34000, {0.1, 0.5, 0.5, 0.1})},
                    shown, id, spans);
    record(id, std::chrono::seconds(45));
    auto model = this->model(id);
    ASSERT_TRUE(model->following());
    FrameStage stage(*model);
    stage.resize(400, 200);
    stage.show();
    ASSERT_TRUE(waitFor([&] { return !stage.placeholder() && stage.lines().size() == 2; }))
        << stage.lines().size() << " line boxes at the live end";
    QStringList texts;
    for (const auto* box : stage.lines()) texts << box->accessibleName();
    EXPECT_EQ(texts, (QStringList{"Roadmap review", "Roadmap dates"}));
    EXPECT_TRUE(stage.copyButton().isVisibleTo(&stage));
    EXPECT_EQ(stage.copyButton().text(), "Copy text");
    // Both hits of a search are boxes the user sees at the live end.
    model->setQuery("roadmap");
    ASSERT_TRUE(waitFor([&] { return model->hits().size() == 2; }));
    for (const auto& line : model->screenLines())
        EXPECT_TRUE(model->matches(QString::fromStdString(line.text)));

    // Before the stored end the moment's own spans count, the ended line among them.
    model->seek(25000);
    ASSERT_TRUE(waitFor([&] {
        return model->screenLines().size() == 2 && model->screenLines()[1].text == "Gone soon";
    })) << model->screenLines().size()
        << " lines at 25 s";
    EXPECT_EQ(model->screenLines()[0].text, "Roadmap review");
}

TEST_F(FrameStageTest, ThePreviousPictureStaysUpWhileTheNextDecodes) {
    const auto id = meeting();
    frame(id, 0, 1000, Qt::red, 320, 200);
    frame(id, 1000, 2000, Qt::green, 320, 200);
    auto model = this->model(id);
    FrameStage stage(*model);
    stage.resize(400, 300);
    ASSERT_TRUE(waitFor([&] { return !stage.placeholder(); }));
    auto sample = [&] {
        return test::shot(stage).pixelColor(200, 200);  // below the white band of the picture
    };
    EXPECT_GT(sample().red(), 200);
    model->seek(1500);
    EXPECT_FALSE(stage.placeholder()) << "no flicker to a placeholder";
    EXPECT_GT(sample().red(), 200) << "still the red picture";
    ASSERT_TRUE(waitFor([&] { return sample().green() > 200; }));
}

TEST_F(FrameStageTest, BoxesSitOnTheirFractionsGrownAndCopyAsPlainText) {
    const auto id = meeting();
    const auto shown = frame(id, 0, 10000, Qt::darkBlue, 400, 200);
    seen(id, shown, 0, 5000,
         {{"First line", {0.1, 0.1, 0.5, 0.1}},
          {"<b>x</b>", {0.1, 0.3, 0.2, 0.1}},
          {"Roadmap", {0.1, 0.5, 0.3, 0.1}}});
    auto model = this->model(id);
    FrameStage stage(*model);
    stage.resize(400, 200);
    test::layOut(stage, 400);
    stage.resize(400, 200);
    ASSERT_TRUE(waitFor([&] { return !stage.placeholder(); }));
    ASSERT_EQ(stage.lines().size(), 3u);
    EXPECT_EQ(stage.pictureRect(), QRectF(0, 0, 400, 200));
    EXPECT_EQ(stage.lineRect(model->screenLines()[0]), QRectF(40 - 3, 20 - 2, 200 + 6, 20 + 4));
    // Read text is never markup.
    const auto* markup =
        stage.lines()[0]->accessibleName() == "<b>x</b>" ? stage.lines()[0] : stage.lines()[1];
    EXPECT_EQ(markup->accessibleName(), "<b>x</b>");
    EXPECT_EQ(markup->toolTip(), "&lt;b&gt;x&lt;/b&gt;");
    // Assistive tools reach the box's "Copy" as an action of its own.
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(const_cast<FrameStage::LineBoxButton*>(markup));
    ASSERT_TRUE(box && box->actionInterface());
    EXPECT_EQ(box->role(), QAccessible::Button);
    EXPECT_EQ(box->text(QAccessible::Name), "<b>x</b>");
    EXPECT_TRUE(box->actionInterface()->actionNames().contains("Copy"));
    QGuiApplication::clipboard()->clear();
    box->actionInterface()->doAction("Copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<b>x</b>");
    ASSERT_TRUE(waitFor([&] { return !stage.copied(); }, 3000));

    EXPECT_EQ(stage.copyButton().text(), "Copy text");
    stage.copyButton().click();
    QStringList texts;
    for (const auto& line : model->screenLines()) texts << QString::fromStdString(line.text);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), texts.join('\n'));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().endsWith('\n'));

    stage.lines()[2]->click();
    EXPECT_EQ(stage.copyButton().text(), "Copied");
    EXPECT_TRUE(stage.lines()[2]->isChecked());
    ASSERT_TRUE(stage.chosen());
    waitFor([&] { return !stage.copied(); }, 3000);
    EXPECT_EQ(stage.copyButton().text(), "Copy line");
    stage.copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(stage.chosen()->text));

    // The selection lapses once the playhead leaves its line.
    model->seek(7000);
    ASSERT_TRUE(waitFor([&] { return model->screenLines().empty(); }));
    model->seek(1000);
    ASSERT_TRUE(waitFor([&] { return model->screenLines().size() == 3; }));
    EXPECT_TRUE(stage.chosen()) << "the same line again counts";
    model->seek(7000);
    ASSERT_TRUE(waitFor([&] { return model->screenLines().empty(); }));
    EXPECT_FALSE(stage.chosen());
    EXPECT_FALSE(stage.copyButton().isVisibleTo(&stage));
}

TEST_F(FrameStageTest, MatchedAndHoveredBoxesTakeTheSearchColours) {
    const auto id = meeting();
    const auto shown = frame(id, 0, 10000, Qt::black, 400, 200);
    seen(id, shown, 0, 5000, {{"Roadmap review", {0.25, 0.5, 0.5, 0.2}}});
    auto model = this->model(id);
    FrameStage stage(*model);
    stage.resize(400, 200);
    stage.show();
    ASSERT_TRUE(waitFor([&] { return !stage.placeholder(); }));
    auto* box = stage.lines().front();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(box, &enter);
    ASSERT_EQ(stage.hovered(), 0);
    const QPoint inside(box->width() / 2, box->height() / 2);
    const QColor hovered = test::shot(*box).pixelColor(inside);
    model->setQuery("road");
    const QColor matched = test::shot(*box).pixelColor(inside);
    EXPECT_NE(hovered, matched);
    // The search tint is the loading tint at 0.32 over nothing.
    EXPECT_NEAR(matched.alphaF(), 0.32 * Theme::Tint::loading().alphaF(), 0.02);
}

TEST_F(FrameStageTest, TwoCopiesASecondApartKeepCopiedUntilAfterTheSecond) {
    const auto id = meeting();
    auto model = this->model(id);
    FrameStage stage(*model);
    QElapsedTimer clock;
    stage.copy("one");
    spin(1000);
    stage.copy("two");
    clock.start();
    EXPECT_TRUE(stage.copied());
    ASSERT_TRUE(waitFor([&] { return !stage.copied(); }, 4000));
    EXPECT_GE(clock.elapsed(), FrameStage::kCopiedMs - 20);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two");
}

}  // namespace
}  // namespace kessa
