// A fixed replacement of a spoken form by a written form, applied by the clean-up.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kessa {

struct Replacement {
    std::string from;  // the form as transcribed
    std::string to;    // the form to write

    bool operator==(const Replacement&) const = default;
};

// JSON: an object with "from" and "to", both required texts.
inline void to_json(nlohmann::json& json, const Replacement& r) { json = {{"from", r.from}, {"to", r.to}}; }
inline void from_json(const nlohmann::json& json, Replacement& r) {
    r.from = json.at("from").get<std::string>();
    r.to = json.at("to").get<std::string>();
}

}  // namespace kessa
