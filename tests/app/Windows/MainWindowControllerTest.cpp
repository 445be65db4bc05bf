#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <nlohmann/json.hpp>

#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/MainWindowController.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using namespace std::chrono;
using S = WindowSection;

class MainWindowControllerTest : public test::WindowsFixture {};

TEST_F(MainWindowControllerTest, FirstShowBuildsTheFixedWindowAndLaterShowsReuseIt) {
    for (AppIdentity identity :
         {AppIdentity(AppIdentity::production), AppIdentity(AppIdentity::development)}) {
        MainWindowController controller(*model, actions, identity);
        EXPECT_EQ(controller.window(), nullptr);
        controller.show(S::models);
        MainWindow* window = controller.window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), identity == AppIdentity::production ? "Kessa" : "Kessa Dev");
        EXPECT_EQ(window->size(), QSize(760, 500));
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(window->centralWidget(), controller.view());
        EXPECT_EQ(controller.navigation().section(), S::models);
        controller.show(S::sound);
        EXPECT_EQ(controller.window(), window);
        EXPECT_EQ(controller.navigation().section(), S::sound);
    }
}

TEST_F(MainWindowControllerTest, HomeAndHistoryReloadTheHistoryAndSoundDoesNot) {
    MainWindowController controller(*model, actions, AppIdentity::production);
    save(recording("One.", seconds(2), minutes(5)));
    controller.show(S::sound);
    test::settle();
    EXPECT_TRUE(model->recordings().empty());
    controller.show(S::home);
    ASSERT_TRUE(test::waitUntil([&] { return model->recordings().size() == 1; }));
    save(recording("Two.", seconds(2), minutes(4)));
    controller.show(S::history);
    ASSERT_TRUE(test::waitUntil([&] { return model->recordings().size() == 2; }));
}

TEST_F(MainWindowControllerTest, CloseHidesAndShowBringsBackTheSameWindowWithTheNavigationReset) {
    MainWindowController controller(*model, actions, AppIdentity::production);
    controller.show(S::configuration);
    MainWindow* window = controller.window();
    controller.navigation().setAdvancedSettings(true);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    controller.show(S::history);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    controller.navigation().setSearchingHistory(true);
    controller.navigation().setHistoryQuery("x");
    window->close();
    controller.show(S::history);
    EXPECT_FALSE(controller.navigation().searchingHistory());
    EXPECT_EQ(controller.navigation().historyQuery(), "");
    EXPECT_FALSE(controller.navigation().advancedSettings());
}

TEST_F(MainWindowControllerTest, AWindowOffEveryScreenIsCentredOnThePrimaryOne) {
    MainWindowController controller(*model, actions, AppIdentity::production);
    controller.show(S::home);
    MainWindow* window = controller.window();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window->move(available.right() + 5000, available.bottom() + 5000);
    controller.show(S::home);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().intersects(window->frameGeometry()));
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(window->frameGeometry().center().y() - available.center().y()), 1);

    // A window on a screen stays where it is.
    const QPoint placed = available.topLeft() + QPoint(10, 10);
    window->move(placed);
    controller.show(S::home);
    EXPECT_EQ(window->pos(), placed);
}

TEST_F(MainWindowControllerTest, ShowLeavesNoTextFieldFocused) {
    MainWindowController controller(*model, actions, AppIdentity::production);
    controller.show(S::modes, "message");
    QLineEdit* field = controller.view()->modeNameField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    controller.show(S::modes, "message");
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(MainWindowControllerTest, TheFrameIsKeptInTheWindowsFileBesideTheMeetingWindows) {
    const auto frames = temp / "config" / "Kessa" / "windows.json";
    test::writeFile(frames, R"({"Kessa.meeting": "kept"})");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint placed = available.topLeft() + QPoint(40, 30);
    {
        MainWindowController controller(*model, actions, AppIdentity::production, frames);
        controller.show(S::home);
        controller.window()->move(placed);
        controller.window()->close();
    }
    const auto state = nlohmann::json::parse(test::readFile(frames));
    EXPECT_EQ(state["Kessa.meeting"], "kept");
    ASSERT_TRUE(state.contains("Kessa.main.v3"));
    EXPECT_EQ(test::fileMode(frames), 0600u);

    MainWindowController again(*model, actions, AppIdentity::production, frames);
    again.show(S::home);
    EXPECT_EQ(again.window()->pos(), placed);
    EXPECT_EQ(again.window()->size(), QSize(760, 500));

    // An unreadable file keeps the centred frame.
    test::writeFile(frames, "{not json");
    MainWindowController third(*model, actions, AppIdentity::production, frames);
    third.show(S::home);
    EXPECT_LE(std::abs(third.window()->frameGeometry().center().x() - available.center().x()), 2);
}

}  // namespace
}  // namespace kessa
