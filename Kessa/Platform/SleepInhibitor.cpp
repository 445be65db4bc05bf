#include "Kessa/Platform/SleepInhibitor.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include "KessaCore/Base/Log.h"

namespace kessa {

SleepInhibitor::~SleepInhibitor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<SleepInhibitor> SleepInhibitor::hold(const std::string& reason) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return nullptr;
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", bus);
    if (!manager.isValid()) return nullptr;
    manager.setTimeout(2000);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call("Inhibit", QStringLiteral("sleep:idle"), QStringLiteral("Kessa"),
                     QString::fromStdString(reason), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) {
        log("The computer could not be kept awake: " + reply.error().message().toStdString());
        return nullptr;
    }
    const int descriptor = ::dup(reply.value().fileDescriptor());
    if (descriptor < 0) return nullptr;
    return std::unique_ptr<SleepInhibitor>(new SleepInhibitor(descriptor));
}

}  // namespace kessa
