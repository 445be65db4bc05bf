// Pronunciations in the acoustic model's phone set (CMU ARPAbet): the model's dictionary first,
// else espeak-ng's phonemes for the word mapped onto that phone set. Read-only after loading and
// safe to share between threads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kessa {

class Pronunciations {
  public:
    using PhoneMap = std::map<std::string, std::string>;  // espeak IPA phoneme → CMU phones

    // Reads a dictionary ("word PH PH …" per line, variants as "word(2)"). Throws kessa::Error when
    // the file cannot be read or holds no entries.
    static Pronunciations load(const std::filesystem::path& dictionaryFile, PhoneMap extraPhones = {});

    // The dictionary's first pronunciation of a lower-case word.
    std::optional<std::string> lookup(const std::string& word) const;
    // lookup(), else espeak-ng's pronunciation mapped onto the phone set; empty when neither knows it.
    std::string phones(const std::string& word) const;
    bool contains(const std::string& word) const { return entries_.count(word) > 0; }

    // The words of a term as the dictionary spells them: lower case, cut at every character that is
    // neither a letter, a digit nor an apostrophe.
    static std::vector<std::string> dictionaryWords(const std::string& term);
    // The built-in table from espeak-ng's IPA phonemes to CMU phones.
    static const PhoneMap& defaultPhoneMap();
    // espeak-ng's IPA phonemes of a word, one per element, stress marks removed.
    static std::vector<std::string> espeakPhonemes(const std::string& word);
    // Maps IPA phonemes with the table; phonemes it lacks are mapped letter by letter or dropped.
    static std::string mapPhonemes(const std::vector<std::string>& phonemes, const PhoneMap& map);

  private:
    std::unordered_map<std::string, std::string> entries_;
    PhoneMap phoneMap_;
};

}  // namespace kessa
