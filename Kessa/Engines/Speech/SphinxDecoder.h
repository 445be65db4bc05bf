// One PocketSphinx decoder over an acoustic model and a dictionary, with an n-gram search (the
// packaged model, optionally interpolated with a unigram model of extra terms), a keyword search or
// a grammar. Not thread-safe: one call at a time; callers own that rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/SpeechTypes.h"

struct ps_decoder_s;
struct cmd_ln_s;
struct ngram_model_s;

namespace kessa {

class SphinxDecoder {
  public:
    static constexpr double kFrameSeconds = 0.01;
    static constexpr double kScoreScale = 1024.0;
    // Share of the interpolated n-gram set given to the unigram model of the user's terms.
    static constexpr float kTermsModelWeight = 0.05f;

    struct Options {
        std::filesystem::path acousticModel;
        std::filesystem::path dictionary;
        std::optional<std::filesystem::path> languageModel;  // binary or ARPA n-gram model
        std::optional<std::filesystem::path> termsModel;     // ARPA unigram model of extra terms
    };

    // One decoded utterance: words without fillers, times from the start of the decoded samples.
    struct Utterance {
        std::vector<SpeechWord> words;
        bool hasHypothesis = false;
        double score = 0;  // the best path's score, natural log
        int frames = 0;
    };

    // Throws kessa::Error when the model files cannot be loaded.
    explicit SphinxDecoder(const Options& options);
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // Only on a decoder without an n-gram model (keyword spotting and grammars): adding words to
    // the n-gram trie corrupts it.
    bool addWord(const std::string& word, const std::string& phones);
    bool hasWord(const std::string& word) const;
    static constexpr const char* kKeywordSearch = "keywords";
    static constexpr const char* kGrammarSearch = "grammar";

    // A keyword list file ("phrase /threshold/" per line) becomes the active search.
    bool useKeywords(const std::filesystem::path& keywordFile);
    // A JSGF grammar text becomes the active search.
    bool useGrammar(const std::string& jsgf);
    // Makes a search set up earlier the active one again.
    bool useSearch(const char* name);

    Utterance decode(const int16_t* pcm, size_t count);

  private:
    struct ps_decoder_s* decoder_ = nullptr;
    struct cmd_ln_s* config_ = nullptr;
    bool hasLanguageModel_ = false;
};

// The word without its "(2)" variant suffix; empty for fillers and silences.
std::string spokenWord(const std::string& decoderWord);

}  // namespace kessa
