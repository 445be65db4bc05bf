// The signed update feed: a JSON list of releases at an https address, with a detached Ed25519
// signature at the same address plus ".sig". Nothing is believed before the signature checks out
// against the build's key, and a package is kept only when its length and SHA-256 match the feed.
// Blocking; run it off the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

struct UpdateItem {
    struct Package {
        std::string url;
        std::int64_t length = 0;
        std::string sha256;  // 64 lower-case hex digits
        bool operator==(const Package&) const = default;
    };
    std::string version;
    std::string published;
    std::string notes;
    Package package;
    bool operator==(const UpdateItem&) const = default;
};

class UpdateFeed {
  public:
    static constexpr std::size_t kMaxFeedBytes = 1 << 20;
    static constexpr std::size_t kMaxSignatureBytes = 4096;
    static constexpr long kFeedTimeoutSeconds = 15;

    struct Configuration {
        std::string feedURL;
        std::string publicKey;            // the raw 32-byte Ed25519 key in base64
        bool allowsLoopbackHTTP = false;  // the development identity's local test servers
    };

    // `cancelled`, when given, stops a transfer under way (the owner is going away).
    explicit UpdateFeed(Configuration configuration, const std::atomic<bool>* cancelled = nullptr);

    // The feed's items once its signature matches. Throws Error with one line saying why not.
    std::vector<UpdateItem> fetch() const;

    // Fetches the item's package into `folder` (made 0700) as a ".partial" file and keeps it under its
    // own name only when length and hash match. Returns the kept file. Throws Error; nothing is left then.
    std::filesystem::path download(const UpdateItem& item, const std::filesystem::path& folder) const;

    // The newest item whose version is above `current`, or nothing.
    static std::optional<UpdateItem> newest(const std::vector<UpdateItem>& items, std::string_view current);
    // Dotted versions, numerically by component: negative, zero or positive.
    static int compareVersions(std::string_view a, std::string_view b);
    // https, or http to a loopback host when allowed.
    static bool isAllowedAddress(std::string_view address, bool allowsLoopbackHTTP);
    // The signed feed's items; throws Error when the bytes are not a feed.
    static std::vector<UpdateItem> parse(std::string_view bytes);

  private:
    Configuration configuration_;
    const std::atomic<bool>* cancelled_;
};

}  // namespace kessa
