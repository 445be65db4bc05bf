// What the program knows of well-known destination applications, looked up by exact identifier.
// An application that is not listed has no entry. Lookups are safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "KessaCore/Base/StoredEnum.h"

namespace kessa {

// The kind of text an application expects; the stored text is the phrase given to the language model.
enum class TextFormat {
    chatMessage,
    email,
    code,
    terminalCommand,
    agentPrompt,
    document,
    webPage,
    plainText
};

inline constexpr EnumTexts<TextFormat, 8> kTextFormatTexts({{
    {TextFormat::chatMessage, "chat message"},
    {TextFormat::email, "email"},
    {TextFormat::code, "code"},
    {TextFormat::terminalCommand, "terminal command"},
    {TextFormat::agentPrompt, "prompt for a coding agent"},
    {TextFormat::document, "document"},
    {TextFormat::webPage, "text for the web page it shows"},
    {TextFormat::plainText, "plain text"},
}});

// JSON: the stored text; an unknown text throws nlohmann::json::exception.
void to_json(nlohmann::json& json, TextFormat format);
void from_json(const nlohmann::json& json, TextFormat& format);

struct AppInfo {
    std::string name;      // display name
    std::string category;  // short description of the kind of application
    TextFormat format = TextFormat::plainText;

    bool isTerminal() const { return format == TextFormat::terminalCommand; }
    bool operator==(const AppInfo&) const = default;
};

struct AppCatalog {
    // The entry for an identifier, matched exactly (letter case counts); none for none or an unknown one.
    static std::optional<AppInfo> info(std::optional<std::string_view> bundleID);
};

}  // namespace kessa
