// Judges whether a rewrite stayed faithful to the cleaned transcript. The strict policy admits
// punctuation, letter case, dropped fillers and repeats, and up to three heard words replaced by a
// close vocabulary or screen word; the transform policy admits free rewording that keeps symbols,
// numbers, addresses and negations. Pure; never fails; every outcome is a verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/TextRules/Substitution.h"

namespace kessa {

struct Validation {
    enum class Verdict { accepted, rejected };

    Verdict verdict = Verdict::accepted;
    std::vector<Substitution> substitutions;  // when accepted, in the order of the replaced spans
    std::string reason;                       // when rejected: a short lower-case phrase

    static Validation accepted(std::vector<Substitution> substitutions = {}) {
        return {Verdict::accepted, std::move(substitutions), {}};
    }
    static Validation rejected(std::string reason) { return {Verdict::rejected, {}, std::move(reason)}; }
    bool isAccepted() const { return verdict == Verdict::accepted; }
    bool operator==(const Validation&) const = default;
};

namespace EditValidator {

Validation validate(std::string_view original, std::string_view candidate, ValidationPolicy policy,
                    const std::vector<std::string>& vocabulary, const std::vector<std::string>& screenWords);

// A letter, a number, the space, prose punctuation, or (when allowed) a line break; every other
// character is a symbol a rewrite may not introduce.
bool isFree(std::string_view character, bool allowLineBreaks);

}  // namespace EditValidator

}  // namespace kessa
