// Dictated text as whitespace-separated chunks, each cut into edge punctuation and a core word,
// with the comparison forms that the clean-up, the edit validator and the word error rate share,
// and the protected words a rewrite must never lose. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kessa {

struct Chunk {
    std::string leading;   // punctuation and symbols before the word
    std::string core;      // the word; empty when the piece is only punctuation and symbols
    std::string trailing;  // punctuation and symbols after the word

    bool operator==(const Chunk&) const = default;

    std::string text() const { return leading + core + trailing; }
    // The core lower-cased, with U+2019 folded into an apostrophe.
    std::string key() const;
    // The text stripped of opening and closing marks, lower-cased; keeps "$" or "%" on a number.
    std::string literal() const;
    // The literal of a protected word, else the key.
    std::string compareKey() const;
    // The core holds a letter or a number.
    bool isWord() const;
    // The trailing part holds ".", "!" or "?".
    bool endsSentence() const;
};

namespace Chunks {

// Punctuation (Pc Pd Ps Pe Pi Pf Po) and symbols (Sm Sc Sk So): what a chunk's edges are made of.
bool isEdge(char32_t scalar);
std::vector<Chunk> split(std::string_view text);
// The texts of the chunks joined with single spaces.
std::string join(const std::vector<Chunk>& chunks);

}  // namespace Chunks

namespace ProtectedWords {

// Compared against a chunk's key.
bool isNegationKey(std::string_view key);
bool isNegation(const Chunk& chunk);
// Negations, words holding a number, web addresses and e-mail-like words.
bool isProtected(const Chunk& chunk);
bool isProtectedKey(std::string_view key);

}  // namespace ProtectedWords

}  // namespace kessa
