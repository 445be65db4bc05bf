#include "Kessa/Platform/UpdateFeed.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kStalledPackageSeconds = 30;
constexpr std::size_t kEd25519KeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

using Sink = std::function<bool(const char* data, std::size_t size)>;

struct Transfer {
    Sink sink;
    const std::atomic<bool>* cancelled = nullptr;
};

std::size_t writeToSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    return transfer->sink(data, size * count) ? size * count : 0;
}

int stopWhenCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

std::string hostOf(std::string_view address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return {};
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
    std::string result(host);
    curl_free(host);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return result;
}

// One GET. Only the allowed schemes are spoken, a redirect may only lead to https, and the sink may
// refuse more bytes. Throws Error with the reason.
void get(const std::string& address, bool allowsLoopbackHTTP, std::size_t maxBytes, bool wholeTimeout,
         const Sink& sink, const std::atomic<bool>* cancelled, const std::string& what) {
    if (!UpdateFeed::isAllowedAddress(address, allowsLoopbackHTTP)) {
        throw Error("Kessa does not fetch " + what + " from an address that is not https.");
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw Error("Kessa could not start a transfer for " + what + ".");
    Transfer transfer{sink, cancelled};
    bool oversized = false;
    transfer.sink = [&, total = std::size_t{0}](const char* data, std::size_t size) mutable {
        total += size;
        if (total > maxBytes) {
            oversized = true;
            return false;
        }
        return sink(data, size);
    };
    char message[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowsLoopbackHTTP ? "http,https" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (wholeTimeout) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, UpdateFeed::kFeedTimeoutSeconds);
    } else {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStalledPackageSeconds);
    }
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (oversized || result == CURLE_FILESIZE_EXCEEDED) {
        throw Error("The update server sent more than expected for " + what + ".");
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
        throw Error("The update server redirected " + what + " to an address that is not https.");
    }
    if (result != CURLE_OK) {
        const std::string reason = message[0] ? message : curl_easy_strerror(result);
        throw Error("Kessa could not fetch " + what + ": " + reason + ".");
    }
    if (status != 200)
        throw Error("The update server answered " + std::to_string(status) + " for " + what + ".");
}

std::optional<std::string> base64Decode(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

void verifySignature(const std::string& feed, const std::string& signatureText,
                     const std::string& publicKey) {
    const auto key = base64Decode(publicKey);
    if (!key || key->size() != kEd25519KeyBytes)
        throw Error("This build's update key is not an Ed25519 key.");
    const auto signature = base64Decode(signatureText);
    if (!signature || signature->size() != kEd25519SignatureBytes) {
        throw Error("The update feed's signature is not an Ed25519 signature.");
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()), key->size()),
        &EVP_PKEY_free);
    if (!pkey) throw Error("This build's update key is not an Ed25519 key.");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                         signature->size(), reinterpret_cast<const unsigned char*>(feed.data()),
                         feed.size()) == 1;
    if (!valid) throw Error("The update feed's signature does not match this build's key.");
}

bool isSHA256(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// The package's file name: the address's last path part, reduced to plain characters.
std::string packageName(const UpdateItem& item) {
    std::string path = item.package.url.substr(0, item.package.url.find_first_of("?#"));
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string plain;
    for (char c : name) {
        plain += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+'
                     ? c
                     : '_';
    }
    while (!plain.empty() && plain.front() == '.') plain.erase(plain.begin());
    if (plain.empty()) plain = "kessa-update";
    return plain;
}

// One version component: its number and whatever follows the digits ("1", "rc1").
std::pair<std::uint64_t, std::string_view> component(std::string_view part) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits])) && digits < 18) {
        number = number * 10 + static_cast<std::uint64_t>(part[digits] - '0');
        ++digits;
    }
    return {number, part.substr(digits)};
}

}  // namespace

UpdateFeed::UpdateFeed(Configuration configuration, const std::atomic<bool>* cancelled)
    : configuration_(std::move(configuration)), cancelled_(cancelled) {}

bool UpdateFeed::isAllowedAddress(std::string_view address, bool allowsLoopbackHTTP) {
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return false;
    }
    const std::string host = hostOf(address);
    if (host.empty()) return false;
    std::string scheme(address.substr(0, address.find(':')));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https" && address.substr(0, 8).find("://") == 5) return true;
    const bool loopback = host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
    return allowsLoopbackHTTP && loopback && scheme == "http" && address.substr(0, 7).find("://") == 4;
}

int UpdateFeed::compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        const std::string_view partA = a.substr(0, a.find('.'));
        const std::string_view partB = b.substr(0, b.find('.'));
        a.remove_prefix(std::min(a.size(), partA.size() + 1));
        b.remove_prefix(std::min(b.size(), partB.size() + 1));
        const auto [numberA, restA] = component(partA);
        const auto [numberB, restB] = component(partB);
        if (numberA != numberB) return numberA < numberB ? -1 : 1;
        if (restA == restB) continue;
        // A release ("1") comes after its pre-releases ("1-rc1").
        if (restA.empty()) return 1;
        if (restB.empty()) return -1;
        return restA < restB ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> UpdateFeed::newest(const std::vector<UpdateItem>& items, std::string_view current) {
    std::optional<UpdateItem> best;
    for (const UpdateItem& item : items) {
        if (compareVersions(item.version, current) <= 0) continue;
        if (!best || compareVersions(item.version, best->version) > 0) best = item;
    }
    return best;
}

std::vector<UpdateItem> UpdateFeed::parse(std::string_view bytes) {
    const nlohmann::json feed = nlohmann::json::parse(bytes, nullptr, false);
    if (!feed.is_object() || !feed.contains("items") || !feed["items"].is_array()) {
        throw Error("The update feed is not a list of releases.");
    }
    std::vector<UpdateItem> items;
    for (const nlohmann::json& entry : feed["items"]) {
        const auto text = [&](const nlohmann::json& object, const char* key) {
            return object.is_object() && object.contains(key) && object[key].is_string()
                       ? object[key].get<std::string>()
                       : std::string();
        };
        UpdateItem item;
        item.version = text(entry, "version");
        item.published = text(entry, "published");
        item.notes = text(entry, "notes");
        const nlohmann::json package =
            entry.is_object() ? entry.value("package", nlohmann::json()) : nlohmann::json();
        item.package.url = text(package, "url");
        item.package.sha256 = text(package, "sha256");
        std::transform(item.package.sha256.begin(), item.package.sha256.end(), item.package.sha256.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const bool hasLength = package.is_object() && package.contains("length") &&
                               package["length"].is_number_integer() &&
                               package["length"].get<std::int64_t>() > 0;
        if (item.version.empty() || item.package.url.empty() || !hasLength ||
            !isSHA256(item.package.sha256)) {
            log("Kessa skipped an update feed entry that lacks its version or package.");
            continue;
        }
        item.package.length = package["length"].get<std::int64_t>();
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<UpdateItem> UpdateFeed::fetch() const {
    const bool loopback = configuration_.allowsLoopbackHTTP;
    std::string feed;
    get(
        configuration_.feedURL, loopback, kMaxFeedBytes, true,
        [&](const char* data, std::size_t size) {
            feed.append(data, size);
            return true;
        },
        cancelled_, "the update feed");
    std::string signature;
    get(
        configuration_.feedURL + ".sig", loopback, kMaxSignatureBytes, true,
        [&](const char* data, std::size_t size) {
            signature.append(data, size);
            return true;
        },
        cancelled_, "the update feed's signature");
    verifySignature(feed, signature, configuration_.publicKey);
    return parse(feed);
}

fs::path UpdateFeed::download(const UpdateItem& item, const fs::path& folder) const {
    PrivateFiles::makeDirectory(folder);
    const fs::path target = folder / packageName(item);
    const fs::path partial = target.string() + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error("Kessa could not write the update: " + std::string(std::strerror(errno)) + ".");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    std::int64_t received = 0;
    bool writeFailed = false;
    auto discard = [&] {
        ::close(fd);
        ::unlink(partial.c_str());
    };
    try {
        get(
            item.package.url, configuration_.allowsLoopbackHTTP,
            static_cast<std::size_t>(item.package.length), false,
            [&](const char* data, std::size_t size) {
                for (std::size_t done = 0; done < size;) {
                    const ssize_t n = ::write(fd, data + done, size - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return !(writeFailed = true);
                    done += static_cast<std::size_t>(n);
                }
                EVP_DigestUpdate(digest.get(), data, size);
                received += static_cast<std::int64_t>(size);
                return true;
            },
            cancelled_, "the update");
    } catch (...) {
        discard();
        if (writeFailed) throw Error("Kessa could not write the update to " + folder.string() + ".");
        throw;
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned hashLength = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &hashLength);
    std::string hex;
    for (unsigned i = 0; i < hashLength; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[hash[i] >> 4];
        hex += kDigits[hash[i] & 15];
    }
    if (received != item.package.length || hex != item.package.sha256) {
        discard();
        throw Error("The downloaded update does not match the signed feed, so it was deleted.");
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(partial.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(partial.c_str());
        throw Error("Kessa could not keep the update: " + std::string(std::strerror(error)) + ".");
    }
    return target;
}

}  // namespace kessa
