#include "Kessa/Engines/LanguageModel/ChatTemplate.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return "";
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

ChatTemplate ChatTemplate::fromFolder(const fs::path& folder) {
    std::string text;
    const nlohmann::json config =
        nlohmann::json::parse(fileText(folder / "tokenizer_config.json"), nullptr, false);
    if (config.is_object() && config.contains("chat_template")) {
        const auto& entry = config["chat_template"];
        if (entry.is_string())
            text = entry.get<std::string>();
        else if (entry.is_array())  // named templates: the default one
            for (const auto& named : entry)
                if (named.is_object() && named.value("name", "") == "default" && named.contains("template") &&
                    named["template"].is_string())
                    text = named["template"].get<std::string>();
    }
    if (text.empty()) text = fileText(folder / "chat_template.jinja");
    if (text.empty()) throw Error(modelLoadError("the model has no chat template."));
    return fromText(text);
}

ChatTemplate ChatTemplate::fromText(const std::string& text) {
    if (text.find("<|im_start|>") == std::string::npos || text.find("<|im_end|>") == std::string::npos)
        throw Error(modelLoadError("the model's chat template is not one this program can render."));
    ChatTemplate chat;
    chat.emptyThinkingBlock_ = text.find("enable_thinking") != std::string::npos;
    return chat;
}

std::string ChatTemplate::render(const std::string& system, const std::string& user) const {
    std::string out = "<|im_start|>system\n" + system + "<|im_end|>\n<|im_start|>user\n" + user +
                      "<|im_end|>\n<|im_start|>assistant\n";
    if (emptyThinkingBlock_) out += "<think>\n\n</think>\n\n";
    return out;
}

}  // namespace kessa
