#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <set>

#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Meetings/FrameStage.h"
#include "Kessa/Meetings/MeetingView.h"
#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Meetings/TranscriptCard.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/MeetingWindowFixture.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

using test::spin;
using test::waitFor;

class MeetingViewTest : public test::MeetingWindowFixture {
  protected:
    MeetingView& open(const std::string& id) {
        model_ = model(id);
        view_ = std::make_unique<MeetingView>(*model_, motion);
        view_->resize(1200, 780);
        view_->show();
        QApplication::setActiveWindow(view_.get());
        spin(20);
        return *view_;
    }
    // Which optional header items show.
    std::vector<std::string> headerShows() {
        std::vector<std::string> shown;
        auto visible = [&](QWidget& widget) { return widget.isVisibleTo(view_.get()); };
        if (visible(view_->problemButton())) shown.push_back("problem");
        if (visible(view_->findingSpeakers())) shown.push_back("finding");
        if (visible(view_->pickWindow())) shown.push_back("pick");
        if (visible(view_->live())) shown.push_back("live");
        if (visible(view_->backToLive())) shown.push_back("back");
        if (visible(view_->stopButton())) shown.push_back("stop");
        return shown;
    }

    std::unique_ptr<MeetingViewModel> model_;
    std::unique_ptr<MeetingView> view_;
};

TEST_F(MeetingViewTest, TheHeaderShowsWhatTheSituationAsksFor) {
    const auto id = meeting();
    writable->setState(MeetingState::processing, id, 60000);
    open(id);
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"finding"}));
    model_->setFollowing(true);
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"finding"})) << "a past meeting shows no live control";

    recorder->setProblem("The meeting could not be renamed: <b>disk</b>");
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"problem", "finding"}));
    EXPECT_EQ(view_->problemButton().accessibleName(),
              "The meeting could not be renamed: <b>disk</b> (click to dismiss)");
    view_->problemButton().click();
    EXPECT_FALSE(recorder->problem());

    record(id, std::chrono::minutes(2));
    model_->backToLive();
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"live", "stop"}));
    model_->seek(1000);
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"back", "stop"}));
    recorder->setWindowLost(true);
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"pick", "back", "stop"}));
    view_->pickWindow().click();
    EXPECT_EQ(recorder->picksAgain, 1);
    view_->backToLive().click();
    EXPECT_EQ(headerShows(), (std::vector<std::string>{"pick", "live", "stop"}));
    view_->stopButton().click();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(recorder->state(), AbstractMeetingRecorder::State::finishing());
    EXPECT_TRUE(headerShows().empty() || headerShows() == std::vector<std::string>{"finding"});
}

TEST_F(MeetingViewTest, TheTitleTakesTheRoomItsTextNeedsAndTheSearchKeepsItsPlace) {
    const QString title = "Heliotrope review, third quarter budget";
    const auto id = meeting(title.toStdString());
    writable->setState(MeetingState::processing, id, 60000);
    auto& view = open(id);
    const QFontMetrics metrics(view.titleField().font());
    EXPECT_GE(view.titleField().width(), metrics.horizontalAdvance(title))
        << "the title is cut with room beside it";
    EXPECT_LE(view.titleField().width(), MeetingView::kMostTitleWidth);
    EXPECT_EQ(view.titleField().cursorPosition(), 0) << "a cut title would show its end";

    // Wherever the header's controls come and go, the search capsule stays put.
    QWidget& capsule = *view.searchField().parentWidget();
    const auto place = [&] { return capsule.mapTo(&view, QPoint(0, 0)); };
    std::set<int> places{place().x()};
    recorder->setProblem("The meeting could not be renamed.");
    spin(20);
    places.insert(place().x());
    recorder->setProblem(std::nullopt);
    record(id, std::chrono::minutes(2));
    model_->backToLive();
    spin(20);
    places.insert(place().x());
    model_->seek(1000);
    spin(20);
    places.insert(place().x());
    recorder->setWindowLost(true);
    spin(20);
    places.insert(place().x());
    EXPECT_EQ(places.size(), 1u) << "the search field moved sideways";
    EXPECT_NEAR(capsule.mapTo(&view, capsule.rect().center()).x(), view.width() / 2, 2)
        << "the search field sits in the middle of the header";

    // Renamed to a short title, the field narrows to it; a long one is cut at the limit.
    model_->rename("Sync");
    spin(20);
    EXPECT_LT(view.titleField().width(), 120);
    model_->rename(QString("A very long meeting title that goes on and on and on beyond any field"));
    spin(20);
    EXPECT_EQ(view.titleField().width(), MeetingView::kMostTitleWidth);
    EXPECT_EQ(view.titleField().cursorPosition(), 0);
}

TEST(MeetingWindowPlace, AFirstWindowFitsTheScreensAvailableArea) {
    const QMargins frame = MeetingWindows::kFrameAllowance;
    struct Case {
        QRect available;
        QSize size;
    };
    for (const Case& c :
         std::vector<Case>{{QRect(0, 0, 1920, 1080), QSize(1200, 780)},
                           {QRect(0, 24, 1280, 776), QSize(1200, 776 - frame.top() - frame.bottom())},
                           {QRect(0, 0, 1024, 700),
                            QSize(1024 - frame.left() - frame.right(), 700 - frame.top() - frame.bottom())},
                           {QRect(0, 0, 800, 600), QSize(900, 620)}}) {
        const QRect place = MeetingWindows::firstPlace(c.available);
        EXPECT_EQ(place.size(), c.size) << c.available.width() << "x" << c.available.height();
        if (c.size.height() + frame.top() + frame.bottom() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(place.marginsAdded(frame)))
                << "the framed window runs off the area " << c.available.width() << "x"
                << c.available.height();
        }
        EXPECT_NEAR(place.marginsAdded(frame).center().x(), c.available.center().x(), 1);
    }
}

TEST_F(MeetingViewTest, SearchStatesAndReturnJumps) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 60000);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 30000, 31000, "the roadmap", id);
    auto& view = open(id);
    auto shows = [&](QWidget& widget) { return widget.isVisibleTo(&view); };
    QTest::keyClicks(&view.searchField(), "r");
    spin(100);
    EXPECT_FALSE(shows(view.hitCount()));
    EXPECT_FALSE(shows(view.notSeen()));
    QTest::keyClicks(&view.searchField(), "x");
    spin(200);
    EXPECT_TRUE(shows(view.notSeen()));
    view.searchField().setText("road");
    ASSERT_TRUE(waitFor([&] { return shows(view.hitCount()); }));
    EXPECT_EQ(view.hitCount().text(), "1");
    // One digit on a small circle inside the capsule, clear of its edge.
    const QRect badge = view.hitCount().geometry();
    EXPECT_EQ(badge.width(), badge.height());
    EXPECT_LT(badge.height(), view.hitCount().parentWidget()->height() - 4);
    EXPECT_TRUE(view.hitCount().parentWidget()->rect().adjusted(2, 2, -2, -2).contains(badge))
        << "the badge lies over the capsule's edge";
    EXPECT_FALSE(shows(view.notSeen()));
    QTest::keyClick(&view.searchField(), Qt::Key_Return);
    EXPECT_EQ(model_->playhead(), 30000);
}

// Qt's warnings while the test runs.
class QtWarnings {
  public:
    QtWarnings() {
        seen().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg) seen() << text;
            });
    }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& seen() {
        static QStringList texts;
        return texts;
    }

  private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(MeetingViewTest, TheTranscriptKeepsItsWidthEmptyFullHiddenAndShownAgain) {
    QtWarnings warnings;
    const auto id = meeting();
    record(id, std::chrono::seconds(30));
    auto& view = open(id);
    EXPECT_EQ(view.transcript().width(), MeetingView::kTranscriptWidth) << "the empty card is narrower";
    writable->addSpeech(MeetingChannel::you, std::nullopt, 1000, 4000, "The first line is here.", id);
    recorder->bumpRevision();
    ASSERT_TRUE(waitFor([&] { return view.transcript().rows().rowCount() == 1; }));
    spin(50);
    EXPECT_EQ(view.transcript().width(), MeetingView::kTranscriptWidth)
        << "the card jumped with its first line";
    // Hidden and shown again with the spring: it settles at nothing and back at its width.
    view.transcriptToggle().click();
    ASSERT_TRUE(waitFor([&] { return !view.transcript().isVisible(); }, 5000));
    view.transcriptToggle().click();
    ASSERT_TRUE(
        waitFor([&] { return view.transcript().maximumWidth() == MeetingView::kTranscriptWidth; }, 5000));
    spin(50);
    EXPECT_EQ(view.transcript().width(), MeetingView::kTranscriptWidth);
    EXPECT_TRUE(warnings.seen().filter("Negative sizes").isEmpty())
        << warnings.seen().join('\n').toStdString();
}

TEST_F(MeetingViewTest, TitleEditingCommitsOnFocusLossAndEscapeRestores) {
    const auto id = meeting("Standup");
    auto& view = open(id);
    EXPECT_EQ(view.titleField().text(), "Standup");
    const auto revision = recorder->revision();

    view.titleField().setFocus();
    QTest::keyClicks(&view.titleField(), " notes");
    QTest::keyClick(&view.titleField(), Qt::Key_Escape);
    EXPECT_EQ(view.titleField().text(), "Standup");
    EXPECT_EQ(recorder->revision(), revision);

    view.titleField().setFocus();
    QTest::keyClick(&view.titleField(), Qt::Key_Return);
    EXPECT_EQ(recorder->revision(), revision) << "unchanged";

    view.titleField().setFocus();
    view.titleField().selectAll();
    QTest::keyClicks(&view.titleField(), "Planning");
    // A reload while editing keeps the typing.
    writable->rename(id, "Renamed elsewhere");
    recorder->bumpRevision();
    ASSERT_TRUE(waitFor([&] { return model_->title() == "Renamed elsewhere"; }, 3000));
    EXPECT_EQ(view.titleField().text(), "Planning");
    view.searchField().setFocus();
    spin(20);
    EXPECT_EQ(recorder->revision(), revision + 2) << "one bump by hand, one commit";
    EXPECT_EQ(writable->meetings().front().title, "Planning");
}

TEST_F(MeetingViewTest, ArrowsStepFiveSecondsOrAMinuteWithShift) {
    const auto id = meeting();
    record(id, std::chrono::minutes(5));
    auto& view = open(id);
    view.setFocus();
    const auto end = model_->playhead();
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(model_->playhead(), end - 5000);
    EXPECT_FALSE(model_->following());
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(model_->playhead(), end - 65000);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(model_->following()) << "back within 2 s of the live end";
    for (int i = 0; i < 8; ++i) QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(model_->playhead(), 0);

    // In a text field the arrows move the cursor.
    view.searchField().setText("abc");
    view.searchField().setFocus();
    QTest::keyClick(&view.searchField(), Qt::Key_Left);
    EXPECT_EQ(view.searchField().cursorPosition(), 2);
    EXPECT_EQ(model_->playhead(), 0);
}

TEST_F(MeetingViewTest, HidingTheTranscriptIsImmediateUnderReduceMotion) {
    motion.reduced = true;
    auto& view = open(meeting());
    view.transcriptToggle().click();
    EXPECT_FALSE(model_->transcriptShown());
    EXPECT_FALSE(view.transcript().isVisible());
    EXPECT_EQ(view.transcriptToggle().symbol(), "text.bubble");
    EXPECT_EQ(view.transcriptToggle().toolTip(), "Show the transcript");
    EXPECT_GT(motion.reads, 0);
}

TEST_F(MeetingViewTest, EverySymbolTheWindowUsesResolvesToAFile) {
    for (const char* name : {"magnifyingglass", "text.bubble", "text.bubble.fill",
                             "exclamationmark.triangle.fill", "stop.fill", "eye.slash", "macwindow",
                             "checkmark", "doc.on.doc", "minus.magnifyingglass", "plus.magnifyingglass"}) {
        EXPECT_FALSE(Symbols::file(name).isEmpty()) << name;
    }
}

// Kessa's windows are dark whatever the desktop: a light and a dark desktop palette draw alike.
void savePictures(QWidget& window, const QString& name) {
    const QPalette before = QApplication::palette();
    const auto shoot = [&](bool dark) {
        QPalette palette = QStyleFactory::create("Fusion")->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Button, QColor(50, 50, 50));
            palette.setColor(QPalette::ButtonText, Qt::white);
        }
        QApplication::setPalette(palette);
        spin(20);
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        window.render(&image);
        return image;
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
        return count;
    };
    // A live window's clock moves, and on a loaded machine a picture may arrive between two shots: the
    // light shot is taken again after the dark one, and the pair counts only when the window held still.
    QImage light, dark;
    for (int attempt = 0; attempt < 5; ++attempt) {
        light = shoot(false);
        dark = shoot(true);
        if (differing(light, shoot(false)) < 200) break;
    }
    QApplication::setPalette(before);
    QDir().mkpath(QString(kessa::test::paths::testPictures));
    light.save((QString(kessa::test::paths::testPictures) + QStringLiteral("/%1-light.png")).arg(name));
    dark.save((QString(kessa::test::paths::testPictures) + QStringLiteral("/%1-dark.png")).arg(name));
    EXPECT_LT(differing(light, dark), 200) << name.toStdString() << ": a widget takes the desktop's palette";
}

TEST_F(MeetingViewTest, PicturesOfTheWindow) {
    motion.reduced = true;  // no scroll still under way when the pictures are taken
    // Live and following.
    const auto live = meeting("Design review");
    const auto shown = frame(live, 0, 400000, QColor(60, 90, 160), 800, 500);
    seen(live, shown, 0, 400000,
         {{"Q3 roadmap", {0.1, 0.1, 0.4, 0.06}}, {"Launch checklist", {0.1, 0.2, 0.5, 0.06}}});
    writable->addSpeech(MeetingChannel::you, std::nullopt, 2000, 8000, "Let's look at the roadmap first.",
                        live);
    writable->addSpeech(MeetingChannel::others, 0, 9000, 15000, "Sure, the launch moved a week.", live);
    writable->setState(MeetingState::recording, live, 100000);
    record(live, std::chrono::seconds(100));
    {
        auto& view = open(live);
        ASSERT_TRUE(waitFor([&] { return !view.stage().placeholder(); }));
        savePictures(view, "MeetingWindow-live");
    }
    recorder->setState(AbstractMeetingRecorder::State::idle());

    // Past, with hits and a gap at the playhead.
    const auto past = meeting("Customer call");
    writable->setState(MeetingState::done, past, 1800000);
    frame(past, 0, 600000, QColor(90, 60, 60), 800, 500);
    writable->addGap(GapReason::minimized, 600000, 700000, past);
    for (int i = 0; i < 30; ++i) {
        writable->addSpeech(i % 2 ? MeetingChannel::you : MeetingChannel::others, i % 3, i * 40000,
                            i * 40000 + 20000, i % 4 ? "We talked about pricing" : "The roadmap for spring",
                            past);
    }
    {
        auto& view = open(past);
        view.searchField().setText("roadmap");
        ASSERT_TRUE(waitFor([&] { return !model_->hits().empty(); }));
        model_->seek(650000);
        spin(50);
        EXPECT_EQ(view.stage().placeholder()->symbol, "eye.slash");
        savePictures(view, "MeetingWindow-past");
    }

    // A meeting without frames.
    {
        auto& view = open(meeting());
        savePictures(view, "MeetingWindow-empty");
    }
}

class MeetingWindowsTest : public test::MeetingWindowFixture {
  protected:
    std::filesystem::path frames() { return temp / "config/windows.json"; }
};

TEST_F(MeetingWindowsTest, OneWindowPerCanonicalMeetingAndClosingRemovesIt) {
    MeetingWindows windows(home(), *recorder, frames(), motion);
    const auto first = meeting("First"), second = meeting();
    windows.show(first);
    windows.show(first);
    EXPECT_EQ(windows.count(), 1u);
    MeetingWindow* window = windows.window(first);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->minimumSize(), QSize(900, 620));
    EXPECT_EQ(window->windowTitle(), "First");
    windows.show(second);
    EXPECT_EQ(windows.count(), 2u);
    EXPECT_NE(&windows.window(second)->model().store(), &window->model().store());

    for (const char* bad : {"..", "/", "../../etc", "first", "", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}) {
        windows.show(bad);
    }
    EXPECT_EQ(windows.count(), 2u) << "only canonical identifiers open windows";
    const auto unstored = MeetingStore::newMeetingID();
    windows.show(unstored);
    ASSERT_TRUE(windows.window(unstored));
    EXPECT_EQ(windows.window(unstored)->windowTitle(), "Meeting");

    // A rename from the window retitles it.
    window->model().rename("Renamed");
    EXPECT_EQ(window->windowTitle(), "Renamed");

    QPointer<MeetingWindow> closing(windows.window(second));
    MeetingViewModel& model = closing->model();
    const int loads = model.loads();
    windows.close(second);
    EXPECT_FALSE(windows.window(second));
    EXPECT_TRUE(windows.window(first)) << "close(_:) closes exactly that window";
    EXPECT_EQ(windows.count(), 2u);
    recorder->bumpRevision();
    spin(50);
    EXPECT_FALSE(closing) << "released";
    (void)loads;
    windows.close(MeetingStore::newMeetingID());
    EXPECT_EQ(windows.count(), 2u);
    windows.show(second);
    EXPECT_EQ(windows.count(), 3u) << "a fresh window after closing";
}

TEST_F(MeetingWindowsTest, AnUnreachableDatabaseOpensNoWindow) {
    test::TempFolder empty;
    MeetingWindows windows(KessaHome(empty.path()), *recorder, frames(), motion);
    windows.show(MeetingStore::newMeetingID());
    EXPECT_EQ(windows.count(), 0u);
}

TEST_F(MeetingWindowsTest, OnlyTheFirstWindowSavesItsFrame) {
    {
        MeetingWindows windows(home(), *recorder, frames(), motion);
        const auto first = meeting(), second = meeting();
        windows.show(first);
        windows.window(first)->resize(1000, 700);
        spin(20);
        ASSERT_TRUE(std::filesystem::exists(frames()));
        EXPECT_EQ(test::fileMode(frames()), 0600u);
        const auto saved = test::readFile(frames());
        windows.show(second);
        windows.window(second)->resize(950, 650);
        spin(20);
        EXPECT_EQ(test::readFile(frames()), saved) << "a second window saves nothing";
        windows.close(first);
    }
    MeetingWindows again(home(), *recorder, frames(), motion);
    const auto third = meeting();
    again.show(third);
    EXPECT_EQ(again.window(third)->size(), QSize(1000, 700));
}

}  // namespace
}  // namespace kessa
