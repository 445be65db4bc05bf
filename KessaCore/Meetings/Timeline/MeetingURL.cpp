#include "KessaCore/Meetings/Timeline/MeetingURL.h"

#include <unicode/regex.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

#include "KessaCore/Base/Unicode.h"

namespace kessa::MeetingURLs {

namespace {

struct Rule {
    std::string service;
    std::string domain;
    std::shared_ptr<icu::RegexPattern> path;  // none: every path on the host
};

std::shared_ptr<icu::RegexPattern> pattern(const char* text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), 0, parseError, status));
    if (U_FAILURE(status)) throw std::logic_error(std::string("bad meeting path pattern: ") + text);
    return compiled;
}

const std::vector<Rule>& rules() {
    static const std::vector<Rule> table{
        {"Google Meet", "meet.google.com", pattern("^/[a-z]{3}-[a-z]{4}-[a-z]{3}(/|$)")},
        {"Microsoft Teams", "teams.microsoft.com", nullptr},
        {"Microsoft Teams", "teams.live.com", nullptr},
        {"Microsoft Teams", "teams.cloud.microsoft", nullptr},
        {"Zoom", "zoom.us", pattern("^/wc/")},
        {"Webex", "webex.com", pattern("^/(meet|wbxmjs|webappng)/")},
    };
    return table;
}

std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct Address {
    std::string scheme;
    std::string host;
    std::string path;
};

// The parts of an absolute address "scheme://[user@]host[:port][/path][?query][#fragment]".
std::optional<Address> parse(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Address address;
    address.scheme = lowercasedASCII(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    rest = rest.substr(0, std::min(rest.find('?'), rest.size()));
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    address.path = percentDecoded(rest.substr(slash));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        authority = authority.substr(0, std::min(authority.find(']') + 1, authority.size()));
    } else if (size_t port = authority.find(':'); port != std::string_view::npos) {
        authority = authority.substr(0, port);
    }
    address.host = lowercasedASCII(percentDecoded(authority));
    if (address.host.empty()) return std::nullopt;
    if (address.path.empty()) address.path.push_back('/');
    return address;
}

bool onDomain(const std::string& host, const std::string& domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

bool pathMatches(const icu::RegexPattern& pattern, const std::string& path) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = unicode::toUnicode(path);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    return U_SUCCESS(status) && matcher->find(0, status) && U_SUCCESS(status);
}

}  // namespace

std::optional<std::string> service(std::string_view text) {
    std::optional<Address> address = parse(text);
    if (!address || address->scheme != "https") return std::nullopt;
    for (const Rule& rule : rules()) {
        if (!onDomain(address->host, rule.domain)) continue;
        if (rule.path && !pathMatches(*rule.path, address->path)) continue;
        return rule.service;
    }
    return std::nullopt;
}

}  // namespace kessa::MeetingURLs
