#include "KessaCore/TextRules/Substitution.h"

namespace kessa {

void to_json(nlohmann::json& json, const Substitution& substitution) {
    json = nlohmann::json{{"original", substitution.original},
                          {"replacement", substitution.replacement},
                          {"source", std::string(kSubstitutionSourceTexts.text(substitution.source))}};
}

void from_json(const nlohmann::json& json, Substitution& substitution) {
    substitution.original = json.at("original").get<std::string>();
    substitution.replacement = json.at("replacement").get<std::string>();
    auto source = kSubstitutionSourceTexts.parse(json.at("source").get<std::string>());
    if (!source) throw nlohmann::json::type_error::create(302, "unknown substitution source", &json);
    substitution.source = *source;
}

}  // namespace kessa
