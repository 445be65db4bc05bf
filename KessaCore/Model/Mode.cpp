#include "KessaCore/Model/Mode.h"

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {

using Json = nlohmann::json;

std::string_view title(ModePreset preset) {
    switch (preset) {
        case ModePreset::voiceToText:
            return "Voice to Text";
        case ModePreset::message:
            return "Message";
        case ModePreset::superMode:
            return "Super";
        case ModePreset::mail:
            return "Mail";
        case ModePreset::note:
            return "Note";
        case ModePreset::custom:
            return "Custom";
    }
    return {};
}

bool Mode::rewrites(const std::optional<AppInfo>& destination) const {
    if (!usesLanguageModel(preset) || languageModelID.empty()) return false;
    if (!destination) return true;
    if (destination->isTerminal()) return rewriteInTerminals;
    return true;
}

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The host of an absolute address ("scheme://host…") or a network-path reference ("//host…");
// none for text that is not a well-formed address or has no host.
std::optional<std::string> hostOf(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    size_t at = 0;
    if (!url.starts_with("//")) {
        size_t colon = url.find(':');
        if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) return std::nullopt;
        for (char c : url.substr(0, colon))
            if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        at = colon + 1;
        if (url.substr(at, 2) != "//") return std::nullopt;
    }
    at += 2;
    const size_t end = url.find_first_of("/?#", at);
    std::string_view authority = url.substr(at, end == std::string_view::npos ? end : end - at);
    if (size_t user = authority.rfind('@'); user != std::string_view::npos) authority.remove_prefix(user + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        constexpr std::string_view kInvalid = "\"<>\\^`{|}[]";
        if (host.find_first_of(kInvalid) != std::string_view::npos) return std::nullopt;
    }
    for (char c : port)
        if (!isAsciiDigit(c)) return std::nullopt;
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

void removeAll(std::string& text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// The host part of an activation site as the user typed it: a bare domain or a whole address.
std::string siteHost(std::string_view site) {
    std::string text = unicode::lowercased(site);
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    removeAll(text, "https://");
    removeAll(text, "http://");
    size_t start = text.find_first_not_of('/');
    if (start == std::string::npos) return {};
    return text.substr(start, text.find('/', start) - start);
}

}  // namespace

bool Mode::activates(std::string_view url) const {
    std::optional<std::string> parsed = hostOf(url);
    if (!parsed) return false;
    const std::string host = unicode::lowercased(*parsed);
    for (const std::string& site : activationSites) {
        const std::string piece = siteHost(site);
        if (piece.empty()) continue;
        if (host == piece || host.ends_with("." + piece)) return true;
    }
    return false;
}

const std::vector<Mode>& Mode::defaults() {
    static const std::vector<Mode> modes = [] {
        auto builtIn = [](std::string key, std::string name, ModePreset preset, bool rewrites,
                          bool appContext, std::string icon) {
            Mode mode;
            mode.key = std::move(key);
            mode.name = std::move(name);
            mode.preset = preset;
            mode.languageModelID = rewrites ? std::string(ModelIDs::defaultLanguage) : std::string();
            mode.useApplicationContext = appContext;
            mode.iconName = std::move(icon);
            return mode;
        };
        return std::vector<Mode>{
            builtIn("voice-to-text", "Voice to Text", ModePreset::voiceToText, false, false, "waveform"),
            builtIn("message", "Message", ModePreset::message, true, true, "bubble.left"),
            builtIn("super", "Super", ModePreset::superMode, true, false, "sparkles"),
            builtIn("mail", "Mail", ModePreset::mail, true, false, "envelope"),
            builtIn("note", "Note", ModePreset::note, true, false, "note.text"),
        };
    }();
    return modes;
}

Json Mode::toJson() const {
    Json examplesJson = Json::array();
    for (const PromptExample& example : examples)
        examplesJson.push_back({{"input", example.input}, {"output", example.output}});
    Json json{
        {"key", key},
        {"name", name},
        {"type", kModePresetTexts.text(preset)},
        {"prompt", instructions},
        {"promptExamples", examplesJson},
        {"language", language},
        {"voiceModelID", voiceModelID},
        {"languageModelID", languageModelID},
        {"tone", kToneTexts.text(tone)},
        {"contextFromActiveApplication", useApplicationContext},
        {"contextFromClipboard", useClipboard},
        {"contextFromSelection", useSelectedText},
        {"activationApps", activationApps},
        {"activationSites", activationSites},
        {"rewriteInTerminals", rewriteInTerminals},
        {"autoPaste", kAutoPasteTexts.text(autoPaste)},
        {"autocapitalizeInsert", autocapitalize},
        {"iconName", iconName},
    };
    if (shortcut) json["shortcut"] = shortcut->toJson();
    return json;
}

namespace {

// One malformed example drops the whole list.
std::vector<PromptExample> readExamples(const Json& value) {
    if (!value.is_array()) return {};
    std::vector<PromptExample> examples;
    for (const Json& element : value) {
        const Json* input = json_fields::member(element, "input");
        const Json* output = json_fields::member(element, "output");
        if (!input || !output || !input->is_string() || !output->is_string()) return {};
        examples.push_back({input->get<std::string>(), output->get<std::string>()});
    }
    return examples;
}

}  // namespace

Mode Mode::fromJson(const Json& json) {
    using namespace json_fields;
    requireObject(json, "mode file");
    Mode mode;
    if (!member(json, "key")) throw DecodingError("The mode has no “key”.");
    readStrict(json, "key", mode.key);
    mode.name = mode.key;
    readStrict(json, "name", mode.name);
    readLenient(json, "type", mode.preset, kModePresetTexts);
    readStrict(json, "prompt", mode.instructions);
    if (const Json* value = member(json, "promptExamples")) mode.examples = readExamples(*value);
    readStrict(json, "language", mode.language);
    readStrict(json, "voiceModelID", mode.voiceModelID);
    readStrict(json, "languageModelID", mode.languageModelID);
    readLenient(json, "tone", mode.tone, kToneTexts);
    readStrict(json, "contextFromActiveApplication", mode.useApplicationContext);
    readStrict(json, "contextFromClipboard", mode.useClipboard);
    readStrict(json, "contextFromSelection", mode.useSelectedText);
    readStrict(json, "activationApps", mode.activationApps);
    readStrict(json, "activationSites", mode.activationSites);
    readStrict(json, "rewriteInTerminals", mode.rewriteInTerminals);
    readLenient(json, "autoPaste", mode.autoPaste, kAutoPasteTexts);
    readStrict(json, "autocapitalizeInsert", mode.autocapitalize);
    readStrict(json, "iconName", mode.iconName);
    if (const Json* value = member(json, "shortcut")) {
        try {
            mode.shortcut = Trigger::fromJson(*value);
        } catch (const DecodingError&) {
            mode.shortcut.reset();  // an unreadable shortcut is none
        }
    }
    return mode;
}

}  // namespace kessa
