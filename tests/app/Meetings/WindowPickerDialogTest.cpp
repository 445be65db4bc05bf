#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/AppNames.h"
#include "app/AppTestSupport.h"

namespace kessa {
namespace {

Alert* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Alert*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

const std::string kLongTitle =
    "Heliotrope review, third quarter budget and the hiring plan for the spring – Meeting in progress";

class PickerDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        names.names["fakecall"] = "Fake Call";
        picker = makeWindowPickerDialog(&names);
        picker->show({{5, "Standup", "fakecall", 40, {}},
                      {6, "", std::nullopt, 41, {}},
                      {7, kLongTitle, "fakecall", 42, {}}},
                     [this](std::optional<ClientWindow> window) { results.push_back(window); });
        QApplication::processEvents();
        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        record = dialog->button(Alert::Role::accept);
        ASSERT_NE(record, nullptr);
    }

    FakeAppNames names;
    std::unique_ptr<WindowPicker> picker;
    std::vector<std::optional<ClientWindow>> results;
    Alert* dialog = nullptr;
    QListWidget* list = nullptr;
    PillButton* record = nullptr;
};

TEST_F(PickerDialog, ListsTitlesWithAppNamesAndGivesThePickedWindow) {
    EXPECT_EQ(dialog->windowTitle(), "Record a Meeting Window");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QString("Standup — Fake Call"));
    EXPECT_EQ(list->item(1)->text(), QString("Untitled window"));
    EXPECT_EQ(record->text(), "Record");
    EXPECT_FALSE(record->isEnabled()) << "nothing chosen yet";
    list->setCurrentRow(0);
    EXPECT_TRUE(record->isEnabled());
    record->click();
    QApplication::processEvents();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->windowID, 5u);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(PickerDialog, EntriesShowWithoutASidewaysScrollBarAndALongOneIsToldWhole) {
    test::savePicture(*dialog, "meeting-window-picker");
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(list->font());
    // Room for a usual title with its app's name; a longer one is cut in the middle and told in full.
    EXPECT_GE(list->viewport()->width(),
              metrics.horizontalAdvance("Standup — Fake Call") + list->iconSize().width() + 16);
    EXPECT_GE(dialog->width(), 440);
    EXPECT_EQ(list->item(2)->toolTip(), QString::fromStdString(kLongTitle) + " — Fake Call");
    // Every row is shown; none hides behind a vertical scroll either.
    EXPECT_GE(list->viewport()->height(), list->visualItemRect(list->item(2)).bottom());
}

TEST_F(PickerDialog, ReturnWaitsForAChoiceAndDoubleClickRecords) {
    QTest::keyClick(dialog, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(results.empty()) << "Return recorded though nothing was picked";
    EXPECT_EQ(openDialog(), dialog);
    list->setCurrentRow(2);
    const QRect row = list->visualItemRect(list->item(2));
    // The item view takes a double click on the row its press went to.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QApplication::processEvents();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->windowID, 7u);
}

TEST_F(PickerDialog, CancelGivesNoWindowOnceAndCloseGivesNothing) {
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(results, (std::vector<std::optional<ClientWindow>>{std::nullopt}));

    picker->show({{5, "Standup", "fakecall", 40, {}}},
                 [this](std::optional<ClientWindow> window) { results.push_back(window); });
    QApplication::processEvents();
    ASSERT_NE(openDialog(), nullptr);
    picker->close();
    QApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(results.size(), 1u);
}

}  // namespace
}  // namespace kessa
