// Cuts a text into word units, each with a name type or a lexical class, as the screen words need:
// units in text order, punctuation and whitespace left out, a name of several words as one unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

enum class WordTag {
    noun,
    personalName,
    placeName,
    organizationName,
    verb,
    adjective,
    adverb,
    number,
    otherWord
};

struct TaggedWord {
    std::string text;
    std::optional<WordTag> tag;  // none when the tagger cannot tell

    bool operator==(const TaggedWord&) const = default;
};

class Tagger {
  public:
    virtual ~Tagger() = default;
    virtual std::vector<TaggedWord> tag(std::string_view text) const = 0;
};

// A tagger of our own, without a language model: capitalised words that do not start a sentence,
// and runs of capitalised words, are names; function words come from a stop-word list (English and
// French); other words are nouns unless their ending says adverb or adjective. Good enough to pick
// names and nouns from window texts, not a grammar.
class HeuristicTagger final : public Tagger {
  public:
    std::vector<TaggedWord> tag(std::string_view text) const override;
};

}  // namespace kessa
