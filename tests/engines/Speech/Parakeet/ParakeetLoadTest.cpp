// Loading a model folder: what fits loads, and what does not is refused with one sentence naming the
// first field or tensor that differs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "KessaCore/Base/Error.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct StoredTensor {
    std::string type;
    std::vector<int64_t> shape;
    std::string bytes;
};
using Tensors = std::map<std::string, StoredTensor>;

Tensors readTensors(const fs::path& file) {
    const auto weights = SafetensorsWeights::openFile(file);
    Tensors tensors;
    for (const auto& [name, view] : weights.tensors()) {
        const char* type = view.type == TensorType::float32 ? "F32" : view.type == TensorType::float16 ? "F16" : "BF16";
        tensors[name] = {type, view.shape, std::string(reinterpret_cast<const char*>(view.data), view.bytes)};
    }
    return tensors;
}

void writeTensors(const fs::path& file, const Tensors& tensors) {
    json header = json::object();
    std::string data;
    for (const auto& [name, tensor] : tensors) {
        header[name] = {{"dtype", tensor.type}, {"shape", tensor.shape},
                        {"data_offsets", {data.size(), data.size() + tensor.bytes.size()}}};
        data += tensor.bytes;
    }
    const std::string text = header.dump();
    const uint64_t size = text.size();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&size), 8);
    out << text << data;
}

// A copy of the reference's F32 model with its tensors and configuration edited.
fs::path editedModel(const test::TempFolder& temp, const std::function<void(Tensors&)>& editTensors,
                     const std::function<void(json&)>& editConfig = {}) {
    const fs::path source = test::oracleFolder() / "model-f32";
    const fs::path folder = temp / "model";
    fs::create_directories(folder);
    Tensors tensors = readTensors(source / "model.safetensors");
    if (editTensors) editTensors(tensors);
    writeTensors(folder / "model.safetensors", tensors);
    json config = json::parse(test::readFile(source / "config.json"));
    if (editConfig) editConfig(config);
    test::writeFile(folder / "config.json", config.dump());
    return folder;
}

std::string loadError(const fs::path& folder) {
    try {
        ParakeetModel::load(folder);
    } catch (const Error& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(ParakeetLoad, ARewrittenCopyLoadsAndReadsItsConfiguration) {
    test::TempFolder temp;
    const auto model = ParakeetModel::load(editedModel(temp, {}));
    const ParakeetConfig& c = model->config();
    EXPECT_EQ(c.modelWidth, 64);
    EXPECT_EQ(c.heads, 2);
    EXPECT_EQ(c.layers, 2);
    EXPECT_EQ(c.hopSamples, 160);
    EXPECT_EQ(c.windowSamples, 400);
    EXPECT_EQ(c.durations, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(c.maxSymbols, 10);
    EXPECT_EQ(c.vocabulary.size(), size_t(c.vocabularySize));
    EXPECT_FALSE(c.useBias);
    EXPECT_FALSE(c.xscaling);
}

struct RefusalCase {
    const char* name;
    std::function<void(Tensors&)> tensors;
    std::function<void(json&)> config;
    std::string sentence;
};

class ParakeetRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ParakeetRefusal, NamesWhatDiffers) {
    test::TempFolder temp;
    const auto& c = GetParam();
    EXPECT_EQ(loadError(editedModel(temp, c.tensors, c.config)), "The speech model could not be loaded: " + c.sentence);
}

const std::string kQuery = "encoder.layers.1.self_attn.linear_q.weight";

INSTANTIATE_TEST_SUITE_P(
    Folders, ParakeetRefusal,
    ::testing::Values(
        RefusalCase{"MissingTensor", [](Tensors& t) { t.erase(kQuery); }, {},
                    "the tensor " + kQuery + " is missing from model.safetensors."},
        RefusalCase{"MisshapenTensor",
                    [](Tensors& t) { t[kQuery].shape = {32, 128}; }, {},
                    "the tensor " + kQuery + " has the shape [32, 128] where the configuration implies [64, 64]."},
        RefusalCase{"ExtraTensor", [](Tensors& t) { t["encoder.layers.0.self_attn.linear_q.bias"] = {"F32", {64}, std::string(256, '\0')}; },
                    {},
                    "model.safetensors holds the tensor encoder.layers.0.self_attn.linear_q.bias, which the "
                    "configuration does not have."},
        RefusalCase{"BiasesTheConfigurationAsksFor", {}, [](json& c) { c["encoder"]["use_bias"] = true; },
                    "the tensor encoder.layers.0.feed_forward1.linear1.bias is missing from model.safetensors."},
        RefusalCase{"WrongWidthInTheConfiguration", {}, [](json& c) { c["encoder"]["ff_expansion_factor"] = 2; },
                    "the tensor encoder.layers.0.feed_forward1.linear1.weight has the shape [256, 64] where the "
                    "configuration implies [128, 64]."},
        RefusalCase{"WidthsThatDisagree", {}, [](json& c) { c["encoder"]["d_model"] = 32; },
                    "config.json's joint.jointnet.encoder_hidden differs from encoder.d_model."},
        RefusalCase{"FewerLayersThanTheFile", {}, [](json& c) { c["encoder"]["n_layers"] = 1; },
                    "model.safetensors holds the tensor encoder.layers.1.conv.batch_norm.bias, which the "
                    "configuration does not have."},
        RefusalCase{"NoBiasField", {}, [](json& c) { c["encoder"].erase("use_bias"); },
                    "config.json has no encoder.use_bias."},
        RefusalCase{"NotATokenAndDurationModel", {}, [](json& c) { c["decoding"]["model_type"] = "rnnt"; },
                    "config.json's decoding.model_type is not \"tdt\", the only kind supported."},
        RefusalCase{"VocabularyOfAnotherSize", {}, [](json& c) { c["joint"]["vocabulary"].erase(0); },
                    "config.json's joint.vocabulary does not hold decoder.vocab_size pieces."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetLoad, RefusesATruncatedFileAndAFolderWithoutOne) {
    test::TempFolder temp;
    const fs::path folder = editedModel(temp, {});
    const fs::path weights = folder / "model.safetensors";
    fs::resize_file(weights, fs::file_size(weights) / 2);
    const std::string truncated = loadError(folder);
    EXPECT_EQ(truncated.rfind("The speech model could not be loaded: ", 0), 0u) << truncated;
    EXPECT_NE(truncated.find("lies outside the file"), std::string::npos) << truncated;
    fs::remove(weights);
    EXPECT_EQ(loadError(folder).rfind("The speech model could not be loaded: cannot open model.safetensors", 0), 0u);
    fs::remove(folder / "config.json");
    EXPECT_EQ(loadError(folder), "The speech model could not be loaded: config.json cannot be read.");
}

TEST(ParakeetLoad, ReadsRecurrentMatricesStoredEitherWay) {
    // Older converters stored the gate matrices transposed, (in, 4 hidden); both load to the same model.
    test::TempFolder temp;
    const auto signal = test::oracleCase("speech");
    const auto plain = ParakeetModel::load(test::oracleFolder() / "model-f32");
    const auto transposed = ParakeetModel::load(editedModel(temp, [](Tensors& t) {
        for (const std::string name : {"decoder.prediction.dec_rnn.lstm.0.Wx", "decoder.prediction.dec_rnn.lstm.1.Wh"}) {
            StoredTensor& tensor = t[name];
            const int64_t rows = tensor.shape[0], columns = tensor.shape[1];
            std::string bytes(tensor.bytes.size(), '\0');
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < columns; ++c)
                    std::memcpy(&bytes[(c * rows + r) * 4], &tensor.bytes[(r * columns + c) * 4], 4);
            tensor = {"F32", {columns, rows}, bytes};
        }
    }));
    const auto rows = signal.rowMatrix();
    EXPECT_EQ(plain->decode(rows), transposed->decode(rows));
}

}  // namespace
}  // namespace kessa
