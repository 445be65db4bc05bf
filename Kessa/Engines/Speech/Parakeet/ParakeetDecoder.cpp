#include "Kessa/Engines/Speech/Parakeet/ParakeetDecoder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kessa {

namespace {

constexpr const char* kWordStart = "\u2581";

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// One utterance's scoring state: the encoder rows' joint projections, the LSTM's state and the
// prediction's joint projection for the tokens emitted so far.
class Scores {
  public:
    Scores(const ParakeetConfig& c, const ParakeetWeights& w, const ParakeetMatrix& rows)
        : c_(c), w_(w), encoder_(rows.rows, c.jointWidth), hidden_(c.predictionLayers),
          cell_(c.predictionLayers), prediction_(c.jointWidth), joint_(c.jointWidth), logits_(c.jointOutputs()),
          gates_(4 * size_t(c.predictionWidth)), recurrent_(gates_.size()) {
        w.jointEncoder.apply(rows.values.data(), rows.rows, encoder_.values.data());
        for (int t = 0; t < encoder_.rows; ++t)
            for (int j = 0; j < c.jointWidth; ++j) encoder_.row(t)[j] += w.jointEncoderBias[j];
        for (int layer = 0; layer < c.predictionLayers; ++layer) {
            hidden_[layer].assign(c.predictionWidth, 0.0f);
            cell_[layer].assign(c.predictionWidth, 0.0f);
        }
        // Before any token the network reads a zero input (the blank's embedding).
        step(std::vector<float>(c.predictionWidth, 0.0f).data());
    }

    const float* logits(int frame) {
        const float* encoder = encoder_.row(frame);
        for (int j = 0; j < c_.jointWidth; ++j) joint_[j] = std::max(0.0f, encoder[j] + prediction_[j]);
        w_.jointOut.apply(joint_.data(), 1, logits_.data());
        for (size_t o = 0; o < logits_.size(); ++o) logits_[o] += w_.jointOutBias[o];
        return logits_.data();
    }

    void emit(int token) { step(w_.embedding.data() + size_t(token) * c_.predictionWidth); }

  private:
    void step(const float* input) {
        const int h = c_.predictionWidth;
        const float* x = input;
        for (int layer = 0; layer < c_.predictionLayers; ++layer) {
            w_.lstmInput[layer].apply(x, 1, gates_.data());
            w_.lstmHidden[layer].apply(hidden_[layer].data(), 1, recurrent_.data());
            for (size_t g = 0; g < gates_.size(); ++g) gates_[g] += recurrent_[g] + w_.lstmBias[layer][g];
            for (int i = 0; i < h; ++i) {
                const float in = sigmoid(gates_[i]), forget = sigmoid(gates_[h + i]);
                const float candidate = std::tanh(gates_[2 * h + i]), out = sigmoid(gates_[3 * h + i]);
                cell_[layer][i] = forget * cell_[layer][i] + in * candidate;
                hidden_[layer][i] = out * std::tanh(cell_[layer][i]);
            }
            x = hidden_[layer].data();
        }
        w_.jointPrediction.apply(x, 1, prediction_.data());
        for (int j = 0; j < c_.jointWidth; ++j) prediction_[j] += w_.jointPredictionBias[j];
    }

    const ParakeetConfig& c_;
    const ParakeetWeights& w_;
    ParakeetMatrix encoder_;
    std::vector<std::vector<float>> hidden_, cell_;
    std::vector<float> prediction_, joint_, logits_, gates_, recurrent_;
};

}  // namespace

std::vector<ParakeetToken> ParakeetDecoder::decode(const ParakeetMatrix& rows) const {
    if (rows.rows == 0) return {};
    Scores scores(config_, weights_, rows);
    return tdtGreedy(rows.rows, config_.vocabularySize, config_.durations, config_.maxSymbols, scores);
}

ParakeetMatrix ParakeetDecoder::firstLogits(const ParakeetMatrix& rows) const {
    ParakeetMatrix logits(rows.rows, config_.jointOutputs());
    if (rows.rows == 0) return logits;
    Scores scores(config_, weights_, rows);
    for (int t = 0; t < rows.rows; ++t) std::copy_n(scores.logits(t), logits.columns, logits.row(t));
    return logits;
}

std::string tokenText(const std::vector<ParakeetToken>& tokens, const std::vector<std::string>& vocabulary) {
    const std::string_view mark = kWordStart;
    std::string text;
    for (const auto& token : tokens) {
        std::string_view piece = vocabulary.at(token.id);
        for (size_t at = piece.find(mark); at != std::string_view::npos; at = piece.find(mark)) {
            text.append(piece.substr(0, at));
            text.push_back(' ');
            piece.remove_prefix(at + mark.size());
        }
        text.append(piece);
    }
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::vector<SpeechWord> tokenWords(const std::vector<ParakeetToken>& tokens,
                                   const std::vector<std::string>& vocabulary, double frameSeconds) {
    const std::string mark = kWordStart;
    std::vector<SpeechWord> words;
    for (const auto& token : tokens) {
        std::string piece = vocabulary.at(token.id);
        const bool starts = words.empty() || piece.rfind(mark, 0) == 0;
        for (size_t at = piece.find(mark); at != std::string::npos; at = piece.find(mark))
            piece.erase(at, mark.size());
        const double start = token.frame * frameSeconds;
        const double end = (token.frame + token.duration) * frameSeconds;
        if (starts) {
            // A word mark on its own, with nothing yet after it, opens no word of its own.
            if (!words.empty() && words.back().text.empty()) words.pop_back();
            words.push_back({piece, start, end, token.confidence});
        } else {
            words.back().text += piece;
            words.back().end = std::max(words.back().end, end);
            words.back().confidence = std::min(words.back().confidence, token.confidence);
        }
    }
    if (!words.empty() && words.back().text.empty()) words.pop_back();
    return words;
}

}  // namespace kessa
