// Reading stored JSON by hand: the error a reader throws for a value it cannot take, and the typed
// field readers the settings and mode readers share. A missing or null member counts as absent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Base/Error.h"

namespace kessa {

// A stored value that does not have the type its reader needs; what() names the member.
class DecodingError : public Error {
  public:
    using Error::Error;
};

namespace json_fields {

using Json = nlohmann::json;

// The member's value, or nullptr when the member is missing or holds null.
const Json* member(const Json& object, std::string_view key);

// Throws DecodingError unless the value is a JSON object; `what` names it in the sentence.
void requireObject(const Json& value, std::string_view what);

// Each reads the value stored under `key` (named in the error) as its type or throws DecodingError.
void decode(const Json& value, std::string_view key, std::string& out);
void decode(const Json& value, std::string_view key, bool& out);
void decode(const Json& value, std::string_view key, double& out);
void decode(const Json& value, std::string_view key, std::int64_t& out);
void decode(const Json& value, std::string_view key, std::vector<std::string>& out);
void decode(const Json& value, std::string_view key, std::optional<std::string>& out);

// Reads a member into `field` when it is present; a present value of the wrong type throws.
template <typename T>
void readStrict(const Json& object, std::string_view key, T& field) {
    if (const Json* value = member(object, key)) decode(*value, key, field);
}

// Reads a stored enumeration's text; a missing member, another type or an unknown text keeps `field`.
template <typename E, typename Texts>
void readLenient(const Json& object, std::string_view key, E& field, const Texts& texts) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return;
    if (auto parsed = texts.parse(value->get_ref<const std::string&>())) field = *parsed;
}

// Parses JSON text; invalid JSON (a number out of range included) throws DecodingError.
Json parse(std::string_view bytes);

// Pretty-printed JSON with sorted keys; a text that is not valid UTF-8 throws Error.
std::string prettyPrinted(const Json& value);

}  // namespace json_fields
}  // namespace kessa
