#include "KessaCore/TextRules/Tagger.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <unordered_set>

#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace {

const std::unordered_set<std::string_view>& stopWords() {
    static const std::unordered_set<std::string_view> kStopWords = {
        // English function words and the commonest verbs.
        "a", "an", "the", "this", "that", "these", "those", "my", "your", "his", "her", "its", "our", "their",
        "i", "me", "you", "he", "him", "she", "it", "we", "us", "they", "them", "who", "whom", "whose",
        "which", "what", "where", "when", "why", "how", "all", "any", "some", "each", "every", "both", "few",
        "many", "much", "most", "other", "such", "only", "own", "same", "so", "than", "too", "very", "and",
        "or", "but", "nor", "if", "then", "else", "because", "as", "until", "while", "of", "at", "by", "for",
        "with", "about", "against", "between", "into", "through", "during", "before", "after", "above",
        "below", "to", "from", "up", "down", "in", "out", "on", "off", "over", "under", "again", "further",
        "once", "here", "there", "not", "no", "yes", "is", "am", "are", "was", "were", "be", "been", "being",
        "have", "has", "had", "having", "do", "does", "did", "doing", "will", "would", "shall", "should",
        "can", "could", "may", "might", "must", "just", "also", "now", "get", "got", "go", "goes", "went",
        "make", "made", "see", "let", "say", "said", "please", "hi", "hello", "thanks", "ok", "okay", "via",
        "per", "re", "fwd",
        // French.
        "le", "la", "les", "l'", "un", "une", "des", "du", "de", "d'", "ce", "cet", "cette", "ces", "mon",
        "ma", "mes", "ton", "ta", "tes", "son", "sa", "ses", "notre", "nos", "votre", "vos", "leur", "leurs",
        "je", "tu", "il", "elle", "on", "nous", "vous", "ils", "elles", "moi", "toi", "lui", "eux", "qui",
        "que", "quoi", "dont", "où", "et", "ou", "mais", "donc", "or", "ni", "car", "si", "à", "au", "aux",
        "en", "dans", "par", "pour", "avec", "sans", "sur", "sous", "chez", "entre", "vers", "est", "sont",
        "être", "été", "avoir", "ai", "as", "avons", "avez", "ont", "fait", "faire", "pas", "ne", "plus",
        "très", "bien", "aussi", "tout", "tous", "toute", "toutes", "bonjour", "merci", "oui", "non"};
    return kStopWords;
}

bool hasSuffix(std::string_view word, std::string_view suffix, size_t shortest) {
    return word.size() >= shortest && word.ends_with(suffix);
}

WordTag classOfLowerCaseWord(std::string_view lower) {
    if (stopWords().contains(lower)) return WordTag::otherWord;
    if (hasSuffix(lower, "ly", 5)) return WordTag::adverb;
    for (std::string_view suffix : {"ous", "ful", "ive", "able", "ible", "less", "ical"})
        if (hasSuffix(lower, suffix, suffix.size() + 3)) return WordTag::adjective;
    return WordTag::noun;
}

WordTag nameType(const std::vector<std::string_view>& words) {
    static const std::unordered_set<std::string_view> kOrganisationWords = {
        "inc",   "ltd",        "llc",       "gmbh", "corp", "corporation", "company", "university", "bank",
        "group", "foundation", "institute", "ag",   "sa",   "sarl",        "labs",    "team"};
    static const std::unordered_set<std::string_view> kPlaceWords = {
        "street", "avenue", "road", "city", "river", "lake", "mount", "island", "county", "rue", "ville"};
    for (std::string_view word : words) {
        std::string lower = unicode::lowercasedNfc(word);
        if (kOrganisationWords.contains(lower)) return WordTag::organizationName;
        if (kPlaceWords.contains(lower)) return WordTag::placeName;
    }
    if (words.size() == 1 && words.front().size() >= 2 && unicode::uppercased(words.front()) == words.front())
        return WordTag::organizationName;  // an acronym such as "NASA"
    return WordTag::personalName;
}

icu::BreakIterator* wordBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

struct Unit {
    size_t begin, end;
    bool isNumber;
};

std::vector<Unit> wordUnits(std::string_view text) {
    std::vector<Unit> units;
    icu::BreakIterator* breaks = wordBreaks();
    if (!breaks) return units;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) breaks->setText(utext, status);
    if (U_SUCCESS(status)) {
        int32_t start = breaks->first();
        for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
             start = end, end = breaks->next()) {
            int32_t status = breaks->getRuleStatus();
            if (status >= UBRK_WORD_NONE && status < UBRK_WORD_NONE_LIMIT) continue;
            units.push_back({static_cast<size_t>(start), static_cast<size_t>(end),
                             status >= UBRK_WORD_NUMBER && status < UBRK_WORD_NUMBER_LIMIT});
        }
        breaks->setText(icu::UnicodeString());
    }
    utext_close(utext);
    return units;
}

bool isCapitalised(std::string_view word) {
    UChar32 first = unicode::firstScalar(word);
    return unicode::isLetter(first) && (u_isUUppercase(first) || u_istitle(first));
}

bool endsSentenceOrLine(std::string_view gap) {
    return gap.find_first_of(".!?:\n\r") != std::string_view::npos;
}

}  // namespace

std::vector<TaggedWord> HeuristicTagger::tag(std::string_view text) const {
    std::vector<Unit> units = wordUnits(text);
    std::vector<TaggedWord> tagged;
    size_t previousEnd = 0;
    for (size_t i = 0; i < units.size();) {
        std::string_view word = text.substr(units[i].begin, units[i].end - units[i].begin);
        bool startsSentence =
            i == 0 || endsSentenceOrLine(text.substr(previousEnd, units[i].begin - previousEnd));
        std::string lower = unicode::lowercasedNfc(word);
        if (units[i].isNumber || !isCapitalised(word) || stopWords().contains(lower)) {
            tagged.push_back(
                {std::string(word), units[i].isNumber ? WordTag::number : classOfLowerCaseWord(lower)});
            previousEnd = units[i].end;
            ++i;
            continue;
        }
        // A run of capitalised words joined by single spaces is one name.
        std::vector<std::string_view> run = {word};
        size_t last = i;
        while (last + 1 < units.size() &&
               text.substr(units[last].end, units[last + 1].begin - units[last].end) == " ") {
            const Unit& next = units[last + 1];
            std::string_view nextWord = text.substr(next.begin, next.end - next.begin);
            if (next.isNumber || !isCapitalised(nextWord) ||
                stopWords().contains(unicode::lowercasedNfc(nextWord)))
                break;
            run.push_back(nextWord);
            ++last;
        }
        std::string unitText(text.substr(units[i].begin, units[last].end - units[i].begin));
        if (run.size() == 1 && startsSentence)
            tagged.push_back({std::move(unitText), classOfLowerCaseWord(lower)});
        else
            tagged.push_back({std::move(unitText), nameType(run)});
        previousEnd = units[last].end;
        i = last + 1;
    }
    return tagged;
}

}  // namespace kessa
