// Fits a dictation's text to what the field already holds before the insertion point: one space after
// a word or a sentence's punctuation, none after a space, a line break or an opening bracket; a capital
// when the text starts a sentence and none in the middle of one. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace kessa::InsertionFit {

// `before` is the field's text up to the insertion point (only its end matters). "I" and its
// contractions are never lowered, and a word with a capital past its first letter ("NASA", "iPhone")
// is left as it is. Spaces that open the text give way to the one the field needs.
std::string fitted(std::string_view text, std::string_view before);

}  // namespace kessa::InsertionFit
