#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Kessa/Engines/Speech/Pronunciations.h"
#include "Kessa/Engines/Speech/SphinxDecoder.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

const std::set<std::string> kCmuPhones = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                                          "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                                          "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                                          "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};

class PronunciationsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dictionary = std::make_unique<Pronunciations>(
            Pronunciations::load(test::kPackagedModel / "cmudict-en-us.dict"));
    }
    static inline std::unique_ptr<Pronunciations> dictionary;
};

TEST_F(PronunciationsTest, DictionaryComesFirst) {
    EXPECT_EQ(dictionary->lookup("hello"), "HH AH L OW");
    EXPECT_EQ(dictionary->phones("hello"), "HH AH L OW");
    EXPECT_FALSE(dictionary->lookup("zorblax"));
}

TEST_F(PronunciationsTest, UnknownWordsGetEspeakPhonesInTheModelsSet) {
    for (const char* word : {"zorblax", "kessa", "anneliese", "nextcloud", "qwen", "kubernetes", "orlet"}) {
        const std::string phones = dictionary->phones(word);
        ASSERT_FALSE(phones.empty()) << word;
        std::istringstream in(phones);
        for (std::string phone; in >> phone;) EXPECT_TRUE(kCmuPhones.count(phone)) << word << ": " << phone;
    }
    EXPECT_EQ(dictionary->phones("kessa"), "K EH S AH");
    EXPECT_EQ(dictionary->phones("zorblax"), "Z AO R B L AE K S");
}

TEST_F(PronunciationsTest, PhoneMappingTakesLongestKnownPieces) {
    const auto& map = Pronunciations::defaultPhoneMap();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"θ", "ʌ", "ɹ", "oʊ"}, "TH AH R OW"},
        {{"oːɹ"}, "AO R"},
        {{"tʃ", "iː", "z"}, "CH IY Z"},
        {{"kæ"}, "K AE"},   // an unknown combination, piece by piece
        {{"ʘ", "b"}, "B"},  // a click has no phone in the model
        {{}, ""},
    };
    for (const auto& [phonemes, phones] : cases)
        EXPECT_EQ(Pronunciations::mapPhonemes(phonemes, map), phones);
}

TEST_F(PronunciationsTest, TermsAreCutIntoDictionaryWords) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Kessa", {"kessa"}}, {"Anna-Lisa Berg", {"anna", "lisa", "berg"}},
        {"don't", {"don't"}}, {"C++", {"c"}},
        {"  ", {}},
    };
    for (const auto& [term, words] : cases) EXPECT_EQ(Pronunciations::dictionaryWords(term), words) << term;
}

TEST(SphinxDecoderTest, RefusesToAddWordsNextToTheLanguageModel) {
    const auto model = test::kPackagedModel;
    SphinxDecoder withLanguageModel(
        {model / "en-us", model / "cmudict-en-us.dict", model / "en-us.lm.bin", std::nullopt});
    EXPECT_FALSE(withLanguageModel.addWord("zorblax", "Z AO R B L AE K S"));
    EXPECT_FALSE(withLanguageModel.hasWord("zorblax"));

    SphinxDecoder spotter({model / "en-us", model / "cmudict-en-us.dict", std::nullopt, std::nullopt});
    EXPECT_TRUE(spotter.addWord("zorblax", "Z AO R B L AE K S"));
    EXPECT_TRUE(spotter.hasWord("zorblax"));
}

TEST(SphinxDecoderTest, MissingModelFilesFailToLoad) {
    test::TempFolder folder;
    const auto model = test::kPackagedModel;
    EXPECT_THROW(SphinxDecoder(SphinxDecoder::Options{folder.path(), model / "cmudict-en-us.dict",
                                                      std::nullopt, std::nullopt}),
                 Error);
    EXPECT_THROW(SphinxDecoder(SphinxDecoder::Options{model / "en-us", model / "cmudict-en-us.dict",
                                                      folder / "none.lm.bin", std::nullopt}),
                 Error);
}

TEST(SphinxDecoderTest, SpokenWordsDropFillersAndVariants) {
    const std::pair<const char*, const char*> cases[] = {
        {"hello", "hello"}, {"read(2)", "read"}, {"<sil>", ""},
        {"<s>", ""},        {"</s>", ""},        {"[NOISE]", ""},
        {"++UH++", ""},     {"kessa ", "kessa"}, {"next month ", "next month"}};
    for (const auto& [decoded, spoken] : cases) EXPECT_EQ(spokenWord(decoded), spoken) << decoded;
}

}  // namespace
}  // namespace kessa
