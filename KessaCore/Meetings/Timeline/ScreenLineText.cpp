#include "KessaCore/Meetings/Timeline/ScreenLineText.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>
#include <stdexcept>

#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

using unicode::toUnicode;
using unicode::toUtf8;

// A compiled pattern is shared; each use makes its own matcher, so this is thread-safe.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
    if (U_FAILURE(status)) throw std::logic_error(std::string("bad screen-line pattern: ") + pattern);
    return compiled;
}

const icu::RegexPattern& glyphs() {
    static const auto pattern = compile(R"(^([\p{So}\p{No}\p{Co}•·¿|\s]+|\p{L}{1,2}\[(?=\p{Lu}))\s*)", 0);
    return *pattern;
}

const icu::RegexPattern& volatileText() {
    static const auto pattern = compile(
        R"(^(\d{1,2}:\d{2}(:\d{2})?( ?[AaPp]\.?[Mm]\.?)?|\d+ ?(s|sec|min|mins|h|hr|hrs)|\d+h ?\d+m|rec|recording)$)",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

bool isSpaceOrTab(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isPunctuation(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

template <typename Drop>
icu::UnicodeString trimmed(const icu::UnicodeString& text, Drop drop) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && drop(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = text.moveIndex32(end, -1);
        if (!drop(text.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);
}

icu::UnicodeString collapsedWhiteSpace(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        UChar32 c = text.char32At(i);
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

bool hasLetterOrNumber(const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if ((U_GET_GC_MASK(text.char32At(i)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) return true;
    return false;
}

icu::BreakIterator& characters() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::logic_error("no character break iterator");
        return made;
    }();
    return *iterator;
}

size_t graphemeCount(const icu::UnicodeString& text) {
    icu::BreakIterator& iterator = characters();
    iterator.setText(text);
    size_t count = 0;
    for (int32_t at = iterator.next(); at != icu::BreakIterator::DONE; at = iterator.next()) ++count;
    return count;
}

}  // namespace

namespace ScreenLines {

std::optional<std::string> normalize(std::string_view raw) {
    icu::UnicodeString text = collapsedWhiteSpace(toUnicode(unicode::nfc(raw)));

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> leading(glyphs().matcher(text, status));
    if (U_SUCCESS(status) && leading->lookingAt(status) && U_SUCCESS(status))
        text.remove(0, leading->end(status));

    while (text.endsWith(u"|")) {
        text.truncate(text.length() - 1);
        text = trimmed(text, isSpaceOrTab);
    }

    if (graphemeCount(text) < 2) return std::nullopt;
    if (!hasLetterOrNumber(text)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> clock(volatileText().matcher(text, status));
    if (U_SUCCESS(status) && clock->matches(status) && U_SUCCESS(status)) return std::nullopt;
    return toUtf8(text);
}

std::string key(std::string_view text) {
    auto drop = [](UChar32 c) { return isPunctuation(c) || isSpaceOrTab(c); };
    return toUtf8(trimmed(toUnicode(unicode::foldedForSearch(text)), drop));
}

size_t characterCount(std::string_view text) {
    return graphemeCount(toUnicode(text));
}

bool extends(std::string_view longer, std::string_view shorter) {
    if (shorter.size() >= longer.size() || longer.substr(0, shorter.size()) != shorter) return false;
    icu::UnicodeString whole = toUnicode(longer);
    icu::BreakIterator& iterator = characters();
    iterator.setText(whole);
    return iterator.isBoundary(toUnicode(shorter).length());
}

}  // namespace ScreenLines

namespace AppChrome {

const std::vector<std::pair<std::string, std::vector<std::string>>>& labels() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
        // Zoom's window class, lower-cased as the recorder keeps it.
        {"zoom",
         {"participants",
          "chat",
          "react",
          "share",
          "host tools",
          "more",
          "end",
          "audio",
          "video",
          "upgrade to zoom pro",
          "apps",
          "whiteboards",
          "notes",
          "record",
          "summary",
          "ai companion",
          "reactions",
          "view",
          "security",
          "leave",
          "mute",
          "unmute",
          "start video",
          "stop video",
          "share screen",
          "meeting 40-minutes",
          "new chat",
          "today",
          "you",
          "gif",
          "who can see your messages?",
          "message everyone",
          "everyone",
          "to:",
          "emoji",
          "file",
          "files",
          "screenshot",
          "type message here...",
          "in meeting",
          "waiting room",
          "continue"}},
    };
    return table;
}

Labels labels(std::string_view bundleID) {
    // A window class may come as given ("Zoom") rather than lower-cased.
    // A Flatpak's id names the app as one of its dotted parts ("us.zoom.Zoom").
    const std::string id = unicode::lowercased(bundleID);
    for (const auto& [prefix, texts] : labels()) {
        if (!id.starts_with(prefix) && ("." + id + ".").find("." + prefix + ".") == std::string::npos) continue;
        Labels keys;
        for (const std::string& label : texts) keys.insert(ScreenLines::key(label));
        return keys;
    }
    return {};
}

}  // namespace AppChrome

}  // namespace kessa
