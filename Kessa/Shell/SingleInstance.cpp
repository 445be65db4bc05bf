#include "Kessa/Shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

SingleInstance::SingleInstance(std::filesystem::path dataFolder, std::filesystem::path runtimeFolder,
                               QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), runtimeFolder_(std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_ >= 0) ::close(lock_);
}

std::string SingleInstance::socketName() const {
    const QByteArray path = QByteArray::fromStdString(dataFolder_.lexically_normal().string());
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
    if (!runtimeFolder_.empty())
        return (runtimeFolder_ / ("kessa-" + hash.toStdString() + ".socket")).string();
    return (dataFolder_ / ".instance.socket").string();
}

SingleInstance::Outcome SingleInstance::claim(std::chrono::milliseconds retry) {
    PrivateFiles::makeDirectory(dataFolder_);
    const std::filesystem::path file = dataFolder_ / kLockName;
    lock_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0) throw Error("Kessa could not open " + file.string() + ": " + std::strerror(errno));
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
        if (!listen()) log("Kessa could not listen for later starts on " + socketName());
        return Outcome::first;
    }
    const int error = errno;
    ::close(lock_);
    lock_ = -1;
    if (error != EWOULDBLOCK)
        throw Error("Kessa could not lock " + file.string() + ": " + std::strerror(error));

    const QString name = QString::fromStdString(socketName());
    const QDeadlineTimer deadline(retry.count());
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(200)) {
            socket.write(QByteArray(kReopen) + '\n');
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent) return Outcome::reopenSent;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return Outcome::notReached;
}

bool SingleInstance::listen() {
    const QString name = QString::fromStdString(socketName());
    // Holding the lock means no other instance listens: whatever socket is there is stale.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            const auto drop = [socket] {
                socket->abort();
                socket->deleteLater();
            };
            socket->setReadBufferSize(kMaxMessageBytes);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kClientTimeout, socket, drop);
            const auto read = [this, socket, drop] {
                while (socket->canReadLine())
                    if (socket->readLine(kMaxMessageBytes).trimmed() == kReopen) emit reopenRequested();
                if (socket->bytesAvailable() >= kMaxMessageBytes) drop();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
    return true;
}

}  // namespace kessa
