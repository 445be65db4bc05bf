#include "Kessa/Engines/Speech/VocabularyBooster.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Kessa/Engines/Speech/SampleConversion.h"
#include "KessaCore/TextRules/WordErrorRate.h"
#include "Kessa/Engines/Speech/SettingsFile.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; in >> piece;) pieces.push_back(piece);
    return pieces;
}

size_t codePoints(const std::string& text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// 1 minus the phone edit distance over the longer pronunciation.
double phoneSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty() || b.empty()) return 0;
    return 1.0 -
           static_cast<double>(editDistance(a, b)) / static_cast<double>(std::max(a.size(), b.size()));
}

// Stress digits carry no sound difference for the comparison (AH0 and AH1 are one phone here).
std::vector<std::string> phoneList(const std::string& phones) {
    std::vector<std::string> list = split(phones);
    for (auto& phone : list)
        while (!phone.empty() && std::isdigit(static_cast<unsigned char>(phone.back()))) phone.pop_back();
    return list;
}

struct Candidate {
    SpeechProposal proposal;
    double score = 0;
};

}  // namespace

VocabularyBooster::VocabularyBooster(fs::path directory, Settings settings, Pronunciations pronunciations,
                                     std::unique_ptr<SphinxDecoder> decoder)
    : directory_(std::move(directory)),
      settings_(std::move(settings)),
      pronunciations_(std::move(pronunciations)),
      decoder_(std::move(decoder)) {}

std::unique_ptr<VocabularyBooster> VocabularyBooster::load(const fs::path& directory) {
    const auto json = readSettingsObject(directory / LocalModels::kBoosterSettingsFile,
                                         "The keyword model's settings could not be read.");
    Settings settings;
    const auto number = [&json](const char* key, double& value) {
        if (const auto it = json.find(key); it != json.end() && it->is_number()) value = it->get<double>();
    };
    number("keywordThresholdPerPhone", settings.keywordThresholdPerPhone);
    number("minimumPhoneSimilarity", settings.minimumPhoneSimilarity);
    number("minimumCombinedScore", settings.minimumCombinedScore);
    number("similarityWeight", settings.similarityWeight);
    if (const auto it = json.find("phoneMap"); it != json.end() && it->is_object())
        for (const auto& [phoneme, phones] : it->items())
            if (phones.is_string()) settings.phoneMap[phoneme] = phones.get<std::string>();

    const fs::path dictionary = directory / LocalModels::kDictionaryFile;
    Pronunciations pronunciations = Pronunciations::load(dictionary, settings.phoneMap);
    auto decoder = std::make_unique<SphinxDecoder>(SphinxDecoder::Options{
        directory / LocalModels::kAcousticModelFolder, dictionary, std::nullopt, std::nullopt});
    return std::unique_ptr<VocabularyBooster>(
        new VocabularyBooster(directory, std::move(settings), std::move(pronunciations), std::move(decoder)));
}

std::string VocabularyBooster::defaultSettingsFile() {
    const Settings defaults;
    nlohmann::json json = {
        {"keywordThresholdPerPhone", defaults.keywordThresholdPerPhone},
        {"minimumPhoneSimilarity", defaults.minimumPhoneSimilarity},
        {"minimumCombinedScore", defaults.minimumCombinedScore},
        {"similarityWeight", defaults.similarityWeight},
        {"phoneMap", Pronunciations::defaultPhoneMap()},
    };
    return json.dump(2) + "\n";
}

std::vector<std::string> VocabularyBooster::spokenWords(const std::string& text) {
    std::vector<std::string> words = Pronunciations::dictionaryWords(text);
    for (const auto& word : words) {
        if (decoder_->hasWord(word)) continue;
        const std::string phones = pronunciations_.phones(word);
        // This decoder holds no n-gram model, so adding words is safe here.
        if (phones.empty() || !decoder_->addWord(word, phones)) return {};
    }
    return words;
}

std::string VocabularyBooster::phonesOf(const std::vector<std::string>& words) const {
    std::string phones;
    for (const auto& word : words) {
        if (!phones.empty()) phones += ' ';
        phones += pronunciations_.phones(word);
    }
    return phones;
}

std::optional<VocabularyBooster::Heard> VocabularyBooster::listen(const std::vector<float>& samples,
                                                                  const std::vector<SampleRange>& regions,
                                                                  const std::vector<std::string>& terms) {
    if (static_cast<double>(samples.size()) / kSampleRateHz > kLongestAudioSeconds || terms.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // The keyword search of the last term list stays registered; the same list reuses it.
    if (!cachedKeywords_ || cachedKeywords_->terms != terms) {
        cachedKeywords_.reset();
        std::map<std::string, std::string> termOfPhrase;
        std::ostringstream keywords;
        for (const auto& term : terms) {
            if (codePoints(term) < kMinimumTermLength) continue;
            const auto words = spokenWords(term);
            if (words.empty()) continue;
            const std::string phrase = joined(words);
            if (!termOfPhrase.emplace(phrase, term).second) continue;
            const size_t phones = split(phonesOf(words)).size();
            keywords << phrase << " /1e-"
                     << std::lround(settings_.keywordThresholdPerPhone * static_cast<double>(phones))
                     << "/\n";
        }
        if (termOfPhrase.empty()) return std::nullopt;
        const fs::path keywordFile = workFolder_.path() / "keywords";
        {
            std::ofstream out(keywordFile);
            out << keywords.str();
            if (!out) return std::nullopt;
        }
        if (!decoder_->useKeywords(keywordFile)) return std::nullopt;
        cachedKeywords_ = KeywordSearch{terms, std::move(termOfPhrase)};
        ++keywordSearchesBuilt_;
    } else if (!decoder_->useSearch(SphinxDecoder::kKeywordSearch)) {
        return std::nullopt;
    }
    const auto& termOfPhrase = cachedKeywords_->termOfPhrase;

    Heard heard{terms, {}};
    for (const auto& region : regions) {
        const std::vector<int16_t> pcm = toPcm16(samples.data() + region.begin, region.end - region.begin);
        const double offset = static_cast<double>(region.begin) / kSampleRateHz;
        for (const auto& spotted : decoder_->decode(pcm.data(), pcm.size()).words) {
            const auto term = termOfPhrase.find(spotted.text);
            if (term != termOfPhrase.end())
                heard.detections.push_back({term->second, offset + spotted.start, offset + spotted.end});
        }
    }
    // The spotter reports its detections latest first.
    std::sort(heard.detections.begin(), heard.detections.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    return heard;
}

std::optional<double> VocabularyBooster::alignmentScore(const std::vector<int16_t>& pcm,
                                                        const std::vector<std::string>& words, int& frames) {
    const std::string grammar =
        "#JSGF V1.0;\ngrammar alignment;\npublic <utterance> = " + joined(words) + " ;\n";
    if (!decoder_->useGrammar(grammar)) return std::nullopt;
    const auto utterance = decoder_->decode(pcm.data(), pcm.size());
    if (!utterance.hasHypothesis || utterance.frames == 0) return std::nullopt;
    frames = utterance.frames;
    return utterance.score;
}

std::vector<SpeechProposal> VocabularyBooster::proposals(const Heard& heard,
                                                         const std::vector<std::string>& terms,
                                                         const std::vector<float>& samples,
                                                         const std::vector<SpeechWord>& words) {
    if (terms.empty() || words.empty() || heard.detections.empty()) return {};
    std::lock_guard lock(mutex_);
    std::vector<Candidate> accepted;
    for (const auto& detection : heard.detections) {
        if (std::find(terms.begin(), terms.end(), detection.term) == terms.end()) continue;
        // The words this detection covers, within the margin.
        int first = -1, last = -1;
        for (size_t i = 0; i < words.size(); ++i) {
            const auto& word = words[i];
            if (word.start < detection.start - kTimeMarginSeconds ||
                word.end > detection.end + kTimeMarginSeconds)
                continue;
            const double overlap = std::min(word.end, detection.end) - std::max(word.start, detection.start);
            if (overlap < kMinimumWordOverlap * std::max(word.end - word.start, 0.01)) continue;
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        if (first < 0) continue;
        std::vector<std::string> spanWords;
        for (int i = first; i <= last; ++i) spanWords.push_back(words[static_cast<size_t>(i)].text);
        const std::string span = joined(spanWords);
        if (span == detection.term) continue;
        const auto termWords = spokenWords(detection.term);
        const auto heardWords = spokenWords(span);
        if (termWords.empty() || heardWords.empty()) continue;

        Candidate candidate{{span, detection.term, {first, last + 1}}, 0};
        if (termWords == heardWords) {
            // The recogniser wrote the term already, only in other letters or case.
            candidate.score = std::numeric_limits<double>::infinity();
        } else {
            const double similarity =
                phoneSimilarity(phoneList(phonesOf(termWords)), phoneList(phonesOf(heardWords)));
            if (similarity < settings_.minimumPhoneSimilarity) continue;
            const double from =
                std::max(0.0, std::min(detection.start, words[static_cast<size_t>(first)].start) -
                                  kAlignmentPaddingSeconds);
            const double to =
                std::max(detection.end, words[static_cast<size_t>(last)].end) + kAlignmentPaddingSeconds;
            const size_t begin = static_cast<size_t>(from * kSampleRateHz);
            const size_t end = std::min(samples.size(), static_cast<size_t>(to * kSampleRateHz));
            if (end <= begin) continue;
            const std::vector<int16_t> pcm = toPcm16(samples.data() + begin, end - begin);
            int termFrames = 0, heardFrames = 0;
            const auto termScore = alignmentScore(pcm, termWords, termFrames);
            if (!termScore) continue;
            const auto heardScore = alignmentScore(pcm, heardWords, heardFrames);
            const double gain = heardScore ? (*termScore - *heardScore) / termFrames : 0.0;
            candidate.score = gain + settings_.similarityWeight * similarity;
            if (candidate.score < settings_.minimumCombinedScore) continue;
        }
        accepted.push_back(std::move(candidate));
    }
    // Overlapping candidates: the best score wins.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    std::vector<SpeechProposal> kept;
    for (const auto& candidate : accepted) {
        const auto& range = candidate.proposal.words;
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&range](const auto& other) {
            return range.first < other.words.second && other.words.first < range.second;
        });
        if (!overlaps) kept.push_back(candidate.proposal);
    }
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.words.first < b.words.first; });
    return kept;
}

}  // namespace kessa
