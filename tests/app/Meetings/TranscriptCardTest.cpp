#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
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
    QPushButton* nameButton(std::int64_t row) {
        return qobject_cast<QPushButton*>(&card_->row(row)->speaker());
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
        auto* plain = qobject_cast<QLabel*>(&card_->row(row)->speaker());
        ASSERT_TRUE(plain) << row;
        EXPECT_EQ(plain->text(), label);
    }
    ASSERT_TRUE(nameButton(third));
    EXPECT_EQ(nameButton(third)->text(), "Speaker 3");
    EXPECT_EQ(nameButton(third)->accessibleName(), "Rename Speaker 3");
    EXPECT_EQ(nameButton(named)->text(), "Ada");
    EXPECT_EQ(card_->row(named)->text().textFormat(), Qt::PlainText);
}

TEST_F(TranscriptCardTest, RenamingSendsOnlyAChangedNameAndEscapeSendsNothing) {
    const auto id = meeting();
    const auto row = writable->addSpeech(MeetingChannel::others, 1, 0, 100, "hello", id);
    open(id);
    const auto revision = recorder->revision();

    nameButton(row)->click();
    ASSERT_TRUE(card_->nameField());
    EXPECT_TRUE(waitFor([&] { return card_->nameFocused(); }, 1000));
    QTest::keyClick(card_->nameField(), Qt::Key_Return);
    EXPECT_FALSE(card_->renaming());
    EXPECT_EQ(recorder->revision(), revision) << "unchanged: nothing sent";

    nameButton(row)->click();
    QTest::keyClicks(card_->nameField(), "x");
    QTest::keyClick(card_->nameField(), Qt::Key_Escape);
    spin(20);
    EXPECT_EQ(recorder->revision(), revision) << "Escape sends nothing";
    ASSERT_TRUE(nameButton(row));
    EXPECT_EQ(nameButton(row)->text(), "Speaker 2");

    nameButton(row)->click();
    card_->nameField()->selectAll();
    QTest::keyClicks(card_->nameField(), "Grace");
    elsewhere_->setFocus();
    spin(20);
    EXPECT_EQ(recorder->revision(), revision + 1) << "sent once";
    EXPECT_EQ(writable->speakers(id), (std::vector<SpeakerRow>{{1, "Grace"}}));
    ASSERT_TRUE(nameButton(row));
    EXPECT_EQ(nameButton(row)->text(), "Grace");
}

TEST_F(TranscriptCardTest, ClickingAnotherNameWhileOneIsOpenNeverGivesItTheFirstText) {
    const auto id = meeting();
    const auto a = writable->addSpeech(MeetingChannel::others, 0, 0, 100, "from A", id);
    const auto b = writable->addSpeech(MeetingChannel::others, 1, 200, 300, "from B", id);
    open(id);
    nameButton(a)->click();
    card_->nameField()->selectAll();
    QTest::keyClicks(card_->nameField(), "Alice");
    nameButton(b)->click();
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
    auto* row = card_->row(current->id);
    const int centre = row->mapTo(card_->scroller().viewport(), QPoint(0, row->height() / 2)).y();
    EXPECT_NEAR(centre, card_->scroller().viewport()->height() / 2, 2);
    EXPECT_GT(card_->scroller().verticalScrollBar()->value(), 0);

    // A click on a row stops following and moves there.
    model_->setFollowing(true);
    QTest::mouseClick(card_->row(model_->timeline().speech[3].id), Qt::LeftButton);
    EXPECT_EQ(model_->playhead(), 12000);
    EXPECT_FALSE(model_->following());
}

}  // namespace
}  // namespace kessa
