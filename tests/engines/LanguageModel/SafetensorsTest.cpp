#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using ::testing::HasSubstr;

// The file format: header length, the header padded with spaces to a multiple of 8, the data.
std::string safetensors(const std::string& header, const std::string& data, bool padded = true) {
    std::string text = header;
    if (padded) text.resize((text.size() + 7) / 8 * 8, ' ');
    std::string bytes(8, '\0');
    const uint64_t size = text.size();
    std::memcpy(bytes.data(), &size, 8);
    return bytes + text + data;
}

TEST(Safetensors, ReadsTensorsInPlace) {
    test::TempFolder folder;
    const std::string data = std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8) + std::string("\x80\x3f", 2);
    test::writeFile(
        folder / "model.safetensors",
        safetensors(
            R"({"__metadata__":{"format":"mlx"},"a":{"dtype":"U32","shape":[2],"data_offsets":[0,8]},)"
            R"("b":{"dtype":"BF16","shape":[1],"data_offsets":[8,10]}})",
            data));
    const SafetensorsWeights weights = SafetensorsWeights::open(folder.path());
    const TensorView& a = weights.tensor("a");
    EXPECT_EQ(a.type, TensorType::uint32);
    EXPECT_EQ(a.shape, std::vector<int64_t>{2});
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(a.data)[1], 2u);
    EXPECT_EQ(weights.tensor("b").type, TensorType::bfloat16);
    EXPECT_FALSE(weights.contains("__metadata__"));
}

TEST(Safetensors, ReadsMisalignedTensorsThroughAnAlignedCopy) {
    // "b" follows a single byte, so it starts misaligned whether the header is padded or not.
    const std::string header = R"({"a":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},)"
                               R"("b":{"dtype":"U32","shape":[2],"data_offsets":[1,9]},)"
                               R"("c":{"dtype":"BF16","shape":[1],"data_offsets":[9,11]}})";
    const std::string data = std::string("x\x01\x00\x00\x00\x02\x00\x00\x00\x80\x3f", 11);
    for (bool padded : {false, true}) {
        test::TempFolder folder;
        test::writeFile(folder / "model.safetensors", safetensors(header, data, padded));
        const SafetensorsWeights weights = SafetensorsWeights::open(folder.path());
        const TensorView& b = weights.tensor("b");
        ASSERT_EQ(reinterpret_cast<uintptr_t>(b.data) % 4, 0u) << padded;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(weights.tensor("c").data) % 2, 0u) << padded;
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(b.data)[0], 1u);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(b.data)[1], 2u);
        EXPECT_EQ(*reinterpret_cast<const uint16_t*>(weights.tensor("c").data), 0x3f80);
        EXPECT_EQ(char(*weights.tensor("a").data), 'x');
        EXPECT_GT(weights.copiedBytes(), 0u) << padded;
    }
}

TEST(Safetensors, ReadsShardsNamedByTheIndex) {
    test::TempFolder folder;
    test::writeFile(folder / "one.safetensors",
                    safetensors(R"({"a":{"dtype":"U8","shape":[1],"data_offsets":[0,1]}})", "x"));
    test::writeFile(folder / "two.safetensors",
                    safetensors(R"({"b":{"dtype":"U8","shape":[1],"data_offsets":[0,1]}})", "y"));
    test::writeFile(folder / "model.safetensors.index.json",
                    R"({"weight_map":{"a":"one.safetensors","b":"two.safetensors"}})");
    const SafetensorsWeights weights = SafetensorsWeights::open(folder.path());
    EXPECT_EQ(char(*weights.tensor("a").data), 'x');
    EXPECT_EQ(char(*weights.tensor("b").data), 'y');
}

TEST(Safetensors, RefusesMalformedFilesWithALoadError) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::string hugeHeader(8, '\0');
    const uint64_t huge = 1ull << 40;
    std::memcpy(hugeHeader.data(), &huge, 8);
    const std::vector<Case> cases = {
        {"too short", "abc", "too short"},
        {"header past the end", hugeHeader + "{}", "header"},
        {"header not JSON", safetensors("{not json", ""), "not valid JSON"},
        {"offsets past the end",
         safetensors(R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[0,4]}})", "ab"), "outside the file"},
        {"offsets reversed", safetensors(R"({"a":{"dtype":"U8","shape":[0],"data_offsets":[2,1]}})", "ab"),
         "outside the file"},
        {"size not the shape's",
         safetensors(R"({"a":{"dtype":"U32","shape":[2],"data_offsets":[0,4]}})", "abcd"), "does not match"},
        {"negative dimension", safetensors(R"({"a":{"dtype":"U8","shape":[-1],"data_offsets":[0,1]}})", "a"),
         "malformed shape"},
        {"shape overflows",
         safetensors(R"({"a":{"dtype":"U8","shape":[4294967296,4294967296],"data_offsets":[0,1]}})", "a"),
         "too large"},
        {"unknown type", safetensors(R"({"a":{"dtype":"F8_E4M3","shape":[1],"data_offsets":[0,1]}})", "a"),
         "unsupported type"},
        {"missing offsets", safetensors(R"({"a":{"dtype":"U8","shape":[1]}})", "a"), "incomplete"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::writeFile(folder / "model.safetensors", c.bytes);
        try {
            SafetensorsWeights::open(folder.path());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("The language model could not be loaded: ")) << c.what;
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
        }
    }
}

TEST(Safetensors, RefusesAnIndexThatPointsOutsideTheFolder) {
    // The loader and the installer's completeness check keep one rule: such a model is incomplete.
    for (const std::string shard : {"../elsewhere.safetensors", "/etc/passwd", "sub/x", ".", ".."}) {
        test::TempFolder folder;
        test::writeFile(folder / "config.json", "{}");
        test::writeFile(folder / "tokenizer.json", "{}");
        test::writeFile(folder / "model.safetensors.index.json",
                        R"({"weight_map":{"a":")" + shard + R"("}})");
        try {
            SafetensorsWeights::open(folder.path());
            ADD_FAILURE() << shard << ": loaded";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("names an invalid shard")) << shard;
        }
        EXPECT_FALSE(ModelFiles::isCompleteLanguageModel(folder.path())) << shard;
    }
    test::TempFolder empty;
    try {
        SafetensorsWeights::open(empty.path());
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "The language model could not be loaded: the folder holds no model.safetensors.");
    }
}

}  // namespace
}  // namespace kessa
