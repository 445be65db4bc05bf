#include <gtest/gtest.h>

#include <thread>

#include "Kessa/Engines/Speech/DecoderPool.h"
#include "engines/Speech/SpeechSamples.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

DecoderPool::Model packagedModel() {
    const auto& folder = test::kPackagedModel;
    return {
        folder / LocalModels::kAcousticModelFolder, folder / LocalModels::kDictionaryFile,
        folder / LocalModels::kLanguageModelFile,
        std::make_shared<const Pronunciations>(Pronunciations::load(folder / LocalModels::kDictionaryFile))};
}

TEST(DecoderPoolTest, CapacityIsTheUsableCpusCappedByMemory) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const size_t capacity = DecoderPool::defaultCapacity();
    EXPECT_GE(capacity, 1u);
    EXPECT_LE(capacity, static_cast<size_t>(CPU_COUNT(&set)));
}

// A decoder built in the background while every pooled decoder is leased is kept: the next call
// with those terms finds it instead of building its own, and the pool returns to its size after.
TEST(DecoderPoolTest, DecoderBuiltWhileEveryOneIsLeasedIsKept) {
    DecoderPool pool(packagedModel(), 2);
    {
        auto first = pool.acquire({});
        auto second = pool.acquire({});
        EXPECT_EQ(pool.buildCount(), 2u);
        pool.setVocabulary({"Zorblax"});
        pool.waitForVocabulary();
        EXPECT_EQ(pool.buildCount(), 3u);
        EXPECT_EQ(pool.decoderCount(), 3u) << "kept beside the two leased";
        const auto third = pool.acquire({"Zorblax"});
        EXPECT_EQ(third.terms(), std::vector<std::string>{"Zorblax"});
        EXPECT_EQ(pool.buildCount(), 3u) << "the kept decoder served the call";
        EXPECT_EQ(pool.peakLeases(), 3u);
    }
    EXPECT_EQ(pool.decoderCount(), 2u) << "back to its capacity once the leases returned";
    EXPECT_EQ(pool.acquire({"Zorblax"}).terms(), std::vector<std::string>{"Zorblax"});
    EXPECT_EQ(pool.buildCount(), 3u) << "the standing terms' decoder is the one kept";
    EXPECT_EQ(pool.doubleLeases(), 0u);
}

TEST(DecoderPoolTest, EachCallGetsADecoderOfItsOwnTermsAndThePoolShrinksWhenIdle) {
    DecoderPool pool(packagedModel(), 3, 2s);
    {
        const auto plain = pool.acquire({});
        const auto named = pool.acquire({"Zorblax", "Anneliese"});
        const auto other = pool.acquire({"Kessa"});
        EXPECT_TRUE(plain.terms().empty());
        EXPECT_EQ(named.terms(), (std::vector<std::string>{"Zorblax", "Anneliese"}));
        EXPECT_EQ(other.terms(), std::vector<std::string>{"Kessa"});
        EXPECT_TRUE(plain.decoder().hasWord("numbers"));
        EXPECT_FALSE(plain.decoder().hasWord("zorblax"));
        EXPECT_TRUE(named.decoder().hasWord("zorblax"));
        EXPECT_FALSE(other.decoder().hasWord("zorblax"));
    }
    EXPECT_EQ(pool.decoderCount(), 3u);
    // A full pool gives an idle decoder of other terms up for a call's own.
    EXPECT_EQ(pool.acquire({"Figma"}).terms(), std::vector<std::string>{"Figma"});
    EXPECT_LE(pool.decoderCount(), 3u);
    EXPECT_EQ(pool.buildCount(), 4u);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pool.decoderCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pool.decoderCount(), 1u) << "idle decoders beyond one are freed";
    EXPECT_EQ(pool.doubleLeases(), 0u);
}

}  // namespace
}  // namespace kessa
