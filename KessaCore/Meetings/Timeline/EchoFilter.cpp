#include "KessaCore/Meetings/Timeline/EchoFilter.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

std::set<std::string> wordsOf(std::string_view text) {
    icu::UnicodeString lower = unicode::toUnicode(unicode::lowercased(text));
    std::set<std::string> words;
    icu::UnicodeString word;
    auto finish = [&] {
        if (!word.isEmpty()) words.insert(unicode::toUtf8(word));
        word.remove();
    };
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        UChar32 c = lower.char32At(i);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
            word.append(c);
        } else {
            finish();
        }
    }
    finish();
    return words;
}

}  // namespace

EchoFilter::Line::Line(std::int64_t id, MeetingChannel channel, std::int64_t startMs, std::int64_t endMs,
                       std::string_view text)
    : id(id), channel(channel), startMs(startMs), endMs(endMs), words(wordsOf(text)) {}

bool EchoFilter::twins(const Line& a, const Line& b) {
    if (!(a.startMs < b.endMs + kSlackMs && b.startMs < a.endMs + kSlackMs)) return false;
    if (a.words.empty() || b.words.empty()) return false;
    const bool aIsSmaller = a.words.size() <= b.words.size();
    const auto& smaller = aIsSmaller ? a.words : b.words;
    const auto& larger = aIsSmaller ? b.words : a.words;
    size_t common = std::count_if(smaller.begin(), smaller.end(),
                                  [&](const std::string& word) { return larger.contains(word); });
    return static_cast<double>(common) / static_cast<double>(smaller.size()) >= kTwinShare;
}

EchoFilter::Result EchoFilter::add(Line line) {
    std::erase_if(recent_, [&](const Line& old) { return old.endMs < line.startMs - memory_; });

    std::vector<const Line*> found;
    for (const Line& old : recent_)
        if (old.channel != line.channel && twins(old, line)) found.push_back(&old);

    Result result;
    if (line.channel == MeetingChannel::you) {
        if (!found.empty()) return {false, {}};
    } else {
        for (const Line* twin : found)
            if (twin->channel == MeetingChannel::you) result.echoes.push_back(twin->id);
        std::erase_if(recent_, [&](const Line& old) {
            return old.channel == MeetingChannel::you &&
                   std::find(result.echoes.begin(), result.echoes.end(), old.id) != result.echoes.end();
        });
    }
    recent_.push_back(std::move(line));
    return result;
}

}  // namespace kessa
