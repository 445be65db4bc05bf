#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "app/AppTestSupport.h"
#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "support/CutText.h"

namespace kessa {
namespace {

// An alert shown and given the keyboard, as a user meets it.
void present(Alert& alert) {
    alert.show();
    alert.activateWindow();
    (void)QTest::qWaitForWindowActive(&alert, 2000);
    QApplication::processEvents();
}

TEST(Alert, AConfirmationKeepsWhatIsThereUnlessDeleteIsChosen) {
    struct Case {
        const char* name;
        std::function<void(Alert&)> act;
        QString chosen;
        int result;
    };
    const std::vector<Case> cases{
        {"Return", [](Alert& alert) { QTest::keyClick(&alert, Qt::Key_Return); }, "Cancel", QDialog::Rejected},
        {"Escape", [](Alert& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }, "Cancel", QDialog::Rejected},
        {"closed", [](Alert& alert) { alert.close(); }, "Cancel", QDialog::Rejected},
        {"Delete clicked", [](Alert& alert) { QTest::mouseClick(alert.button(Alert::Role::destructive), Qt::LeftButton); },
         "Delete", QDialog::Accepted},
        // The keyboard moves to Delete: Return then presses it, and its ring shows where it is.
        {"Tab, Return",
         [](Alert& alert) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget(), alert.button(Alert::Role::destructive));
             EXPECT_TRUE(alert.button(Alert::Role::destructive)->showsFocus());
             QTest::keyClick(&alert, Qt::Key_Return);
         },
         "Delete", QDialog::Accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Alert* made = Alert::confirmation("Delete this meeting?",
                                          "Its transcript, frames and sound are removed from this computer.",
                                          "Delete");
        std::unique_ptr<Alert> owned(made);
        QSignalSpy clicks(made, &Alert::buttonClicked);
        present(*made);
        EXPECT_EQ(made->windowTitle(), "Kessa") << "not the program's file name";
        ASSERT_NE(made->defaultButton(), nullptr);
        EXPECT_EQ(made->defaultButton()->text(), "Cancel");
        EXPECT_FALSE(made->defaultButton()->showsFocus()) << "no ring before the keyboard moves";
        c.act(*made);
        ASSERT_NE(made->clickedButton(), nullptr);
        EXPECT_EQ(made->clickedButton()->text(), c.chosen);
        EXPECT_EQ(made->result(), c.result);
        EXPECT_EQ(clicks.size(), 1) << "one choice is told once";
        EXPECT_FALSE(made->isVisible());
    }
}

TEST(Alert, ShowsItsTextsWholeBesideTheMarkWithTheDesignsButtons) {
    Alert alert;
    alert.setText("Kessa 1.3 is available.");
    alert.setInformativeText("Faster start, a quieter tray, and the meeting window remembers where it was left "
                             "on every screen it was moved to.");
    alert.addButton("Download", Alert::Role::accept);
    alert.addButton("Later", Alert::Role::reject);
    present(alert);
    test::savePicture(alert, "Alert-update");
    test::expectNoCutText(&alert, "Alert-update");
    // The one that leaves things as they are comes first; without a default the action is it.
    ASSERT_EQ(alert.buttons().size(), 2u);
    EXPECT_EQ(alert.defaultButton(), alert.button(Alert::Role::accept));
    EXPECT_LT(alert.button(Alert::Role::reject)->x(), alert.button(Alert::Role::accept)->x());
    for (PillButton* button : alert.buttons()) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " is cut";
        EXPECT_TRUE(button->icon().isNull());
        EXPECT_EQ(button->style().prominent, button == alert.defaultButton());
    }
    const auto* mark = alert.findChild<QLabel*>("alertMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->pixmap().isNull());
    const auto* informative = alert.findChild<QLabel*>("alertInformative");
    ASSERT_NE(informative, nullptr);
    EXPECT_GT(informative->height(), informative->fontMetrics().height()) << "a long text wraps";
    // The buttons sit below both texts, inside the window.
    const QRect text = informative->geometry();
    EXPECT_GE(alert.button(Alert::Role::accept)->mapTo(&alert, QPoint(0, 0)).y(), text.bottom());
    EXPECT_TRUE(alert.rect().contains(alert.button(Alert::Role::accept)->geometry().translated(
        alert.button(Alert::Role::accept)->parentWidget()->mapTo(&alert, QPoint(0, 0)))));
}

TEST(Alert, ANoticeWithoutButtonsGetsOkAndAnEmptyTextTakesNoRoom) {
    Alert alert;
    alert.setText("Kessa is up to date.");
    present(alert);
    test::savePicture(alert, "Alert-notice");
    ASSERT_EQ(alert.buttons().size(), 1u);
    EXPECT_EQ(alert.buttons().front()->text(), "OK");
    EXPECT_EQ(alert.defaultButton(), alert.buttons().front());
    EXPECT_FALSE(alert.findChild<QLabel*>("alertInformative")->isVisible());
    QTest::keyClick(&alert, Qt::Key_Escape);
    EXPECT_EQ(alert.clickedButton(), alert.buttons().front()) << "Escape on a notice is its one button";
}

}  // namespace
}  // namespace kessa
