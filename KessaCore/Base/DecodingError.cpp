#include "KessaCore/Base/DecodingError.h"

#include <limits>

namespace kessa::json_fields {

namespace {

[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw DecodingError("The value of “" + std::string(key) + "” is not " + std::string(expected) + ".");
}

}  // namespace

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw DecodingError("The " + std::string(what) + " is not a JSON object.");
}

void decode(const Json& value, std::string_view key, std::string& out) {
    if (!value.is_string()) wrongType(key, "a text");
    out = value.get<std::string>();
}

void decode(const Json& value, std::string_view key, bool& out) {
    if (!value.is_boolean()) wrongType(key, "a truth value");
    out = value.get<bool>();
}

void decode(const Json& value, std::string_view key, double& out) {
    if (!value.is_number()) wrongType(key, "a number");
    out = value.get<double>();
}

void decode(const Json& value, std::string_view key, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            wrongType(key, "a whole number in range");
        out = static_cast<std::int64_t>(raw);
        return;
    }
    if (!value.is_number_integer()) wrongType(key, "a whole number");
    out = value.get<std::int64_t>();
}

void decode(const Json& value, std::string_view key, std::vector<std::string>& out) {
    if (!value.is_array()) wrongType(key, "a list of texts");
    std::vector<std::string> texts;
    for (const Json& element : value) {
        if (!element.is_string()) wrongType(key, "a list of texts");
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
}

void decode(const Json& value, std::string_view key, std::optional<std::string>& out) {
    std::string text;
    decode(value, key, text);
    out = std::move(text);
}

Json parse(std::string_view bytes) {
    try {
        return Json::parse(bytes);
    } catch (const Json::exception&) {  // a syntax error, or a number out of a double's range
        throw DecodingError("The content is not valid JSON.");
    }
}

std::string prettyPrinted(const Json& value) {
    try {
        return value.dump(2) + "\n";
    } catch (const Json::type_error&) {
        throw Error("A text to be saved is not valid UTF-8.");
    }
}

}  // namespace kessa::json_fields
