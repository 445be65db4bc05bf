// One replaced word or phrase of a dictation, and the two validation policies of a rewrite.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "KessaCore/Base/StoredEnum.h"

namespace kessa {

enum class ValidationPolicy { strict, transform };

inline constexpr EnumTexts<ValidationPolicy, 2> kValidationPolicyTexts({{
    {ValidationPolicy::strict, "strict"},
    {ValidationPolicy::transform, "transform"},
}});

struct Substitution {
    enum class Source { vocabulary, screen };

    std::string original;     // the words as heard
    std::string replacement;  // the words that took their place
    Source source = Source::vocabulary;

    bool operator==(const Substitution&) const = default;
};

inline constexpr EnumTexts<Substitution::Source, 2> kSubstitutionSourceTexts({{
    {Substitution::Source::vocabulary, "vocabulary"},
    {Substitution::Source::screen, "screen"},
}});

// JSON: exactly "original", "replacement" and "source"; reading needs all three and a known source,
// else it throws nlohmann::json::exception for the reader of the enclosing record.
void to_json(nlohmann::json& json, const Substitution& substitution);
void from_json(const nlohmann::json& json, Substitution& substitution);

}  // namespace kessa
