// The packed copy of a model's weights beside it: a load through it gives exactly what a load from the
// model file gives, and a copy that no longer fits the model, or is damaged, is made again, never used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "Kessa/Engines/Kernels/ProcessorFeatures.h"
#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetPackedCache.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

constexpr ParakeetPrecision kPrecision = ParakeetPrecision::int8;

struct Output {
    ParakeetMatrix rows;
    std::vector<ParakeetToken> tokens;
};

Output run(const fs::path& folder, ParakeetPrecision precision = kPrecision) {
    const auto model = ParakeetModel::load(folder, precision);
    const auto c = test::oracleCase("speech");
    Output out;
    out.rows = model->encode(c.featureMatrix(model->config().melBins));
    out.tokens = model->decode(out.rows);
    return out;
}

// Bit for bit: the cache holds the very bytes the runtime packs.
void expectSame(const Output& got, const Output& want) {
    ASSERT_EQ(got.rows.rows, want.rows.rows);
    ASSERT_EQ(got.rows.columns, want.rows.columns);
    EXPECT_TRUE(got.rows.values == want.rows.values);
    EXPECT_EQ(got.tokens, want.tokens);
}

// The reference's model copied into `folder`, without any packed copy the reference's folder has.
fs::path copyModel(const fs::path& folder, const char* model = "model-f32") {
    fs::create_directories(folder);
    for (const char* name : {ParakeetModel::kConfigFile, ParakeetModel::kWeightsFile})
        fs::copy_file(test::oracleFolder() / model / name, folder / name,
                      fs::copy_options::overwrite_existing);
    return folder;
}

fs::path cacheOf(const fs::path& folder, ParakeetPrecision precision = kPrecision) {
    return folder / ParakeetPackedCache::fileName(precision);
}

// The model files of `from` alone, copied into `folder`.
fs::path copyModelOf(const fs::path& from, const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {ParakeetModel::kConfigFile, ParakeetModel::kWeightsFile})
        fs::copy_file(from / name, folder / name, fs::copy_options::overwrite_existing);
    return folder;
}

// The index of a packed copy: its key and entries.
nlohmann::json indexOf(const fs::path& cache) {
    const std::string bytes = test::readFile(cache);
    uint64_t indexBytes = 0;
    std::memcpy(&indexBytes, bytes.data() + 16, 8);
    return nlohmann::json::parse(bytes.substr(64, indexBytes));
}

bool loggedRebuild(const test::CapturedLog& log) {
    for (const auto& line : log.lines())
        if (line.find("packs the speech model's weights again") != std::string::npos) return true;
    return false;
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

void setModificationTime(const fs::path& file, const struct timespec& when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct timespec modificationTime(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mtim;
}

// Overwrites bytes of a file in place, keeping its size.
void overwrite(const fs::path& file, size_t offset, const std::string& bytes) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(std::streamoff(offset));
    stream.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every value of the joint's output bias, in place: the same size and header, other results.
void changeJointBias(const fs::path& file) {
    const auto weights = SafetensorsWeights::openFile(file);
    const TensorView& view = weights.tensor("joint.joint_net.2.bias");
    const std::string whole = test::readFile(file);
    uint64_t headerSize = 0;
    std::memcpy(&headerSize, whole.data(), 8);
    const nlohmann::json header = nlohmann::json::parse(whole.substr(8, headerSize));
    const size_t begin = 8 + headerSize + header["joint.joint_net.2.bias"]["data_offsets"][0].get<size_t>();
    std::vector<float> values(view.elements());
    std::memcpy(values.data(), view.data, view.bytes);
    // The blank's bias far up: the tokens change.
    for (size_t i = 0; i < values.size(); ++i) values[i] = i == values.size() - 6 ? 50.0f : -values[i];
    overwrite(file, begin, std::string(reinterpret_cast<const char*>(values.data()), view.bytes));
}

// Every value of an F32 model's tensors one step off: the reference's values are all bfloat16, and
// these are none.
void leaveBfloat16(const fs::path& file) {
    std::string whole = test::readFile(file);
    uint64_t headerSize = 0;
    std::memcpy(&headerSize, whole.data(), 8);
    const nlohmann::json header = nlohmann::json::parse(whole.substr(8, headerSize));
    for (const auto& [name, tensor] : header.items()) {
        if (name == "__metadata__") continue;
        ASSERT_EQ(tensor["dtype"], "F32");
        const size_t begin = 8 + headerSize + tensor["data_offsets"][0].get<size_t>();
        const size_t end = 8 + headerSize + tensor["data_offsets"][1].get<size_t>();
        for (size_t at = begin; at < end; at += 4) whole[at] ^= 1;  // the lowest bit, little-endian
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole;
}

// A BF16 model's float weights are kept as their halves (with the column factors of those a norm's
// loud channels moved into) and widened back on the load; other float weights are kept whole. A
// widening that lost or moved a bit, or halves taken from weights that are not all bfloat16, would
// change the results.
TEST(ParakeetPackedCache, ALoadThroughItMatchesOneFromTheFileInEachPrecision) {
    for (const bool brain : {false, true})
        for (ParakeetPrecision precision :
             {ParakeetPrecision::int8, ParakeetPrecision::bfloat16, ParakeetPrecision::float32}) {
            SCOPED_TRACE(std::string(brain ? "bfloat16" : "float") + " model, precision " +
                         std::to_string(static_cast<int>(precision)));
            test::TempFolder temp;
            const fs::path folder = copyModel(temp / "model", brain ? "model-bf16" : "model-f32");
            if (!brain) leaveBfloat16(folder / ParakeetModel::kWeightsFile);
            const Output fromFile = run(folder, precision);
            const fs::path cache = cacheOf(folder, precision);
            ASSERT_TRUE(fs::exists(cache));
            EXPECT_EQ(test::fileMode(cache), 0600u);
            EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
            const test::FileStamp written = test::stamp(cache);
            if (precision == ParakeetPrecision::float32) {
                const nlohmann::json index = indexOf(cache);
                size_t halves = 0, linear = 0;
                for (const auto& entry : index["entries"])
                    if (entry["linear"].get<bool>()) ++linear, halves += entry["halves"].get<bool>();
                EXPECT_EQ(halves, brain ? linear : 0u);
            }

            test::CapturedLog log;
            expectSame(run(folder, precision), fromFile);
            EXPECT_EQ(test::stamp(cache), written) << "a valid copy is used, not made again";
            EXPECT_EQ(log.lines(), std::vector<std::string>{});
        }
}

TEST(ParakeetPackedCache, AValidCopyIsUsedWithoutReadingTheWeights) {
    // The model's values changed behind the cache's back (same size, header and time): a load that read
    // them would decode other tokens; one through the copy still gives the first model's.
    test::TempFolder temp;
    const fs::path folder = copyModel(temp / "model");
    const Output first = run(folder);
    const fs::path weights = folder / ParakeetModel::kWeightsFile;
    const struct timespec time = modificationTime(weights);
    changeJointBias(weights);
    setModificationTime(weights, time);
    const Output cached = run(folder);
    expectSame(cached, first);

    test::TempFolder fresh;
    const fs::path other = copyModel(fresh / "model");
    fs::copy_file(weights, other / ParakeetModel::kWeightsFile, fs::copy_options::overwrite_existing);
    EXPECT_NE(run(other).tokens, first.tokens)
        << "the edit must change the result for this test to mean anything";
}

struct Staleness {
    const char* name;
    // Changes the folder after the first load; true when the model's results change with it.
    std::function<bool(const fs::path& folder)> change;
};

void flipByte(const fs::path& file, std::function<size_t(const std::string&)> where) {
    const std::string bytes = test::readFile(file);
    const size_t at = where(bytes);
    overwrite(file, at, std::string(1, char(bytes[at] ^ 0x10)));
}

uint64_t word(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

void PrintTo(const Staleness& staleness, std::ostream* out) {
    *out << staleness.name;
}

class ParakeetStaleCache : public ::testing::TestWithParam<Staleness> {};

TEST_P(ParakeetStaleCache, IsMadeAgainAndTheResultIsRight) {
    test::TempFolder temp;
    const fs::path folder = copyModel(temp / "model");
    const Output before = run(folder);
    const bool changesResult = GetParam().change(folder);

    test::TempFolder fresh;
    const fs::path reference = copyModel(fresh / "model");
    fs::copy_file(folder / ParakeetModel::kWeightsFile, reference / ParakeetModel::kWeightsFile,
                  fs::copy_options::overwrite_existing);
    const Output want = run(reference);
    if (changesResult) {
        ASSERT_NE(want.tokens, before.tokens);
    }

    {
        test::CapturedLog log;
        expectSame(run(folder), want);
        EXPECT_TRUE(loggedRebuild(log));
    }
    EXPECT_EQ(test::fileMode(cacheOf(folder)), 0600u);
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    // Made again, it is used again.
    test::CapturedLog log;
    expectSame(run(folder), want);
    EXPECT_FALSE(loggedRebuild(log));
}

const Staleness kStaleness[] = {
    {"ModelTouched",
     [](const fs::path& folder) {
         const fs::path weights = folder / ParakeetModel::kWeightsFile;
         struct timespec time = modificationTime(weights);
         time.tv_sec += 2;
         setModificationTime(weights, time);
         return false;
     }},
    {"ModelValuesChanged",
     [](const fs::path& folder) {
         const fs::path weights = folder / ParakeetModel::kWeightsFile;
         struct timespec time = modificationTime(weights);
         changeJointBias(weights);
         time.tv_nsec = (time.tv_nsec + 1) % 1000000000;
         setModificationTime(weights, time);
         return true;
     }},
    {"ModelResized",
     [](const fs::path& folder) {
         // The same tensors in half precision: another size and header, the same values.
         fs::copy_file(test::oracleFolder() / "model-f16" / ParakeetModel::kWeightsFile,
                       folder / ParakeetModel::kWeightsFile, fs::copy_options::overwrite_existing);
         return false;
     }},
    {"CacheTruncated",
     [](const fs::path& folder) {
         fs::resize_file(cacheOf(folder), fs::file_size(cacheOf(folder)) / 2);
         return false;
     }},
    {"CacheCutByOneByte",
     [](const fs::path& folder) {
         fs::resize_file(cacheOf(folder), fs::file_size(cacheOf(folder)) - 1);
         return false;
     }},
    {"CacheEmpty",
     [](const fs::path& folder) {
         fs::resize_file(cacheOf(folder), 0);
         return false;
     }},
    {"ByteFlippedInHeader",
     [](const fs::path& folder) {
         flipByte(cacheOf(folder), [](const std::string&) { return size_t(17); });
         return false;
     }},
    {"ByteFlippedInIndex",
     [](const fs::path& folder) {
         // In the middle of the index, which starts after the 64-byte header.
         flipByte(cacheOf(folder), [](const std::string& b) { return size_t(64 + word(b, 16) / 2); });
         return false;
     }},
    {"ByteFlippedInBody",
     [](const fs::path& folder) {
         flipByte(cacheOf(folder),
                  [](const std::string& b) { return size_t(word(b, 32) + word(b, 40) / 2); });
         return false;
     }},
    {"LastByteOfBodyFlipped",
     [](const fs::path& folder) {
         flipByte(cacheOf(folder), [](const std::string& b) { return b.size() - 1; });
         return false;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParakeetStaleCache, ::testing::ValuesIn(kStaleness),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetPackedCache, ACopyThatCannotBeWrittenLeavesTheLoadWorking) {
    // A folder in the copy's place makes writing it fail even for root, to whom permissions do not apply.
    test::TempFolder temp;
    const fs::path folder = copyModel(temp / "model");
    test::TempFolder fresh;
    const Output want = run(copyModel(fresh / "model"));
    fs::create_directory(cacheOf(folder));
    test::CapturedLog log;
    expectSame(run(folder), want);
    int written = 0;
    for (const auto& line : log.lines()) written += line.find("without a packed copy") != std::string::npos;
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(fs::is_directory(cacheOf(folder)));
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

// Run only inside the children that AnotherPathsCopyIsMadeAgain starts, each under a KESSA_MAX_ISA cap:
// loads the folder it is given, says whether the copy was made again, and checks the result against a
// load that has no copy.
TEST(ParakeetPackedCacheChild, LoadsTheFolder) {
    const char* folder = std::getenv("KESSA_PARAKEET_CACHE_CHILD");
    if (!folder) GTEST_SKIP() << "run by ParakeetPackedCache.AnotherPathsCopyIsMadeAgain";
    bool rebuilt = false;
    {
        test::CapturedLog log;
        const Output got = run(folder);
        // A second load in the same process must take the copy the first one left or used.
        expectSame(run(folder), got);
        rebuilt = loggedRebuild(log);
        test::TempFolder fresh;
        expectSame(got, run(copyModelOf(folder, fresh / "model")));
    }
    std::printf("packed again: %s\n", rebuilt ? "yes" : "no");
}

// Loads `folder` twice in a child under the KESSA_MAX_ISA cap `cap` (and OMP_THREAD_LIMIT `threadLimit`,
// OMP_NUM_THREADS `startThreads`, unless 0), which checks its result against a load without a copy;
// whether it made the copy again.
bool loadInChild(const fs::path& folder, const char* cap, int threadLimit = 0, int startThreads = 0) {
    const auto run = test::inChild([&](int out) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("KESSA_MAX_ISA", cap, 1);
        if (threadLimit > 0) ::setenv("OMP_THREAD_LIMIT", std::to_string(threadLimit).c_str(), 1);
        if (startThreads > 0) ::setenv("OMP_NUM_THREADS", std::to_string(startThreads).c_str(), 1);
        ::setenv("KESSA_PARAKEET_CACHE_CHILD", folder.c_str(), 1);
        ::execl("/proc/self/exe", "kessa_parakeet_tests", "--gtest_filter=ParakeetPackedCacheChild.LoadsTheFolder",
                static_cast<char*>(nullptr));
        _exit(127);
    });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << cap << ": " << run.output;
    EXPECT_NE(run.output.find("[       OK ]"), std::string::npos) << run.output;
    if (run.output.find("packed again: yes") != std::string::npos) return true;
    EXPECT_NE(run.output.find("packed again: no"), std::string::npos) << run.output;
    return false;
}

// The eight-bit layouts differ by path (seven-bit rows in groups of 32 on AVX2, oneDNN's own with
// AVX-512), and so do the float ones (a BF16 model's float weights kept as halves below AVX-512, packed
// in bfloat16 with it): a copy made on one path is made again on another, never read as its own.
TEST(ParakeetPackedCache, AnotherPathsCopyIsMadeAgain) {
    if (!processorRuns(Isa::avx512) || !processorHasAvxVnni())
        GTEST_SKIP() << "this processor lacks AVX-512 or AVX-VNNI, so it runs fewer than the three paths";
    test::TempFolder temp;
    const fs::path folder = copyModel(temp / "model", "model-bf16");
    EXPECT_FALSE(loadInChild(folder, "avx2"));  // no copy yet: made, not made again
    EXPECT_FALSE(loadInChild(folder, "avx2"));
    EXPECT_TRUE(loadInChild(folder, "avx-vnni"));
    EXPECT_TRUE(loadInChild(folder, "avx512"));
    EXPECT_TRUE(loadInChild(folder, "avx2"));
}

// oneDNN lays a packed weight out for the team it plans for: a copy made by a process held to one
// thread is read right by one with every thread, and the other way round.
TEST(ParakeetPackedCache, AnotherTeamsCopyIsReadRight) {
    if (!processorRuns(Isa::avx512)) GTEST_SKIP() << "only oneDNN's layouts, used with AVX-512, follow the team";
    test::TempFolder temp;
    const fs::path folder = copyModel(temp / "model");
    loadInChild(folder, "avx512", 1);
    loadInChild(folder, "avx512");
    loadInChild(folder, "avx512", 1);
    // A process started with one thread still runs its products on every processor: its copy is
    // planned for those, once, not for the thread it started with and then again.
    test::TempFolder again;
    const fs::path other = copyModel(again / "model");
    EXPECT_FALSE(loadInChild(other, "avx512", 0, 1));
    EXPECT_FALSE(loadInChild(other, "avx512", 0, 1));
}

}  // namespace
}  // namespace kessa
