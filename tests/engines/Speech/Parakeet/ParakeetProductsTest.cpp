// The products under every instruction set oneDNN may be capped to, and the primitives they keep while
// many utterance lengths pass through from several threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using test::oracleCase;
using test::oracleFolder;

// Run only inside the child that IsaCaps starts, with ONEDNN_MAX_CPU_ISA set: oneDNN reads the cap once
// per process.
TEST(ParakeetIsaChild, MatchesTheReference) {
    if (!std::getenv("KESSA_PARAKEET_ISA_CHILD")) GTEST_SKIP() << "run by ParakeetIsaCaps";
    const auto defaults = ParakeetModel::load(oracleFolder() / "model-f32");
    const auto plain = ParakeetModel::load(oracleFolder() / "model-f32", ParakeetPrecision::float32);
    for (const std::string name : {"speech", "odd", "long"}) {
        const auto c = oracleCase(name);
        const auto features = c.featureMatrix(plain->config().melBins);
        EXPECT_LT(test::relativeError(plain->encode(features).values, c.rows), 1e-4) << name;
        EXPECT_LT(test::relativeError(defaults->encode(features).values, c.rows), 3e-2) << name;
        for (const ParakeetModel* model : {defaults.get(), plain.get()}) {
            const ParakeetResult result = model->transcribe(c.samples.data(), c.samples.size());
            EXPECT_EQ(result.text, c.text) << name;
            ASSERT_EQ(result.tokens.size(), c.tokens.size()) << name;
            for (size_t i = 0; i < c.tokens.size(); ++i) EXPECT_EQ(result.tokens[i].id, c.tokens[i].id) << name << i;
        }
    }
}

class ParakeetIsaCaps : public ::testing::TestWithParam<std::string> {};

TEST_P(ParakeetIsaCaps, LoadAndDecodeTheReference) {
    const std::string cap = GetParam();
    const auto run = test::inChild([&](int out) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("ONEDNN_MAX_CPU_ISA", cap.c_str(), 1);
        ::setenv("KESSA_PARAKEET_ISA_CHILD", "1", 1);
        ::execl("/proc/self/exe", "kessa_parakeet_tests", "--gtest_filter=ParakeetIsaChild.MatchesTheReference",
                static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    // Ran, rather than skipped or filtered out.
    EXPECT_NE(run.output.find("[       OK ] ParakeetIsaChild.MatchesTheReference"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Caps, ParakeetIsaCaps,
                         ::testing::Values("SSE41", "AVX2", "AVX2_VNNI", "AVX512_CORE", "AVX512_CORE_VNNI",
                                           "AVX512_CORE_BF16", "ALL"));

// Utterances of many lengths, past the bound on kept shapes, from two threads at once: each result
// equals the one the same length gave alone, and the primitives kept stay within the bound.
TEST(ParakeetProducts, ManyLengthsFromTwoThreadsKeepTheirResultsAndABoundedCache) {
    const auto model = ParakeetModel::load(oracleFolder() / "model-f32");
    const auto c = oracleCase("thirty-seconds");
    const ParakeetMatrix all = c.featureMatrix(model->config().melBins);
    // Every encoder row count from 1 to 100 (8 frames each), each a shape of its own to oneDNN, past
    // the bound on kept shapes several times over.
    auto prefix = [&](int rows) {
        ParakeetMatrix m(rows * 8, all.columns);
        std::copy(all.values.begin(), all.values.begin() + m.values.size(), m.values.begin());
        return m;
    };
    const int longest = 100;
    ASSERT_LE(longest * 8, all.rows);
    std::vector<std::vector<float>> alone(longest + 1);
    for (int rows = 1; rows <= longest; ++rows) alone[rows] = model->encode(prefix(rows)).values;
    std::vector<std::string> wrong[2];
    auto work = [&](int which) {
        // One thread from the short end, the other from the long, so that they pass each other.
        for (int i = 1; i <= longest; ++i) {
            const int rows = which == 0 ? i : longest + 1 - i;
            const ParakeetMatrix got = model->encode(prefix(rows));
            std::vector<double> want(alone[rows].begin(), alone[rows].end());
            if (got.values.size() != want.size() || test::relativeError(got.values, want) > 1e-5)
                wrong[which].push_back(std::to_string(rows * 8) + " frames differ from the same length alone");
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_TRUE(wrong[0].empty()) << wrong[0].front();
    EXPECT_TRUE(wrong[1].empty()) << wrong[1].front();
    EXPECT_LE(parakeetProductShapes(), kParakeetProductShapes);
    // And the decoder still reads the rows right after all that.
    const auto speech = oracleCase("speech");
    EXPECT_EQ(model->transcribe(speech.samples.data(), speech.samples.size()).text, speech.text);
}

}  // namespace
}  // namespace kessa
