#include "Kessa/Meetings/BrowserTab.h"

#include <cmath>
#include <thread>

#include "KessaCore/Meetings/Timeline/MeetingURL.h"

namespace kessa {
namespace {

// Extents that agree with the X window's place to within rounding.
bool samePlace(const WindowRect& a, const WindowRect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
           std::abs(a.height - b.height) <= 1;
}

}  // namespace

BrowserTab::BrowserTab(ClientWindow window, WebTree& tree, AppNames& names, ServiceRule service, Pause pause,
                       WindowNow now)
    : window_(std::move(window)),
      tree_(tree),
      names_(names),
      service_(service ? std::move(service) : ServiceRule(&MeetingURLs::service)),
      pause_(pause ? std::move(pause)
                   : Pause([](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); })),
      now_(std::move(now)) {}

const std::map<std::string, std::string>& BrowserTab::scriptable() {
    static const std::map<std::string, std::string> none;
    return none;
}

const std::set<std::string>& BrowserTab::supported() {
    static const std::set<std::string> ids{"firefox-esr",   "firefox",       "chromium",
                                           "google-chrome", "brave-browser", "microsoft-edge",
                                           "vivaldi-stable"};
    return ids;
}

std::string BrowserTab::displayName() const {
    const std::string id = window_.appID.value_or("");
    return names_.name(id).value_or(id);
}

std::optional<std::string> BrowserTab::prepare() {
    const std::string name = displayName();
    if (!window_.appID || !supported().contains(*window_.appID)) {
        return name +
               " does not say which page its window shows, so the window cannot be recorded. Use Firefox or "
               "Chromium, or the meeting's app.";
    }
    tree_.enable(kTimeoutMs);
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (!pages().empty()) {
            route_ = Route::accessibility;
            return std::nullopt;
        }
        if (attempt < kTries) pause_(kPause);
    }
    return name +
           " did not show its page to Kessa. Pick the window again; if it keeps failing, use Firefox, or "
           "start " +
           name + " with --force-renderer-accessibility.";
}

std::optional<BrowserTab::Shown> BrowserTab::check() {
    if (route_ != Route::accessibility) return std::nullopt;
    const std::vector<Page> found = pages();
    if (found.empty()) return std::nullopt;
    // A meeting page beside any other page does not count as a meeting.
    std::optional<std::string> service;
    bool everyPage = true;
    Shown shown;
    for (const Page& page : found) {
        std::optional<std::string> of = page.address ? service_(*page.address) : std::nullopt;
        if (!of) everyPage = false;
        if (!service) service = std::move(of);
        shown.page = shown.page.united(page.area);
    }
    if (everyPage) shown.service = std::move(service);
    return shown;
}

std::optional<AccessibleElement> BrowserTab::windowElement() {
    if (element_) {
        // A browser that rebuilt its tree leaves the kept element dead; find the window again.
        const std::optional<WebStates> states = tree_.states(*element_);
        if (states && !states->defunct) return element_;
        element_.reset();
    }
    if (!window_.pid) return std::nullopt;
    ClientWindow now = window_;
    if (now_) {
        std::optional<ClientWindow> current = now_();
        if (!current) return std::nullopt;
        now = std::move(*current);
    }
    const auto windows = tree_.windows(*window_.pid);
    if (!windows) return std::nullopt;
    for (const AccessibleElement& candidate : *windows) {
        if (tree_.role(candidate) != WebRole::frame || tree_.name(candidate) != now.title) continue;
        const std::optional<WindowRect> place = tree_.extents(candidate, false);
        if (place && samePlace(*place, now.frame)) {
            element_ = candidate;
            return element_;
        }
    }
    return std::nullopt;
}

std::vector<BrowserTab::Page> BrowserTab::pages() {
    std::vector<Page> found;
    const std::optional<AccessibleElement> window = windowElement();
    if (!window) return found;
    if (!tree_.children(*window)) {
        // A window that no longer answers is looked up again next time.
        element_.reset();
        return found;
    }
    collectPages(*window, 0, found);
    return found;
}

void BrowserTab::collectPages(const AccessibleElement& element, int depth, std::vector<Page>& into) {
    if (tree_.role(element) == WebRole::documentWeb) {
        // Every tab keeps its document in the tree; only the front tab's is showing. A document's own
        // children are never read.
        const std::optional<WebStates> states = tree_.states(element);
        if (!states || !states->showing) return;
        std::optional<std::string> address = tree_.documentAttribute(element, "DocURL");
        if (!address || address->empty()) address = tree_.documentAttribute(element, "URI");
        if (address && address->empty()) address.reset();
        if (const std::optional<WindowRect> area = tree_.extents(element, true)) {
            into.push_back({std::move(address), *area});
        }
        return;
    }
    if (depth >= kPageDepth) return;
    const auto children = tree_.children(element);
    if (!children) return;
    for (const AccessibleElement& child : *children) collectPages(child, depth + 1, into);
}

}  // namespace kessa
