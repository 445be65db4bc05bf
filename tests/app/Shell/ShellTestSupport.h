// Waiting on the Qt loop for results that the shell's workers hand back to the main thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Kessa/Shell/UpdateController.h"
#include "support/EventWait.h"

namespace kessa::test {

// Runs the loop until `done` holds; false when it did not within the time.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        test::waitForEvents(10);
    }
    return true;
}

// Runs the loop for a while, so queued results that should not come have had their chance.
inline void settle(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) test::waitForEvents(10);
}

// A development update controller whose feed no server answers (checks fail at once), keeping its
// files in `folder`; its checks are on when asked, else off.
inline std::unique_ptr<UpdateController> unreachableUpdates(const std::filesystem::path& folder,
                                                            bool checking) {
    UpdateController::Configuration configuration;
    configuration.feedURL = "https://127.0.0.1:1/feed.json";
    configuration.publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    configuration.version = "1.2";
    configuration.stateFile = folder / "updates.json";
    configuration.downloadFolder = folder / "updates";
    configuration.present = [](const UpdateController::Result&, bool) {};
    std::map<std::string, std::string> environment;
    if (checking) environment["KESSA_CHECK_UPDATES"] = "1";
    return std::make_unique<UpdateController>(AppIdentity::development, environment, configuration);
}

}  // namespace kessa::test
