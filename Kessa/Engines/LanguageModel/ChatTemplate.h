// The chat rendering of one system message and one user message, followed by the assistant's header,
// with thinking turned off ("enable_thinking" false). Covers the ChatML templates of the Qwen3 models
// without a general template engine: a template that offers thinking gets the empty thinking block
// that it writes when thinking is off.
#pragma once

#include <filesystem>
#include <string>

namespace kessa {

class ChatTemplate {
  public:
    // The template of "tokenizer_config.json", else of "chat_template.jinja"; throws a load error when the
    // folder has none or it is not a ChatML template.
    static ChatTemplate fromFolder(const std::filesystem::path& folder);
    static ChatTemplate fromText(const std::string& templateText);

    std::string render(const std::string& system, const std::string& user) const;
    bool writesEmptyThinkingBlock() const { return emptyThinkingBlock_; }

  private:
    bool emptyThinkingBlock_ = false;
};

}  // namespace kessa
