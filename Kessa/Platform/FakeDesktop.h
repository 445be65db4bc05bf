// Fakes of the desktop services for tests of the logic above them: a front window, a clipboard, a
// keystroke sender and an accessibility tree, each set up and inspected by the test.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/Clipboard.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/SyntheticKeys.h"

namespace kessa {

class FakeFrontWindow final : public FrontWindow {
  public:
    std::optional<FrontApplication> app;
    std::optional<FrontApplication> front() override { return app; }
};

class FakeClipboard final : public Clipboard {
    Q_OBJECT

  public:
    using Clipboard::Clipboard;

    Snapshot content;
    bool writesStick = true;  // false: another client keeps the clipboard through our writes

    long changeCount() const override { return count_; }
    Snapshot snapshot() override { return content; }
    void writeText(const QString& text) override;
    bool holdsOfferedText() const override { return offered_; }
    void restore(const Snapshot& snapshot) override;
    void offerSelection(const QString& text) override { selection = text; }
    void withdrawSelection() override { selection = previousSelection; }

    // The primary selection: what another client last selected, and what is offered now.
    QString previousSelection;
    QString selection;

    // Another application copies.
    void copyByOther(Snapshot snapshot);
    // Another application fetches the offered text.
    void fetchOffered() { emit offeredTextFetched(); }

  private:
    void bump();
    long count_ = 0;
    bool offered_ = false;
};

class FakeSyntheticKeys final : public SyntheticKeys {
  public:
    struct Paste {
        int vKeyCode;
        bool terminal;
        bool selection = false;  // Shift+Insert
    };
    bool available = true;
    bool sendSucceeds = true;
    std::vector<Paste> sent;
    std::function<void()> onPaste;  // the target's answer to a sent keystroke

    bool canSend() override { return available; }
    bool sendPaste(int vKeyCode, bool terminal) override;
    bool sendSelectionPaste() override;
};

// A tree of elements with fixed attributes. Elements are numbered in the order they are added.
class FakeAccessibility final : public Accessibility {
  public:
    using Attributes = std::map<AccessibleAttribute, std::string>;

    // Adds an element below `parent` (-1 for a window at the top) and returns its number.
    int add(int parent, Attributes attributes = {});
    AccessibleElement element(int number) const;
    void setFocus(int32_t pid, std::optional<int> element, std::optional<int> window);
    // hasFocus() answers nothing, like an application that does not answer in time.
    std::atomic<bool> focusUnknown{false};
    void setDocumentURL(std::optional<std::string> url);
    // Every call waits this long first, like an application that answers slowly.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay.count(); }
    // Attribute reads so far, by attribute.
    int reads(AccessibleAttribute which) const;
    int totalReads() const;

    bool trusted = true;
    bool isTrusted(bool) override { return trusted; }
    std::optional<AccessibleElement> focusedElement(int32_t pid) override;
    std::optional<AccessibleElement> trackedFocus(int32_t pid) override;
    std::optional<bool> hasFocus(const AccessibleElement& element) override;
    std::optional<AccessibleElement> focusedWindow(int32_t pid) override;
    std::optional<AccessibleElement> windowOf(const AccessibleElement& element) override;
    std::optional<std::string> attribute(const AccessibleElement& element,
                                         AccessibleAttribute which) override;
    std::optional<std::vector<AccessibleElement>> children(
        const AccessibleElement& element, size_t limit,
        std::optional<std::chrono::steady_clock::time_point> deadline) override;
    std::optional<std::string> documentURL(const AccessibleElement& window) override;

  private:
    struct Node {
        int parent;
        Attributes attributes;
        std::vector<int> children;
    };
    std::optional<int> number(const AccessibleElement& element) const;
    std::optional<AccessibleElement> focusOf(int32_t pid, bool window);
    void wait() const;

    mutable std::mutex lock_;
    std::vector<Node> nodes_;
    std::map<int32_t, std::pair<std::optional<int>, std::optional<int>>> focus_;
    std::optional<std::string> url_;
    std::atomic<std::chrono::milliseconds::rep> delay_{0};
    std::map<AccessibleAttribute, int> reads_;
};

}  // namespace kessa
