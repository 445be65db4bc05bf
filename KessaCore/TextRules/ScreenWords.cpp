#include "KessaCore/TextRules/ScreenWords.h"

#include <unordered_set>

#include "KessaCore/Base/Unicode.h"

namespace kessa::ScreenWords {
namespace {

const std::unordered_set<std::string_view>& commonWords() {
    static const std::unordered_set<std::string_view> kCommonWords = {
        "time",      "times",    "thing",   "things", "way",     "ways",     "day",    "days",   "people",
        "person",    "year",     "years",   "week",   "weeks",   "month",    "months", "today",  "tomorrow",
        "yesterday", "man",      "woman",   "world",  "life",    "hand",     "part",   "place",  "case",
        "point",     "fact",     "number",  "group",  "problem", "question", "work",   "lot",    "bit",
        "kind",      "sort",     "end",     "side",   "home",    "back",     "front",  "top",    "bottom",
        "left",      "right",    "line",    "lines",  "word",    "words",    "name",   "names",  "example",
        "examples",  "help",     "file",    "files",  "edit",    "view",     "window", "menu",   "button",
        "search",    "settings", "setting", "page",   "pages",   "tab",      "tabs",   "link",   "links",
        "message",   "messages", "reply",   "share",  "copy",    "paste",    "new",    "open",   "close",
        "save",      "delete",   "more",    "less",   "chose",   "choses",   "fois",   "jour",   "jours",
        "an",        "ans",      "année",   "gens",   "monde",   "vie",      "main",   "partie", "exemple",
        "nom",       "fichier",  "fenêtre", "lien",   "réponse"};
    return kCommonWords;
}

bool isName(WordTag tag) {
    return tag == WordTag::personalName || tag == WordTag::placeName || tag == WordTag::organizationName;
}

}  // namespace

Found find(const std::vector<std::string>& texts) {
    static const HeuristicTagger tagger;
    return find(texts, tagger);
}

Found find(const std::vector<std::string>& texts, const Tagger& tagger) {
    std::unordered_set<std::string_view> seenTexts;
    std::string joined;
    for (const std::string& text : texts) {
        std::string_view kept = unicode::trimmed(text, unicode::isWhiteSpace);
        if (kept.empty() || !seenTexts.insert(kept).second) continue;
        if (!joined.empty()) joined += '\n';
        joined += kept;
    }

    Found found;
    std::unordered_set<std::string> seenWords;
    for (const TaggedWord& unit : tagger.tag(joined)) {
        if (!unit.tag || !(isName(*unit.tag) || *unit.tag == WordTag::noun)) continue;
        std::string lower = unicode::lowercasedNfc(unit.text);
        if (unicode::characterCount(unit.text) < 2 ||
            !unicode::containsScalar(unit.text, unicode::isLetter) || commonWords().contains(lower))
            continue;
        if (!seenWords.insert(lower).second) continue;
        found.words.push_back(unit.text);
        if (isName(*unit.tag)) found.names.push_back(unit.text);
    }
    return found;
}

}  // namespace kessa::ScreenWords
