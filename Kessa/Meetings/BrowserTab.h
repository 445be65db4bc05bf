// Which page a picked browser window shows now and where it lies in the window, read from the
// window's accessibility tree. The recorder makes one per picked browser window; tests of the
// recorder give it a FakeWebTree.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/WebTree.h"
#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

class BrowserTab {
  public:
    enum class Route { accessibility, scripting };

    // What the window shows now.
    struct Shown {
        std::optional<std::string> service;  // the meeting service of the page; none: not a meeting
        WindowRect page;                     // relative to the window's top-left corner
        bool meeting() const { return service.has_value(); }
        bool operator==(const Shown&) const = default;
    };

    // The address-to-service rule (MeetingURLs::service by default).
    using ServiceRule = std::function<std::optional<std::string>(std::string_view)>;
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // The window's current title and place, for finding its element again after the browser rebuilt
    // its tree (the title follows the front tab); none when the window is gone.
    using WindowNow = std::function<std::optional<ClientWindow>()>;

    static constexpr int kTimeoutMs = 250;
    static constexpr int kTries = 3;
    static constexpr std::chrono::milliseconds kPause{300};
    static constexpr int kPageDepth = 12;  // levels below the window that are examined

    // `window` is the picked window (its app id, pid, title and place); `tree` and `names` must
    // outlive this object. `pause` waits between tries (a sleep by default); without `now` the
    // picked title and place are used.
    BrowserTab(ClientWindow window, WebTree& tree, AppNames& names, ServiceRule service = {},
               Pause pause = {}, WindowNow now = {});
    virtual ~BrowserTab() = default;

    // Chooses the route; none when the window can be followed, else the sentence to show. Blocks for
    // at most three tree walks and two pauses. Main thread.
    virtual std::optional<std::string> prepare();
    // What the window shows now; none when its page cannot be found now or prepare() chose no route.
    virtual std::optional<Shown> check();

    std::optional<Route> route() const { return route_; }

    // App ids of the browsers with a scripting route, and their tab terms: none on Linux.
    static const std::map<std::string, std::string>& scriptable();
    // App ids of the browsers that can be followed.
    static const std::set<std::string>& supported();

  private:
    struct Page {
        std::optional<std::string> address;
        WindowRect area;
    };
    std::optional<AccessibleElement> windowElement();
    std::vector<Page> pages();
    void collectPages(const AccessibleElement& element, int depth, std::vector<Page>& into);
    std::string displayName() const;

    ClientWindow window_;
    WebTree& tree_;
    AppNames& names_;
    ServiceRule service_;
    Pause pause_;
    WindowNow now_;
    std::optional<AccessibleElement> element_;
    std::optional<Route> route_;
};

}  // namespace kessa
