#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Kessa/Engines/LanguageModel/Qwen3Model.h"
#include "KessaCore/Base/Error.h"

namespace kessa {
namespace {

nlohmann::json validConfig() {
    return {{"hidden_size", 128},       {"num_hidden_layers", 1},
            {"num_attention_heads", 2}, {"num_key_value_heads", 1},
            {"head_dim", 64},           {"intermediate_size", 256},
            {"vocab_size", 100},        {"rms_norm_eps", 1e-6},
            {"rope_theta", 1000000.0},  {"quantization", {{"group_size", 64}, {"bits", 4}}}};
}

TEST(Qwen3Config, ValuesNoLayerCanComputeWithAreALoadError) {
    EXPECT_EQ(Qwen3Config::parse(validConfig()).headDim, 64);
    struct Case {
        const char* key;
        nlohmann::json value;
        const char* message;
    };
    const Case cases[] = {
        {"rope_theta", 1e39, "invalid rope_theta"},  // finite as a double, infinite as a float
        {"rms_norm_eps", 1e39, "invalid rms_norm_eps"},
        {"rms_norm_eps", 1e-50, "invalid rms_norm_eps"},  // zero as a float
        {"head_dim", nullptr, "head size of zero"},       // hidden size below the head count
    };
    for (const Case& c : cases) {
        nlohmann::json config = validConfig();
        if (c.value.is_null()) {
            config.erase(c.key);
            config["hidden_size"] = 64;
            config["num_attention_heads"] = 128;
            config["num_key_value_heads"] = 128;
        } else {
            config[c.key] = c.value;
        }
        try {
            Qwen3Config::parse(config);
            ADD_FAILURE() << c.key << " accepted";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith("The language model could not be loaded: "))
                << c.key;
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message)) << c.key;
        }
    }
}

}  // namespace
}  // namespace kessa
