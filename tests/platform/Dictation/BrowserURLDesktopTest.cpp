// The front page's address of a real browser, read through AT-SPI. Skipped when Chromium is not
// installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Kessa/Dictation/BrowserURL.h"
#include "platform/PasteTargetProcess.h"

namespace kessa {
namespace {

void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(3000);
}

TEST(BrowserURLDesktopTest, ChromiumGivesTheAddressOfItsPage) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed";
    test::ensureDesktopApplication();
    auto accessibility = std::shared_ptr<Accessibility>(makeAtspiAccessibility());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile page(folder.filePath("page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Roadmap</title></head><body><p>Quarterly roadmap</p></body></html>");
    page.close();

    // A local web server on a port of its own choosing.
    QProcess server;
    server.setWorkingDirectory(folder.path());
    server.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
    QString port;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString line = QString::fromUtf8(server.readAllStandardOutput());
            const qsizetype at = line.indexOf(" port ");
            if (at >= 0) port = line.mid(at + 6).section(' ', 0, 0);
            return !port.isEmpty();
        },
        10000));
    const QString address = "http://127.0.0.1:" + port + "/page.html";

    QProcess browser;
    browser.start(chromium,
                  {"--no-sandbox", "--no-first-run", "--disable-gpu", "--force-renderer-accessibility",
                   "--user-data-dir=" + folder.filePath("profile"), address});
    ASSERT_TRUE(browser.waitForStarted(10000));
    auto front = makeX11FrontWindow();
    std::optional<std::string> url;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            auto destination = Destination::front(*front);
            if (!destination || destination->bundleID != "chromium") return false;
            url = BrowserURL::read(*destination, accessibility);
            return url.has_value();
        },
        30000));
    EXPECT_EQ(url, address.toStdString());
    stop(browser);
    stop(server);
}

}  // namespace
}  // namespace kessa
