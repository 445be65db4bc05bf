// Byte-level BPE tokenizer read from a model folder's "tokenizer.json" (the format of Qwen's
// tokenizers): NFC normalisation, the pre-tokeniser's split pattern, the GPT-2 byte alphabet, ranked
// merges, and added tokens matched before any of that. Immutable once loaded, so safe to share.
#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kessa {

class BpeTokenizer {
  public:
    // Throws "The language model could not be loaded: …" for a missing or malformed file.
    static std::unique_ptr<BpeTokenizer> load(const std::filesystem::path& tokenizerJson);
    static std::unique_ptr<BpeTokenizer> parse(const std::string& json);
    ~BpeTokenizer();

    // Text to identifiers. Added tokens written in the text (such as "<|im_start|>") become their own
    // identifiers; nothing is added around the text.
    std::vector<int32_t> encode(const std::string& text) const;
    // Identifiers back to text; special tokens left out when asked.
    std::string decode(const std::vector<int32_t>& ids, bool skipSpecialTokens = false) const;
    // The bytes one identifier stands for (may be part of a character).
    std::string tokenBytes(int32_t id) const;
    std::optional<int32_t> tokenId(const std::string& token) const;
    bool isSpecial(int32_t id) const;
    int32_t size() const { return maxId_ + 1; }

  private:
    BpeTokenizer() = default;
    void encodePiece(const std::string& piece, std::vector<int32_t>& out) const;
    void encodeOrdinary(const std::string& text, std::vector<int32_t>& out) const;

    struct Added {
        std::string content;
        int32_t id;
        bool special;
    };
    std::unordered_map<std::string, int32_t> vocabulary_;
    std::vector<std::string> tokens_;  // identifier → its text (byte alphabet, or an added token's own text)
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> merges_;  // pair → (rank, merged identifier)
    std::vector<Added> added_;                                          // longest first
    std::vector<bool> special_;
    std::vector<bool> addedIds_;
    bool normalizeNfc_ = false;
    std::unique_ptr<icu::RegexPattern> pattern_;
    int32_t maxId_ = -1;
};

}  // namespace kessa
