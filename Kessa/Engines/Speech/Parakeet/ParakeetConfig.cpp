#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "KessaCore/Base/Error.h"

namespace kessa {

using nlohmann::json;

std::string speechModelLoadError(const std::string& detail) {
    return "The speech model could not be loaded: " + detail;
}

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw Error(speechModelLoadError(detail));
}

// The value at a dotted path, or null when a section or the field is absent.
const json* find(const json& root, const std::string& path) {
    const json* node = &root;
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = std::min(path.find('.', begin), path.size());
        const std::string key = path.substr(begin, end - begin);
        if (!node->is_object()) return nullptr;
        const auto found = node->find(key);
        if (found == node->end() || found->is_null()) return nullptr;
        node = &*found;
        begin = end + 1;
    }
    return node;
}

const json& required(const json& root, const std::string& path) {
    const json* value = find(root, path);
    if (!value) fail("config.json has no " + path + ".");
    return *value;
}

int positive(const json& root, const std::string& path, int limit = 1 << 20) {
    const json& value = required(root, path);
    if (!value.is_number_integer() || value.get<int64_t>() <= 0 || value.get<int64_t>() > limit)
        fail("config.json's " + path + " is not a positive whole number in range.");
    return value.get<int>();
}

double number(const json& root, const std::string& path, double fallback) {
    const json* value = find(root, path);
    if (!value) return fallback;
    if (!value->is_number() || !std::isfinite(value->get<double>()))
        fail("config.json's " + path + " is not a number.");
    return value->get<double>();
}

bool flag(const json& root, const std::string& path) {
    const json& value = required(root, path);
    if (!value.is_boolean()) fail("config.json's " + path + " is not true or false.");
    return value.get<bool>();
}

std::string text(const json& root, const std::string& path) {
    const json& value = required(root, path);
    if (!value.is_string()) fail("config.json's " + path + " is not a text.");
    return value.get<std::string>();
}

void expect(const json& root, const std::string& path, const std::string& wanted) {
    if (text(root, path) != wanted) fail("config.json's " + path + " is not \"" + wanted + "\", the only kind supported.");
}

}  // namespace

int ParakeetConfig::subsampledBins() const {
    int bins = melBins;
    for (int factor = subsamplingFactor; factor > 1; factor /= 2) bins = strideTwoLength(bins);
    return bins;
}

ParakeetConfig ParakeetConfig::parse(const json& root) {
    if (!root.is_object()) fail("config.json is not a JSON object.");
    ParakeetConfig c;

    c.sampleRate = positive(root, "preprocessor.sample_rate", 192000);
    const double window = number(root, "preprocessor.window_size", 0.025);
    const double stride = number(root, "preprocessor.window_stride", 0.01);
    c.windowSamples = static_cast<int>(window * c.sampleRate);
    c.hopSamples = static_cast<int>(stride * c.sampleRate);
    c.fftSize = positive(root, "preprocessor.n_fft", 1 << 16);
    c.melBins = positive(root, "preprocessor.features", 4096);
    if (c.hopSamples <= 0 || c.windowSamples <= 1 || c.windowSamples > c.fftSize)
        fail("config.json's preprocessor window does not fit its n_fft.");
    expect(root, "preprocessor.normalize", "per_feature");
    expect(root, "preprocessor.window", "hann");
    if (const json* log = find(root, "preprocessor.log"); log && *log != true)
        fail("config.json's preprocessor.log is not true, the only kind supported.");
    if (const json* splicing = find(root, "preprocessor.frame_splicing"); splicing && *splicing != 1)
        fail("config.json's preprocessor.frame_splicing is not 1, the only kind supported.");
    c.preemphasis = number(root, "preprocessor.preemph", 0.97);
    c.magnitudePower = number(root, "preprocessor.mag_power", 2.0);
    c.logGuard = number(root, "preprocessor.log_zero_guard_value", 0x1p-24);
    c.padValue = number(root, "preprocessor.pad_value", 0.0);

    if (positive(root, "encoder.feat_in") != c.melBins)
        fail("config.json's encoder.feat_in differs from preprocessor.features.");
    c.layers = positive(root, "encoder.n_layers", 1000);
    c.modelWidth = positive(root, "encoder.d_model");
    c.heads = positive(root, "encoder.n_heads", 1024);
    if (c.modelWidth % c.heads != 0) fail("config.json's encoder.d_model is not a multiple of n_heads.");
    // Positions are encoded as sine and cosine pairs.
    if (c.modelWidth % 2 != 0) fail("config.json's encoder.d_model is odd.");
    c.feedForwardWidth = c.modelWidth * positive(root, "encoder.ff_expansion_factor", 64);
    expect(root, "encoder.subsampling", "dw_striding");
    c.subsamplingFactor = positive(root, "encoder.subsampling_factor", 64);
    if (c.subsamplingFactor != 8) fail("config.json's encoder.subsampling_factor is not 8, the only one supported.");
    c.subsamplingChannels = positive(root, "encoder.subsampling_conv_channels");
    if (const json* causal = find(root, "encoder.causal_downsampling"); causal && *causal != false)
        fail("config.json's encoder.causal_downsampling is set; only centred subsampling is supported.");
    expect(root, "encoder.self_attention_model", "rel_pos");
    if (const json* context = find(root, "encoder.att_context_size");
        context && *context != json::array({-1, -1}))
        fail("config.json's encoder.att_context_size is not [-1, -1]; only full attention is supported.");
    c.convKernel = positive(root, "encoder.conv_kernel_size", 1023);
    if (c.convKernel % 2 == 0) fail("config.json's encoder.conv_kernel_size is even.");
    expect(root, "encoder.conv_norm_type", "batch_norm");
    c.useBias = flag(root, "encoder.use_bias");
    c.xscaling = flag(root, "encoder.xscaling");
    if (const json* untie = find(root, "encoder.untie_biases"); untie && *untie != true)
        fail("config.json's encoder.untie_biases is not true, the only kind supported.");

    c.vocabularySize = positive(root, "decoder.vocab_size");
    c.predictionWidth = positive(root, "decoder.prednet.pred_hidden");
    // A hidden size of its own, when given and positive, overrides pred_hidden for the recurrent layers.
    if (const json* rnn = find(root, "decoder.prednet.rnn_hidden_size");
        rnn && rnn->is_number_integer() && rnn->get<int64_t>() > 0 && rnn->get<int64_t>() != c.predictionWidth)
        fail("config.json's decoder.prednet.rnn_hidden_size differs from pred_hidden; that is not supported.");
    c.predictionLayers = positive(root, "decoder.prednet.pred_rnn_layers", 64);

    if (positive(root, "joint.num_classes") != c.vocabularySize)
        fail("config.json's joint.num_classes differs from decoder.vocab_size.");
    c.jointWidth = positive(root, "joint.jointnet.joint_hidden");
    if (positive(root, "joint.jointnet.encoder_hidden") != c.modelWidth)
        fail("config.json's joint.jointnet.encoder_hidden differs from encoder.d_model.");
    if (positive(root, "joint.jointnet.pred_hidden") != c.predictionWidth)
        fail("config.json's joint.jointnet.pred_hidden differs from decoder.prednet.pred_hidden.");
    expect(root, "joint.jointnet.activation", "relu");
    const json& vocabulary = required(root, "joint.vocabulary");
    if (!vocabulary.is_array() || vocabulary.size() != size_t(c.vocabularySize))
        fail("config.json's joint.vocabulary does not hold decoder.vocab_size pieces.");
    for (const auto& piece : vocabulary) {
        if (!piece.is_string()) fail("config.json's joint.vocabulary holds something other than text.");
        c.vocabulary.push_back(piece.get<std::string>());
    }

    if (const json* languages = find(root, "languages")) {
        if (!languages->is_array()) fail("config.json's languages is not a list.");
        for (const auto& code : *languages) {
            if (!code.is_string() || code.get<std::string>().empty())
                fail("config.json's languages holds something other than language codes.");
            c.languages.push_back(code.get<std::string>());
        }
    }

    expect(root, "decoding.model_type", "tdt");
    const json* durations = find(root, "decoding.durations");
    if (!durations) durations = find(root, "model_defaults.tdt_durations");
    if (!durations || !durations->is_array() || durations->empty())
        fail("config.json has no decoding.durations.");
    c.durations.clear();
    for (const auto& d : *durations) {
        if (!d.is_number_integer() || d.get<int64_t>() < 0 || d.get<int64_t>() > 1000)
            fail("config.json's decoding.durations holds something other than small whole numbers.");
        c.durations.push_back(d.get<int>());
    }
    if (positive(root, "joint.num_extra_outputs") != int(c.durations.size()))
        fail("config.json's joint.num_extra_outputs differs from the number of durations.");
    c.maxSymbols = positive(root, "decoding.greedy.max_symbols", 1000);
    return c;
}

ParakeetConfig ParakeetConfig::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("config.json cannot be read.");
    const json root = json::parse(in, nullptr, false);
    if (root.is_discarded()) fail("config.json is not valid JSON.");
    return parse(root);
}

}  // namespace kessa
