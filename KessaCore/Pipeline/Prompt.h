// The prompt of one rewrite: the mode's instructions (the system message), the context section
// and the dictation; the user message is the context and the dictation.
#pragma once

#include <string>

namespace kessa {

struct Prompt {
    std::string instructions;
    std::string context;
    std::string dictation;  // "DICTATION:", a line break and the neutralised dictation

    const std::string& system() const { return instructions; }
    std::string message() const { return context.empty() ? dictation : context + "\n\n" + dictation; }
    // The whole text, kept with the dictation's record.
    std::string transcript() const { return instructions + "\n\n" + message(); }

    bool operator==(const Prompt&) const = default;
};

}  // namespace kessa
