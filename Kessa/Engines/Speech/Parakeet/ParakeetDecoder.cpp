#include "Kessa/Engines/Speech/Parakeet/ParakeetDecoder.h"

#include <algorithm>
#include <cmath>
#include <optional>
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

namespace {

// A byte-fallback piece, "<0xNN>" with two upper-case hex digits: its byte.
std::optional<unsigned char> pieceByte(std::string_view piece) {
    if (piece.size() != 6 || piece.substr(0, 3) != "<0x" || piece.back() != '>') return std::nullopt;
    unsigned value = 0;
    for (char c : piece.substr(3, 2)) {
        if (c >= '0' && c <= '9') value = value * 16 + unsigned(c - '0');
        else if (c >= 'A' && c <= 'F') value = value * 16 + unsigned(c - 'A' + 10);
        else return std::nullopt;
    }
    return static_cast<unsigned char>(value);
}

// "<unk>", "<s>", "</s>", "<pad>" and their kind: pieces that stand for no text.
bool isControlPiece(std::string_view piece) {
    return piece.size() > 2 && piece.front() == '<' && piece.back() == '>' &&
           piece.find(kWordStart) == std::string_view::npos;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8Sequence(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range, narrower after some leads
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

// Bytes as UTF-8 text, each byte that starts no well-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes) {
    std::string text;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8Sequence(bytes, at);
        if (length == 0) {
            text += "\uFFFD";
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

}  // namespace

std::string tokenText(const std::vector<ParakeetToken>& tokens, const std::vector<std::string>& vocabulary) {
    std::string text;
    for (const SpeechWord& word : tokenWords(tokens, vocabulary, 0)) {
        if (!text.empty()) text += ' ';
        text += word.text;
    }
    return text;
}

std::vector<SpeechWord> tokenWords(const std::vector<ParakeetToken>& tokens,
                                   const std::vector<std::string>& vocabulary, double frameSeconds) {
    const std::string_view mark = kWordStart;
    std::vector<SpeechWord> words;
    // Byte pieces in a row spell one UTF-8 text together.
    std::string bytes;
    const auto flush = [&] {
        if (bytes.empty()) return;
        words.back().text += validUtf8(bytes);
        bytes.clear();
    };
    for (const auto& token : tokens) {
        std::string_view piece = vocabulary.at(token.id);
        const auto byte = pieceByte(piece);
        if (!byte && isControlPiece(piece)) continue;
        const double start = token.frame * frameSeconds;
        const double end = (token.frame + token.duration) * frameSeconds;
        const auto open = [&] {
            flush();
            words.push_back({{}, start, end, token.confidence});
        };
        const auto extend = [&] {
            words.back().end = std::max(words.back().end, end);
            words.back().confidence = std::min(words.back().confidence, token.confidence);
        };
        const bool marked = piece.substr(0, mark.size()) == mark;
        // The first token opens a word even without a mark.
        if (words.empty() || marked) {
            open();
            if (marked) piece.remove_prefix(mark.size());
        } else {
            extend();
        }
        if (byte) {
            bytes.push_back(static_cast<char>(*byte));
            continue;
        }
        flush();
        // Every further mark is a space too, and opens a word within this token's time.
        for (size_t at = piece.find(mark); at != std::string_view::npos; at = piece.find(mark)) {
            words.back().text.append(piece.substr(0, at));
            piece.remove_prefix(at + mark.size());
            open();
        }
        words.back().text.append(piece);
    }
    if (!words.empty()) flush();
    // A mark with nothing after it before the next mark makes no word.
    std::erase_if(words, [](const SpeechWord& word) { return word.text.empty(); });
    return words;
}

}  // namespace kessa
