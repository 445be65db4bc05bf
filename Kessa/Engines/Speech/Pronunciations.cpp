#include "Kessa/Engines/Speech/Pronunciations.h"

#include <espeak-ng/speak_lib.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {

Pronunciations Pronunciations::load(const std::filesystem::path& dictionaryFile, PhoneMap extraPhones) {
    std::ifstream in(dictionaryFile);
    if (!in) throw Error("The pronunciation dictionary could not be read.");
    Pronunciations result;
    std::string line;
    while (std::getline(in, line)) {
        const size_t gap = line.find_first_of(" \t");
        if (gap == std::string::npos || gap == 0) continue;
        std::string word = line.substr(0, gap);
        if (word.back() == ')') continue;  // a variant: the first pronunciation is kept
        const size_t phonesStart = line.find_first_not_of(" \t", gap);
        if (phonesStart == std::string::npos) continue;
        result.entries_.emplace(std::move(word), line.substr(phonesStart));
    }
    if (result.entries_.empty()) throw Error("The pronunciation dictionary is empty.");
    result.phoneMap_ = defaultPhoneMap();
    for (auto& [phoneme, phones] : extraPhones) result.phoneMap_[phoneme] = phones;
    return result;
}

std::optional<std::string> Pronunciations::lookup(const std::string& word) const {
    const auto it = entries_.find(word);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::string Pronunciations::phones(const std::string& word) const {
    if (auto known = lookup(word)) return *known;
    return mapPhonemes(espeakPhonemes(word), phoneMap_);
}

std::vector<std::string> Pronunciations::dictionaryWords(const std::string& term) {
    std::vector<std::string> words;
    std::string current;
    const std::string lower = unicode::lowercased(term);
    for (size_t i = 0; i < lower.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lower[i]);
        // Letters beyond ASCII stay in the word: the dictionary lacks them, espeak-ng reads them.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c >= 0x80;
        if (keep) {
            current += static_cast<char>(c);
        } else if (!current.empty()) {
            words.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(current);
    return words;
}

const Pronunciations::PhoneMap& Pronunciations::defaultPhoneMap() {
    static const PhoneMap map = {
        // vowels and diphthongs
        {"ɑː", "AA"},
        {"ɑ", "AA"},
        {"ɒ", "AA"},
        {"a", "AA"},
        {"æ", "AE"},
        {"ʌ", "AH"},
        {"ə", "AH"},
        {"ɐ", "AH"},
        {"ɔː", "AO"},
        {"ɔ", "AO"},
        {"aʊ", "AW"},
        {"aɪ", "AY"},
        {"ɛ", "EH"},
        {"e", "EH"},
        {"ɜː", "ER"},
        {"ɜ", "ER"},
        {"ɚ", "ER"},
        {"eɪ", "EY"},
        {"ɪ", "IH"},
        {"ᵻ", "IH"},
        {"iː", "IY"},
        {"i", "IY"},
        {"oʊ", "OW"},
        {"o", "OW"},
        {"oː", "AO"},
        {"ɔɪ", "OY"},
        {"ʊ", "UH"},
        {"uː", "UW"},
        {"u", "UW"},
        {"aɪə", "AY AH"},
        {"aɪɚ", "AY ER"},
        {"əl", "AH L"},
        // r-coloured vowels
        {"ɑːɹ", "AA R"},
        {"ɔːɹ", "AO R"},
        {"oːɹ", "AO R"},
        {"ɛɹ", "EH R"},
        {"ɪɹ", "IH R"},
        {"ʊɹ", "UH R"},
        {"iːɹ", "IH R"},
        {"aɪɹ", "AY R"},
        {"aʊɹ", "AW R"},
        // consonants
        {"b", "B"},
        {"tʃ", "CH"},
        {"d", "D"},
        {"ð", "DH"},
        {"f", "F"},
        {"ɡ", "G"},
        {"g", "G"},
        {"h", "HH"},
        {"dʒ", "JH"},
        {"k", "K"},
        {"l", "L"},
        {"m", "M"},
        {"n", "N"},
        {"ŋ", "NG"},
        {"p", "P"},
        {"ɹ", "R"},
        {"r", "R"},
        {"s", "S"},
        {"ʃ", "SH"},
        {"t", "T"},
        {"θ", "TH"},
        {"v", "V"},
        {"w", "W"},
        {"j", "Y"},
        {"z", "Z"},
        {"ʒ", "ZH"},
        {"ɾ", "D"},
        {"ʔ", "T"},
        {"x", "K"},
        {"ç", "HH"},
        {"ɬ", "L"},
        {"n̩", "AH N"},
        {"l̩", "AH L"},
    };
    return map;
}

std::vector<std::string> Pronunciations::espeakPhonemes(const std::string& word) {
    // espeak-ng keeps global state: one caller at a time.
    static std::mutex mutex;
    static bool ready = false;
    std::lock_guard lock(mutex);
    if (!ready) {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0)
            return {};
        if (espeak_SetVoiceByName("en-us") != EE_OK) return {};
        ready = true;
    }
    std::vector<std::string> phonemes;
    const void* text = word.c_str();
    constexpr int kIpaWithSeparator = 0x02 | ('|' << 8);
    while (text) {
        const char* out = espeak_TextToPhonemes(&text, espeakCHARS_UTF8, kIpaWithSeparator);
        if (!out) break;
        std::stringstream pieces(out);
        std::string piece;
        while (std::getline(pieces, piece, '|')) {
            std::string cleaned;
            for (size_t i = 0; i < piece.size();) {
                // Primary and secondary stress (ˈ U+02C8, ˌ U+02CC) and spaces carry no phone.
                if (piece.compare(i, 2, "\xCB\x88") == 0 || piece.compare(i, 2, "\xCB\x8C") == 0) {
                    i += 2;
                } else if (piece[i] == ' ' || piece[i] == '_') {
                    ++i;
                } else {
                    cleaned += piece[i++];
                }
            }
            if (!cleaned.empty()) phonemes.push_back(cleaned);
        }
    }
    return phonemes;
}

std::string Pronunciations::mapPhonemes(const std::vector<std::string>& phonemes, const PhoneMap& map) {
    std::string phones;
    const auto append = [&phones](const std::string& more) {
        if (more.empty()) return;
        if (!phones.empty()) phones += ' ';
        phones += more;
    };
    for (const auto& phoneme : phonemes) {
        if (const auto it = map.find(phoneme); it != map.end()) {
            append(it->second);
            continue;
        }
        // Unknown combination: the longest known prefixes, left to right; the length mark alone
        // (ː, two bytes) and anything unknown is dropped.
        size_t i = 0;
        while (i < phoneme.size()) {
            size_t taken = 0;
            for (size_t length = phoneme.size() - i; length > 0; --length)
                if (const auto it = map.find(phoneme.substr(i, length)); it != map.end()) {
                    append(it->second);
                    taken = length;
                    break;
                }
            if (taken == 0) {
                taken = 1;
                while (i + taken < phoneme.size() &&
                       (static_cast<unsigned char>(phoneme[i + taken]) & 0xC0) == 0x80)
                    ++taken;
            }
            i += taken;
        }
    }
    return phones;
}

}  // namespace kessa
