// One running application per data folder. The first start holds an exclusive flock on the data
// folder's ".instance.lock" and listens on a local socket; a later start finds the lock taken, asks
// the running one to reopen and leaves. The kernel drops the lock on every exit, SIGKILL included,
// so it is never stale, and a KESSA_HOME of its own runs beside the user's copy.
#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

class QLocalServer;

namespace kessa {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kLockName = ".instance.lock";
    static constexpr const char* kReopen = "reopen";
    // A later start writes one short line and leaves: a longer line or a longer stay is no start of ours,
    // and its connection is dropped.
    static constexpr qint64 kMaxMessageBytes = 4096;
    static constexpr std::chrono::milliseconds kClientTimeout{3000};

    enum class Outcome {
        // This process holds the lock and listens: it is the application.
        first,
        // Another process holds it and was asked to reopen.
        reopenSent,
        // Another process holds it and could not be reached.
        notReached,
    };

    // `runtimeFolder` is $XDG_RUNTIME_DIR, empty when unset.
    SingleInstance(std::filesystem::path dataFolder, std::filesystem::path runtimeFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // Makes the data folder's root (0700), takes the lock and, when another process holds it, retries
    // the connection for `retry` (the winner may not listen yet). Throws Error when the lock file
    // cannot be made.
    Outcome claim(std::chrono::milliseconds retry = std::chrono::seconds(2));

    // The socket a running instance listens on: under the runtime folder named by a hash of the data
    // folder's path, else beside the lock.
    std::string socketName() const;

  signals:
    // A later start asked for the program's window.
    void reopenRequested();

  private:
    bool listen();

    const std::filesystem::path dataFolder_;
    const std::filesystem::path runtimeFolder_;
    int lock_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace kessa
