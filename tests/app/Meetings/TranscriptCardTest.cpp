#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>

#include "Kessa/Meetings/TranscriptCard.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/MeetingWindowFixture.h"

namespace kessa {
namespace {

using test::spin;
using test::waitFor;

class TranscriptCardTest : public test::MeetingWindowFixture {
  protected:
    // A card in a window with a second field to click into.
    void open(const std::string& id) {
        model_ = model(id);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        card_ = new TranscriptCard(*model_, motion, window_.get());
        elsewhere_ = new QLineEdit(window_.get());
        layout->addWidget(card_);
        layout->addWidget(elsewhere_);
        window_->resize(340, 500);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        spin(20);
    }
    QString speaker(std::int64_t row) { return card_->index(row).data(TranscriptRows::speakerRole).toString(); }
    bool renamable(std::int64_t row) { return card_->index(row).data(TranscriptRows::renamableRole).toBool(); }
    // A click on the row's speaker name, as the user makes it.
    void clickName(std::int64_t row) {
        QTest::mouseClick(card_->list().viewport(), Qt::LeftButton, {}, card_->speakerRect(row).center());
    }

    std::unique_ptr<MeetingViewModel> model_;
    std::unique_ptr<QWidget> window_;
    TranscriptCard* card_ = nullptr;
    QLineEdit* elsewhere_ = nullptr;
};

TEST_F(TranscriptCardTest, EmptySentencesAndTheLineCount) {
    const auto id = meeting();
    record(id, std::chrono::seconds(5));
    open(id);
    EXPECT_EQ(card_->emptyText().text(), "Lines appear here as they are said.");
    EXPECT_EQ(card_->count().text(), "0 lines");
    recorder->setState(AbstractMeetingRecorder::State::idle());
    open(id);
    EXPECT_EQ(card_->emptyText().text(), "Nothing was said.");
}

TEST_F(TranscriptCardTest, LabelsAndOnlyAssignedOthersAreRenamable) {
    const auto id = meeting();
    writable->nameSpeaker(3, "Ada", id);
    const auto you = writable->addSpeech(MeetingChannel::you, std::nullopt, 0, 100, "mine", id);
    const auto others = writable->addSpeech(MeetingChannel::others, std::nullopt, 200, 300, "theirs", id);
    const auto third = writable->addSpeech(MeetingChannel::others, 2, 400, 500, "third", id);
    const auto named = writable->addSpeech(MeetingChannel::others, 3, 600, 700, "named", id);
    open(id);
    EXPECT_EQ(card_->count().text(), "4 lines");
    EXPECT_FALSE(card_->emptyText().isVisibleTo(card_));
    for (auto [row, label] :
         std::vector<std::pair<std::int64_t, QString>>{{you, "You"}, {others, "Others"}}) {
        EXPECT_EQ(speaker(row), label);
        EXPECT_FALSE(renamable(row)) << row;
        clickName(row);
        EXPECT_FALSE(card_->renaming()) << "a plain label offers no rename";
    }
    EXPECT_TRUE(renamable(third));
    EXPECT_EQ(speaker(third), "Speaker 3");
    EXPECT_EQ(card_->index(third).data(Qt::AccessibleDescriptionRole).toString(), "Rename Speaker 3");
    EXPECT_EQ(speaker(named), "Ada");
    EXPECT_EQ(card_->index(named).data(Qt::AccessibleTextRole).toString(), "Ada, 0:00: named");
    test::savePicture(*window_, "transcript-card");
}

TEST_F(TranscriptCardTest, TextIsDrawnAsTypedAndWrapsWithoutCuttingAndTheNodeIsInside) {
    const auto id = meeting();
    const std::string markup = "<b>not bold</b> and a long line that has to wrap over a few lines in the card";
    const auto row = writable->addSpeech(MeetingChannel::you, std::nullopt, 0, 100, markup, id);
    const auto next = writable->addSpeech(MeetingChannel::you, std::nullopt, 200, 300, "after", id);
    open(id);
    EXPECT_EQ(card_->index(row).data().toString(), QString::fromStdString(markup));
    // The wrapped text needs several lines, and the next row starts below all of them.
    const QRect first = card_->rowRect(row), second = card_->rowRect(next);
    EXPECT_GE(first.height(), 3 * QFontMetrics(TranscriptDelegate::textFont(false)).height());
    EXPECT_LE(first.bottom(), second.top());
    const QImage shot = test::shot(*card_);
    // The node is drawn whole inside the card: its white middle lies 5 px in from the right edge.
    const QColor middle = shot.pixelColor(shot.width() - 5, shot.height() / 2);
    EXPECT_GT(middle.alpha(), 200);
    EXPECT_GT(middle.lightness(), 200);
}

TEST_F(TranscriptCardTest, RenamingSendsOnlyAChangedNameAndEscapeSendsNothing) {
    const auto id = meeting();
    const auto row = writable->addSpeech(MeetingChannel::others, 1, 0, 100, "hello", id);
    open(id);
    const auto revision = recorder->revision();

    clickName(row);
    ASSERT_TRUE(card_->nameField());
    EXPECT_TRUE(waitFor([&] { return card_->nameFocused(); }, 1000));
    EXPECT_EQ(card_->nameField()->text(), "Speaker 2");
    QTest::keyClick(card_->nameField(), Qt::Key_Return);
    EXPECT_FALSE(card_->renaming());
    EXPECT_EQ(recorder->revision(), revision) << "unchanged: nothing sent";

    clickName(row);
    QTest::keyClicks(card_->nameField(), "x");
    QTest::keyClick(card_->nameField(), Qt::Key_Escape);
    spin(20);
    EXPECT_EQ(recorder->revision(), revision) << "Escape sends nothing";
    EXPECT_FALSE(card_->nameField());
    EXPECT_EQ(speaker(row), "Speaker 2");

    clickName(row);
    card_->nameField()->selectAll();
    QTest::keyClicks(card_->nameField(), "Grace");
    elsewhere_->setFocus();
    spin(20);
    EXPECT_EQ(recorder->revision(), revision + 1) << "sent once";
    EXPECT_EQ(writable->speakers(id), (std::vector<SpeakerRow>{{1, "Grace"}}));
    EXPECT_FALSE(card_->nameField());
    EXPECT_TRUE(waitFor([&] { return speaker(row) == "Grace"; }, 2000));
}

TEST_F(TranscriptCardTest, ClickingAnotherNameWhileOneIsOpenNeverGivesItTheFirstText) {
    const auto id = meeting();
    const auto a = writable->addSpeech(MeetingChannel::others, 0, 0, 100, "from A", id);
    const auto b = writable->addSpeech(MeetingChannel::others, 1, 200, 300, "from B", id);
    open(id);
    clickName(a);
    card_->nameField()->selectAll();
    QTest::keyClicks(card_->nameField(), "Alice");
    clickName(b);
    spin(30);
    EXPECT_EQ(card_->renaming(), b) << "B's field stays open";
    ASSERT_TRUE(card_->nameField());
    EXPECT_EQ(card_->nameField()->text(), "Speaker 2");
    EXPECT_TRUE(card_->nameFocused());
    EXPECT_EQ(writable->speakers(id), (std::vector<SpeakerRow>{{0, "Alice"}})) << "A's text went to A only";
}

TEST_F(TranscriptCardTest, TheCurrentLineIsCentredAtOnceUnderReduceMotion) {
    motion.reduced = true;
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 200000);
    for (int i = 0; i < 40; ++i) {
        writable->addSpeech(MeetingChannel::you, std::nullopt, i * 4000, i * 4000 + 3000,
                            "Line number " + std::to_string(i) + " with a few more words to wrap it", id);
    }
    open(id);
    model_->seek(30 * 4000 + 10);
    const auto current = model_->currentLine();
    ASSERT_TRUE(current);
    EXPECT_TRUE(card_->index(current->id).data(TranscriptRows::currentRole).toBool());
    const QRect row = card_->rowRect(current->id);
    EXPECT_NEAR(row.center().y(), card_->list().viewport()->height() / 2, 2);
    EXPECT_GT(card_->list().verticalScrollBar()->value(), 0);
    EXPECT_GT(row.height(), card_->rowRect(model_->timeline().speech[29].id).height()) << "the current line is larger";
    test::savePicture(*window_, "transcript-card-current");

    // A click on a row stops following and moves there.
    model_->setFollowing(true);
    const auto third = model_->timeline().speech[3].id;
    card_->list().verticalScrollBar()->setValue(0);
    QTest::mouseClick(card_->list().viewport(), Qt::LeftButton, {}, card_->rowRect(third).center() + QPoint(0, 8));
    EXPECT_EQ(model_->playhead(), 12000);
    EXPECT_FALSE(model_->following());
}

TEST_F(TranscriptCardTest, LiveLinesKeepTheNewestInSightUntilTheUserScrollsAway) {
    const auto id = meeting();
    record(id, std::chrono::seconds(300));
    open(id);
    QScrollBar* bar = card_->list().verticalScrollBar();
    int said = 0;
    auto say = [&] {
        const int i = said++;
        writable->addSpeech(MeetingChannel::others, 0, i * 4000, i * 4000 + 3000,
                            "Line number " + std::to_string(i) + " with a few more words to wrap it", id);
        recorder->bumpRevision();
        return waitFor([&] { return model_->timeline().speech.size() == static_cast<size_t>(said); }, 3000);
    };
    auto newestInSight = [&] {
        const QRect row = card_->rowRect(model_->timeline().speech.back().id);
        return card_->list().viewport()->rect().contains(row);
    };
    // Following the live end, and left at the first line while the playhead stays there: both follow.
    for (bool following : {true, false}) {
        SCOPED_TRACE(following ? "following" : "at the first line");
        if (!following) {
            model_->seek(0);
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
        }
        for (int n = 0; n < 20; ++n) {
            ASSERT_TRUE(say());
            EXPECT_TRUE(waitFor(newestInSight, 3000)) << "line " << said - 1 << " is below the list";
        }
    }
    EXPECT_GT(bar->value(), 0);

    // The user scrolls up to read: new lines leave the list where they put it.
    model_->backToLive();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_TRUE(card_->awayFromEnd());
    ASSERT_TRUE(say());
    spin(800);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(newestInSight());
    // Back at the end, the list follows again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(say());
    EXPECT_TRUE(waitFor(newestInSight, 3000));
}

}  // namespace
}  // namespace kessa
