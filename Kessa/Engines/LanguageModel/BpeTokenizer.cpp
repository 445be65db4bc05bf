#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <queue>
#include <sstream>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw Error(modelLoadError(detail));
}

// GPT-2's printable stand-ins for the 256 byte values: printable Latin-1 bytes stand for themselves,
// the others take the code points from U+0100 on, in order.
struct ByteAlphabet {
    std::string forward[256];
    std::unordered_map<uint32_t, uint8_t> backward;

    ByteAlphabet() {
        int next = 0;
        for (int b = 0; b < 256; ++b) {
            const bool printable =
                (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            const uint32_t codePoint = printable ? uint32_t(b) : uint32_t(256 + next++);
            const icu::UnicodeString text{static_cast<UChar32>(codePoint)};
            forward[b] = unicode::toUtf8(text);
            backward[codePoint] = uint8_t(b);
        }
    }
};

const ByteAlphabet& byteAlphabet() {
    static const ByteAlphabet alphabet;
    return alphabet;
}

uint64_t pairKey(int32_t a, int32_t b) {
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

// The Split pattern of the pre-tokeniser, wherever the file puts it.
std::optional<std::string> splitPattern(const nlohmann::json& preTokenizer) {
    if (!preTokenizer.is_object()) return std::nullopt;
    if (preTokenizer.value("type", "") == "Split" && preTokenizer.contains("pattern") &&
        preTokenizer["pattern"].is_object() && preTokenizer["pattern"].contains("Regex") &&
        preTokenizer["pattern"]["Regex"].is_string())
        return preTokenizer["pattern"]["Regex"].get<std::string>();
    if (preTokenizer.contains("pretokenizers") && preTokenizer["pretokenizers"].is_array())
        for (const auto& inner : preTokenizer["pretokenizers"])
            if (auto found = splitPattern(inner)) return found;
    return std::nullopt;
}

}  // namespace

BpeTokenizer::~BpeTokenizer() = default;

std::unique_ptr<BpeTokenizer> BpeTokenizer::load(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) fail("the folder holds no tokenizer.json.");
    std::stringstream text;
    text << stream.rdbuf();
    return parse(text.str());
}

std::unique_ptr<BpeTokenizer> BpeTokenizer::parse(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("model") || !json["model"].is_object())
        fail("tokenizer.json is malformed.");
    const auto& model = json["model"];
    if (model.value("type", "BPE") != "BPE") fail("tokenizer.json is not a BPE tokenizer.");
    if (!model.contains("vocab") || !model["vocab"].is_object() || !model.contains("merges") ||
        !model["merges"].is_array())
        fail("tokenizer.json lacks its vocabulary or merges.");
    std::unique_ptr<BpeTokenizer> tokenizer(new BpeTokenizer());
    BpeTokenizer& t = *tokenizer;
    constexpr int64_t kLargestId = 1 << 22;
    auto setToken = [&](int64_t id, const std::string& content) {
        if (id < 0 || id > kLargestId) fail("tokenizer.json has an out-of-range token identifier.");
        if (size_t(id) >= t.tokens_.size()) t.tokens_.resize(size_t(id) + 1);
        t.tokens_[size_t(id)] = content;
        t.maxId_ = std::max(t.maxId_, int32_t(id));
    };
    for (auto& [token, id] : model["vocab"].items()) {
        if (!id.is_number_integer()) fail("tokenizer.json has a malformed vocabulary.");
        t.vocabulary_[token] = id.get<int32_t>();
        setToken(id.get<int64_t>(), token);
    }
    int32_t rank = 0;
    for (const auto& merge : model["merges"]) {
        std::string left, right;
        if (merge.is_string()) {
            const std::string pair = merge.get<std::string>();
            const size_t space = pair.find(' ', 1);
            if (space == std::string::npos) fail("tokenizer.json has a malformed merge.");
            left = pair.substr(0, space);
            right = pair.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            fail("tokenizer.json has a malformed merge.");
        }
        auto a = t.vocabulary_.find(left), b = t.vocabulary_.find(right),
             merged = t.vocabulary_.find(left + right);
        if (a == t.vocabulary_.end() || b == t.vocabulary_.end() || merged == t.vocabulary_.end())
            fail("tokenizer.json has a merge of unknown tokens.");
        t.merges_.emplace(pairKey(a->second, b->second), std::make_pair(rank++, merged->second));
    }
    if (json.contains("added_tokens") && json["added_tokens"].is_array()) {
        for (const auto& entry : json["added_tokens"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() ||
                !entry.contains("content") || !entry["content"].is_string() ||
                entry["content"].get<std::string>().empty())
                fail("tokenizer.json has a malformed added token.");
            Added added{entry["content"].get<std::string>(), entry["id"].get<int32_t>(),
                        entry.value("special", false)};
            setToken(added.id, added.content);
            t.added_.push_back(added);
        }
    }
    std::sort(t.added_.begin(), t.added_.end(),
              [](const Added& a, const Added& b) { return a.content.size() > b.content.size(); });
    t.special_.assign(size_t(t.maxId_) + 1, false);
    t.addedIds_.assign(size_t(t.maxId_) + 1, false);
    for (const auto& added : t.added_) {
        t.special_[size_t(added.id)] = added.special;
        t.addedIds_[size_t(added.id)] = true;
    }
    if (json.contains("normalizer") && json["normalizer"].is_object()) {
        const std::string type = json["normalizer"].value("type", "");
        if (type == "NFC")
            t.normalizeNfc_ = true;
        else if (type != "")
            fail("tokenizer.json asks for an unsupported normaliser.");
    }
    const auto pattern = json.contains("pre_tokenizer") ? splitPattern(json["pre_tokenizer"]) : std::nullopt;
    if (!pattern) fail("tokenizer.json has no split pattern.");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    t.pattern_.reset(icu::RegexPattern::compile(unicode::toUnicode(*pattern), 0, parseError, status));
    if (U_FAILURE(status) || !t.pattern_) fail("tokenizer.json has a split pattern that cannot be read.");
    return tokenizer;
}

void BpeTokenizer::encodePiece(const std::string& piece, std::vector<int32_t>& out) const {
    const ByteAlphabet& alphabet = byteAlphabet();
    std::vector<int32_t> symbols;
    symbols.reserve(piece.size());
    for (unsigned char byte : piece) {
        auto found = vocabulary_.find(alphabet.forward[byte]);
        if (found == vocabulary_.end()) throw Error("The language model's tokenizer cannot write this text.");
        symbols.push_back(found->second);
    }
    // Merge the best-ranked adjacent pair until none is left, the leftmost among equals. The symbols form
    // a linked list over their first positions and the candidate pairs a queue ordered by (rank, position),
    // so a piece of any length costs n log n; a queued pair whose symbols have changed since is skipped.
    const size_t count = symbols.size();
    if (count < 2) {
        out.insert(out.end(), symbols.begin(), symbols.end());
        return;
    }
    std::vector<size_t> next(count), previous(count);
    for (size_t i = 0; i < count; ++i) {
        next[i] = i + 1;
        previous[i] = i - 1;  // wraps for the first, which is never read
    }
    struct Candidate {
        int32_t rank;
        size_t left;
        int32_t leftSymbol, rightSymbol, merged;
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    auto consider = [&](size_t left) {
        const size_t right = next[left];
        if (right >= count) return;
        auto found = merges_.find(pairKey(symbols[left], symbols[right]));
        if (found != merges_.end())
            queue.push({found->second.first, left, symbols[left], symbols[right], found->second.second});
    };
    for (size_t i = 0; i + 1 < count; ++i) consider(i);
    std::vector<bool> gone(count, false);
    while (!queue.empty()) {
        const Candidate best = queue.top();
        queue.pop();
        const size_t left = best.left, right = next[left];
        if (gone[left] || right >= count || symbols[left] != best.leftSymbol ||
            symbols[right] != best.rightSymbol)
            continue;
        symbols[left] = best.merged;
        gone[right] = true;
        next[left] = next[right];
        if (next[left] < count) previous[next[left]] = left;
        if (left > 0) consider(previous[left]);
        consider(left);
    }
    for (size_t i = 0; i < count; i = next[i]) out.push_back(symbols[i]);
}

void BpeTokenizer::encodeOrdinary(const std::string& text, std::vector<int32_t>& out) const {
    if (text.empty()) return;
    const icu::UnicodeString normalized = unicode::toUnicode(normalizeNfc_ ? unicode::nfc(text) : text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(normalized, status));
    if (U_FAILURE(status)) throw Error("The language model's tokenizer failed.");
    int32_t last = 0;
    auto emit = [&](int32_t begin, int32_t end) {
        if (end > begin) encodePiece(unicode::toUtf8(normalized.tempSubStringBetween(begin, end)), out);
    };
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t begin = matcher->start(status), end = matcher->end(status);
        emit(last, begin);  // text between matches is a piece of its own
        emit(begin, end);
        last = end;
        if (begin == end) break;  // an empty match would loop for ever
    }
    emit(last, normalized.length());
}

std::vector<int32_t> BpeTokenizer::encode(const std::string& text) const {
    std::vector<int32_t> out;
    size_t start = 0, position = 0;
    while (position < text.size()) {
        const Added* match = nullptr;
        for (const auto& added : added_)
            if (text.compare(position, added.content.size(), added.content) == 0) {
                match = &added;
                break;
            }
        if (!match) {
            ++position;
            continue;
        }
        encodeOrdinary(text.substr(start, position - start), out);
        out.push_back(match->id);
        position += match->content.size();
        start = position;
    }
    encodeOrdinary(text.substr(start), out);
    return out;
}

std::string BpeTokenizer::tokenBytes(int32_t id) const {
    if (id < 0 || id > maxId_) return "";
    const std::string& token = tokens_[size_t(id)];
    if (addedIds_[size_t(id)]) return token;
    std::string bytes;
    const icu::UnicodeString text = unicode::toUnicode(token);
    const auto& backward = byteAlphabet().backward;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        auto found = backward.find(uint32_t(c));
        if (found != backward.end()) bytes.push_back(char(found->second));
        i += U16_LENGTH(c);
    }
    return bytes;
}

std::string BpeTokenizer::decode(const std::vector<int32_t>& ids, bool skipSpecialTokens) const {
    std::string text;
    for (int32_t id : ids) {
        if (skipSpecialTokens && isSpecial(id)) continue;
        text += tokenBytes(id);
    }
    return text;
}

std::optional<int32_t> BpeTokenizer::tokenId(const std::string& token) const {
    for (const auto& added : added_)
        if (added.content == token) return added.id;
    auto found = vocabulary_.find(token);
    if (found == vocabulary_.end()) return std::nullopt;
    return found->second;
}

bool BpeTokenizer::isSpecial(int32_t id) const {
    return id >= 0 && id <= maxId_ && special_[size_t(id)];
}

}  // namespace kessa
