#include "Kessa/Shell/Application.h"

#include <QApplication>
#include <cstdio>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/KessaStyle.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Shell/AppDelegate.h"
#include "Kessa/Shell/QuitSignals.h"
#include "Kessa/Shell/SingleInstance.h"
#include "Kessa/Shell/TestProbe.h"
#include "Kessa/State/BuildInfo.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/KessaHome.h"

namespace kessa {

QPalette darkPalette() {
    QPalette palette;
    const QColor ground = Theme::Window::ground();
    const QColor card = Theme::Window::group();
    const QColor text = Theme::Ink::primary();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, ground);
        palette.setColor(group, QPalette::Base, ground.darker(115));
        palette.setColor(group, QPalette::AlternateBase, card);
        palette.setColor(group, QPalette::Button, card);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::ToolTipBase, card);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, Theme::Ink::tertiary());
        palette.setColor(group, QPalette::Highlight, Theme::Window::accent());
        palette.setColor(group, QPalette::HighlightedText, ground);
        palette.setColor(group, QPalette::Link, Theme::Window::accent());
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, ground);
    palette.setColor(QPalette::Disabled, QPalette::Base, ground.darker(115));
    palette.setColor(QPalette::Disabled, QPalette::Button, card);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Theme::Ink::tertiary());
    return palette;
}

void applyDesign() {
    Design::registerFonts();
    QApplication::setStyle(new KessaStyle);
    QApplication::setPalette(darkPalette());
    // Without a class name this also drops the desktop theme's fonts for buttons, menus and fields.
    QApplication::setFont(Design::satoshi(kControlFontSize, Design::Weight::regular));
}

bool reportMissingDisplay() {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || !qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return true;
}

int runApplication(int argc, char** argv, const std::vector<std::string>& arguments) {
    if (reportMissingDisplay()) return 1;
    QApplication application(argc, argv);
    applyDesign();
    QApplication::setQuitOnLastWindowClosed(false);
    const AppIdentity identity = AppIdentity::current();
    QGuiApplication::setDesktopFileName(QString::fromStdString(BuildInfo::applicationID()));

    const auto environment = KessaHome::processEnvironment();
    const KessaHome home = KessaHome::resolve(environment, identity, KessaHome::defaultSupportFolder());
    const auto runtime = environment.find("XDG_RUNTIME_DIR");
    SingleInstance instance(home.root(), runtime == environment.end() ? "" : runtime->second);
    try {
        switch (instance.claim()) {
            case SingleInstance::Outcome::first:
                break;
            case SingleInstance::Outcome::reopenSent:
                return 0;
            case SingleInstance::Outcome::notReached:
                std::fprintf(stderr, "Kessa is already running.\n");
                return 1;
        }
    } catch (const Error& error) {
        // The launch shows why the data folder is unusable.
        std::fprintf(stderr, "%s\n", error.what());
    }

    AppDelegate delegate(AppDelegate::Launch{environment, arguments, identity, {}});
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    QuitSignals::install([&delegate] { delegate.requestQuit(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate] { delegate.requestQuit(); });
    TestProbe::startIfAsked(environment, delegate);
    delegate.launch();
    // A failed launch has shown its alert (or was ended by a signal while it showed): the exit it asked
    // for came before the main loop, which would never see it.
    if (!delegate.launched()) return 1;
    QuitSignals::guardDisplayLoss([&delegate] { delegate.leaveWithoutTheLoop(); });
    const int code = application.exec();
    QuitSignals::runEnded();
    return code;
}

}  // namespace kessa
