// What the desktop lets us use, as checks the first-start walk runs: the sound server and its
// microphones, the accessibility bus, and whether a running browser shows its page address. Nothing
// here asks the user; every state is read afresh or from the last background check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kessa {

enum class PermissionState { granted, notAsked, denied, unavailable };

struct RunningBrowser {
    std::string bundleID;
    std::string name;
    bool operator==(const RunningBrowser&) const = default;
};

struct BrowserPermission {
    std::string bundleID;
    std::string name;
    PermissionState state = PermissionState::unavailable;
    bool operator==(const BrowserPermission&) const = default;
};

class Permissions {
  public:
    enum class Pane { microphone, accessibility, automation };

    virtual ~Permissions() = default;

    // The last state seen; never blocks.
    virtual PermissionState microphone() = 0;
    virtual PermissionState accessibility() = 0;
    // Switches the desktop's accessibility on.
    virtual void promptAccessibility() = 0;
    // Checks the sound server again and answers what it finds.
    virtual PermissionState requestMicrophone() = 0;
    virtual void openSettings(Pane pane) = 0;
    // The supported browsers that run now, each once, by code point.
    virtual std::vector<RunningBrowser> runningBrowsers() = 0;
    // Whether the browser shows its page address to us; `ask` has no dialog here.
    virtual PermissionState browser(const std::string& bundleID, bool ask) = 0;
    // The labels of our key combinations that another program holds, as our grabs found them.
    virtual std::vector<std::string> keysHeldElsewhere() = 0;
    virtual bool waylandSession() = 0;

    // One entry per id, in a stable code-point order of names (capitals first).
    static std::vector<RunningBrowser> ordered(std::vector<RunningBrowser> seen);
    // The first program of the pane's list found in PATH, with its arguments; empty when none is.
    static std::vector<std::string> settingsCommand(Pane pane, const std::string& path);
};

// Whether the browser's page address can be read now; may take a second, and runs off the main thread.
using AddressShown = std::function<bool(const RunningBrowser&)>;

// On this desktop: the sound server checked on a thread of its own, the accessibility bus's switch
// over the session bus, and the browsers `running` lists (none without it). A running browser reads
// "not yet" until `shown` (checked on the same thread) finds its page address, then "allowed".
std::unique_ptr<Permissions> systemPermissions(std::function<std::vector<RunningBrowser>()> running = {},
                                               AddressShown shown = {});

}  // namespace kessa
