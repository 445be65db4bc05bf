#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/AppNames.h"

namespace kessa {
namespace {

QDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

class PickerDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        names.names["fakecall"] = "Fake Call";
        picker = makeWindowPickerDialog(&names);
        picker->show({{5, "Standup", "fakecall", 40, {}}, {6, "", std::nullopt, 41, {}}},
                     [this](std::optional<ClientWindow> window) { results.push_back(window); });
        QApplication::processEvents();
        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        list = dialog->findChild<QListWidget*>();
        record = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }

    FakeAppNames names;
    std::unique_ptr<WindowPicker> picker;
    std::vector<std::optional<ClientWindow>> results;
    QDialog* dialog = nullptr;
    QListWidget* list = nullptr;
    QPushButton* record = nullptr;
};

TEST_F(PickerDialog, ListsTitlesWithAppNamesAndGivesThePickedWindow) {
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QString("Standup — Fake Call"));
    EXPECT_EQ(list->item(1)->text(), QString("Untitled window"));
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

TEST_F(PickerDialog, CancelGivesNoWindowOnceAndCloseGivesNothing) {
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(results, (std::vector<std::optional<ClientWindow>>{std::nullopt}));

    picker->show({{5, "Standup", "fakecall", 40, {}}}, [this](std::optional<ClientWindow> window) {
        results.push_back(window);
    });
    QApplication::processEvents();
    ASSERT_NE(openDialog(), nullptr);
    picker->close();
    QApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(results.size(), 1u);
}

}  // namespace
}  // namespace kessa
