// The engines' small settings files: one JSON object each, read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "KessaCore/Base/Error.h"

namespace kessa {

// The file's JSON object; throws kessa::Error with `failure` when it cannot be read or is no object.
inline nlohmann::json readSettingsObject(const std::filesystem::path& file, const std::string& failure) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || json.is_discarded() || !json.is_object()) throw Error(failure);
    return json;
}

}  // namespace kessa
