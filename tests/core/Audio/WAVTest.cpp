#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/Error.h"

namespace kessa {
namespace {

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
std::string le16(std::uint16_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2) out.push_back('\0');
    return out;
}

std::string fmtBody(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    const std::string& extra = "") {
    std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits) + extra;
}

std::string samples16(std::initializer_list<std::int16_t> values) {
    std::string out;
    for (std::int16_t v : values) out += le16(static_cast<std::uint16_t>(v));
    return out;
}

std::string riff(const std::string& chunks) {
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

std::string monoFile(std::uint32_t rate, const std::string& data) {
    return riff(chunk("fmt ", fmtBody(1, 1, rate, 16)) + chunk("data", data));
}

TEST(WAVEncode, WritesTheHeaderAndClipsAndRoundsSamples) {
    const std::vector<float> samples = {0, 1, -1, 0.5f, 2, -3};
    std::string expected = "RIFF" + le32(48) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) +
                           le32(32000) + le16(2) + le16(16) + "data" + le32(12) +
                           samples16({0, 32767, -32767, 16384, 32767, -32767});
    std::string bytes = WAV::encode(samples, 16000);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes, expected);
}

TEST(WAVEncode, RoundsHalvesAwayFromZero) {
    const std::vector<float> samples = {-0.5f,
                                        0.25f,
                                        -0.25f,
                                        0.99999f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        -std::numeric_limits<float>::infinity()};
    std::string bytes = WAV::encode(samples, 15999.5);
    EXPECT_EQ(bytes.substr(24, 8), le32(16000) + le32(32000));
    EXPECT_EQ(bytes.substr(44), samples16({-16384, 8192, -8192, 32767, 32767, -32767}));
    EXPECT_EQ(WAV::encode({}, 44100.4).substr(24, 4), le32(44100));
}

TEST(WAVEncode, KeptSamplesAreWhatTheFileGivesBack) {
    const std::vector<float> samples = {0.1f, -0.1f, 0.5f, 1e-6f, -0.99999f, 2, -3,
                                        std::numeric_limits<float>::quiet_NaN(), 0.123456789f};
    const auto decoded = WAV::decode(WAV::encode(samples, 16000));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(WAV::kept(samples), decoded->samples);
    EXPECT_EQ(WAV::kept(decoded->samples), decoded->samples) << "kept twice is kept once";
}

TEST(WAVEncode, EmptyAudioIsAHeaderThatDoesNotDecode) {
    std::string bytes = WAV::encode({}, 16000);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(4, 4), le32(36));
    EXPECT_EQ(bytes.substr(40, 4), le32(0));
    EXPECT_EQ(WAV::decode(bytes), std::nullopt);
}

TEST(WAVEncode, RefusesRatesThatDoNotFitTheHeader) {
    EXPECT_THROW(WAV::encode({}, -1), Error);
    EXPECT_THROW(WAV::encode({}, 2'147'483'648.0), Error);
    EXPECT_THROW(WAV::encode({}, std::nan("")), Error);
    EXPECT_NO_THROW(WAV::encode({}, 2'147'483'647.0));
}

TEST(WAVDecode, RoundTripsTheEncodersFiles) {
    const std::vector<float> samples = {0, 0.25f, -0.75f, 1};
    auto decoded = WAV::decode(WAV::encode(samples, 16000));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 16000);
    ASSERT_EQ(decoded->samples.size(), 4u);
    EXPECT_EQ(decoded->samples[1], 8192.0f / 32767);  // 0.25 × 32767 = 8191.75 → 8192
    EXPECT_EQ(decoded->samples[2], -24575.0f / 32767);
    EXPECT_EQ(decoded->samples[3], 1.0f);

    auto one = WAV::decode(monoFile(8000, samples16({-32768})));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->samples, std::vector<float>{-32768.0f / 32767});
    EXPECT_EQ(one->sampleRate, 8000);
}

TEST(WAVDecode, WalksExtraPaddedAndLongerChunks) {
    const std::string data = chunk("data", samples16({100, -200}));
    const std::vector<float> expected = {100.0f / 32767, -200.0f / 32767};
    struct Case {
        std::string name;
        std::string file;
    };
    std::vector<Case> cases = {
        {"list chunk",
         riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("LIST", std::string(26, 'x')) + data)},
        {"18-byte fmt", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16, le16(0))) + data)},
        {"odd chunk padded", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("note", "abc") + data)},
        {"data before fmt, then data",
         riff(chunk("data", samples16({7})) + chunk("fmt ", fmtBody(1, 1, 16000, 16)) + data)},
        {"odd data byte ignored",
         riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", samples16({100, -200}) + "\x05"))},
    };
    for (const Case& c : cases) {
        auto decoded = WAV::decode(c.file);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->samples, expected) << c.name;
        EXPECT_EQ(decoded->sampleRate, 16000) << c.name;
    }
    auto later = WAV::decode(
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("fmt ", fmtBody(1, 1, 22050, 16)) + data));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->sampleRate, 22050);
    auto tiny = WAV::decode(riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", "\x01")));
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(tiny->samples.empty());
}

TEST(WAVDecode, RefusesOtherFormatsAndBrokenFiles) {
    const std::string data = chunk("data", samples16({1, 2, 3, 4}));
    std::string truncated = monoFile(16000, samples16({1, 2, 3, 4}));
    truncated.resize(truncated.size() - 1);
    std::string rifx = monoFile(16000, samples16({1}));
    rifx[3] = 'X';
    std::string notWave = monoFile(16000, samples16({1}));
    notWave.replace(8, 4, "AVI ");
    struct Case {
        std::string name;
        std::string file;
    };
    std::vector<Case> cases = {
        {"stereo", riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + data)},
        {"8-bit", riff(chunk("fmt ", fmtBody(1, 1, 16000, 8)) + data)},
        {"24-bit", riff(chunk("fmt ", fmtBody(1, 1, 16000, 24)) + data)},
        {"32-bit float", riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + data)},
        {"extensible", riff(chunk("fmt ", fmtBody(0xFFFE, 1, 16000, 16, std::string(24, '\0'))) + data)},
        {"short fmt", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16).substr(0, 14)) + data)},
        {"zero rate", monoFile(0, samples16({1, 2}))},
        {"truncated data", truncated},
        {"data before fmt only", riff(data + chunk("fmt ", fmtBody(1, 1, 16000, 16)))},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("LIST", std::string(30, 'x')))},
        {"RIFX", rifx},
        {"not WAVE", notWave},
        {"unfilled lengths",
         riff(chunk("fmt ", fmtBody(1, 1, 16000, 16))) + "data" + le32(0xFFFFFFFF) + samples16({1, 2})},
        {"garbage", std::string(100, 'R')},
    };
    for (const Case& c : cases) EXPECT_EQ(WAV::decode(c.file), std::nullopt) << c.name;
}

}  // namespace
}  // namespace kessa
