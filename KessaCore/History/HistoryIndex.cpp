#include "KessaCore/History/HistoryIndex.h"

#include <algorithm>
#include <unordered_set>

#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Base/WhitespaceWords.h"

namespace kessa {
namespace {

std::string foldedText(const RecordingMeta& record) {
    return unicode::foldedForSearch(record.rawText + " " + record.finalText);
}

}  // namespace

void HistoryIndex::update(const std::vector<RecordingMeta>& records) {
    std::unordered_set<std::string> listed;
    listed.reserve(records.size());
    for (const RecordingMeta& record : records) {
        listed.insert(record.id);
        if (!folded_.contains(record.id)) folded_.emplace(record.id, foldedText(record));
    }
    std::erase_if(folded_, [&](const auto& entry) { return !listed.contains(entry.first); });
}

std::vector<RecordingMeta> HistoryIndex::search(const std::vector<RecordingMeta>& records,
                                                std::string_view query) const {
    std::vector<std::string> terms = whitespaceSeparated(query);
    if (terms.empty()) return records;
    for (std::string& term : terms) term = unicode::foldedForSearch(term);
    std::vector<RecordingMeta> kept;
    for (const RecordingMeta& record : records) {
        const auto found = folded_.find(record.id);
        std::string unseen;
        if (found == folded_.end()) unseen = foldedText(record);
        const std::string& text = found != folded_.end() ? found->second : unseen;
        if (std::all_of(terms.begin(), terms.end(),
                        [&](const std::string& term) { return text.find(term) != std::string::npos; }))
            kept.push_back(record);
    }
    return kept;
}

}  // namespace kessa
