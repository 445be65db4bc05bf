// "Show in Folder" against a file manager on the session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include "Kessa/Windows/ModelsPage.h"
#include "platform/Keys/DesktopApplication.h"

namespace kessa {
namespace {

// The file manager's interface, as much as the page calls.
class FileManagerFixture : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown;
    QString startupID;

  public slots:
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupID = startup;
    }
};

TEST(RevealFolder, AsksTheFileManagerForTheFolderItself) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FileManagerFixture fixture;
    ASSERT_TRUE(
        bus.registerObject("/org/freedesktop/FileManager1", &fixture, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    ModelsPage::revealInFolder("/tmp/Kessa data/Models/parakeet-ultra");
    EXPECT_EQ(fixture.shown, QStringList{"file:///tmp/Kessa%20data/Models/parakeet-ultra"});
    EXPECT_EQ(fixture.startupID, "");
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
}

}  // namespace
}  // namespace kessa

#include "RevealFolderDesktopTest.moc"
