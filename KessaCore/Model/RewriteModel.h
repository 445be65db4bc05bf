// The two offered rewrite language models and the default model identifiers. Any identifier that
// names no offered model means the fast one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

namespace ModelIDs {
// The speech model; also the name of its model folder.
inline constexpr std::string_view defaultVoice = "parakeet-ultra";
// The language model newly created modes get.
inline constexpr std::string_view defaultLanguage = "qwen3-0.6b";
}  // namespace ModelIDs

struct RewriteModel {
    std::string id;          // stored in settings and modes; the model's identity
    std::string repo;        // model hub repository, "namespace/name"
    std::string name;        // display name
    std::string detail;      // one-line description
    std::int64_t bytes = 0;  // download size shown to the user

    static const RewriteModel& fast();
    static const RewriteModel& careful();
    // [fast, careful].
    static const std::vector<RewriteModel>& all();
    // The offered model with exactly this identifier, else fast.
    static const RewriteModel& named(std::string_view id);

    bool operator==(const RewriteModel&) const = default;
};

}  // namespace kessa
