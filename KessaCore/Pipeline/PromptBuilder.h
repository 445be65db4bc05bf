// Writes the prompt with which the language model rewrites a dictation. Every outside text is
// neutralised first, so it can fake neither the answer tags nor the model's control markers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Model/Mode.h"
#include "KessaCore/Pipeline/DictationContext.h"
#include "KessaCore/Pipeline/Prompt.h"

namespace kessa {

struct PromptBuilder {
    static constexpr std::string_view responseTag = "kessa_text";

    static std::string instructions(const Mode& mode);
    static std::string contextSection(const DictationContext& context, const Mode& mode,
                                      const std::vector<std::string>& vocabulary);
    // Removes the answer tags, also those that removing one joins, and breaks the control markers.
    // Linear in the text's length.
    static std::string neutralized(std::string_view text);
    // Drops a copy of the prompt's frame that the model wrote back before its answer.
    static std::string withoutFrame(std::string_view answer);
    static Prompt build(const Mode& mode, const DictationContext& context, std::string_view transcript,
                        const std::vector<std::string>& vocabulary);
};

}  // namespace kessa
