#include <gtest/gtest.h>

#include "Kessa/Meetings/FrameReader.h"

namespace kessa {
namespace {

TEST(FrameReaderModels, TheLanguageChoosesItsModelPlusEnglish) {
    const std::vector<std::string> installed{"chi_sim", "deu", "eng", "fra", "osd"};
    const struct {
        const char* language;
        const char* models;
    } cases[] = {
        {"auto", "eng"},   {"en", "eng"},         {"de", "deu+eng"},
        {"fr", "fra+eng"}, {"zh", "chi_sim+eng"}, {"es", "eng"},  // no model installed
        {"", "eng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(FrameReader::models(c.language, installed), c.models);
    }
    EXPECT_EQ(FrameReader::models("de", {"eng"}), "eng");
}

TEST(FrameReaderModels, ModelNamesBecomeTwoLetterCodes) {
    EXPECT_EQ(FrameReader::languageCode("eng"), "en");
    EXPECT_EQ(FrameReader::languageCode("deu"), "de");
    EXPECT_EQ(FrameReader::languageCode("chi_sim"), "zh");
    EXPECT_EQ(FrameReader::languageCode("osd"), std::nullopt);
}

TEST(FrameReaderScale, WidePicturesShrinkToTheWidthKeepingProportions) {
    FramePicture wide{3200, 1800, std::vector<std::uint8_t>(3200 * 1800 * 4)};
    // Columns alternate black and white: a smooth halving averages them to grey.
    for (size_t i = 0; i < wide.bgra.size(); i += 4) {
        const bool white = (i / 4 % 3200) % 2 == 0;
        wide.bgra[i] = wide.bgra[i + 1] = wide.bgra[i + 2] = white ? 255 : 0;
        wide.bgra[i + 3] = 255;
    }
    const FramePicture half = FrameReader::scaled(wide, 1600);
    EXPECT_EQ(half.width, 1600);
    EXPECT_EQ(half.height, 900);
    ASSERT_EQ(half.bgra.size(), 1600u * 900 * 4);
    EXPECT_NEAR(half.bgra[0], 128, 1);
    EXPECT_NEAR(half.bgra[(450 * 1600 + 800) * 4 + 2], 128, 1);

    const FramePicture odd =
        FrameReader::scaled(FramePicture{1601, 999, std::vector<std::uint8_t>(1601 * 999 * 4)}, 1600);
    EXPECT_EQ(odd.height, 998);  // rounded down

    FramePicture exact{1600, 10, std::vector<std::uint8_t>(1600 * 10 * 4, 9)};
    const FramePicture same = FrameReader::scaled(exact, 1600);
    EXPECT_EQ(same.width, 1600);
    EXPECT_EQ(same.bgra, exact.bgra);
}

}  // namespace
}  // namespace kessa
