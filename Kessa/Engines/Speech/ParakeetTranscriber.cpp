#include "Kessa/Engines/Speech/ParakeetTranscriber.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/Engines/Speech/SampleConversion.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 28> kRecognitionLanguages = {
    "en", "es", "fr", "de", "it", "pt", "ro", "nl", "da", "sv", "fi", "hu", "et", "lv",
    "lt", "mt", "pl", "cs", "sk", "sl", "hr", "bs", "ru", "uk", "be", "bg", "sr", "el"};

constexpr size_t kLongestListenedSamples =
    static_cast<size_t>(VocabularyBooster::kLongestAudioSeconds) * kSampleRateHz;

}  // namespace

std::string joinedText(const std::vector<SpeechWord>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word.text;
    }
    return text;
}

ParakeetTranscriber::ParakeetTranscriber(LocalModels models)
    : ParakeetTranscriber(std::move(models), Limits{}) {}

ParakeetTranscriber::ParakeetTranscriber(LocalModels models, Limits limits)
    : models_(std::move(models)), limits_(limits) {}

ParakeetTranscriber::~ParakeetTranscriber() {
    std::vector<std::jthread> loads;
    {
        std::lock_guard lock(mutex_);
        loads = std::move(boosterLoads_);
    }
    loads.clear();  // joins
}

std::optional<std::string> ParakeetTranscriber::recognitionLanguage(const std::optional<std::string>& hint) {
    if (!hint) return std::nullopt;
    for (const char* code : kRecognitionLanguages)
        if (*hint == code) return *hint;
    return std::nullopt;
}

std::shared_ptr<ParakeetTranscriber::Loaded> ParakeetTranscriber::loadModels() {
    if (!models_.hasSpeech()) throw NotInstalled();
    const auto folder = models_.parakeetDirectory();
    auto loaded = std::make_shared<Loaded>(Loaded{
        VoiceDetector::load(models_.vadDirectory() / LocalModels::kVoiceDetectorFile), nullptr, nullptr, {}});
    if (models_.hasParakeet()) {
        const fs::path marker = folder / LocalModels::kNeuralLoadFailureFile;
        try {
            loaded->neural = ParakeetModel::load(folder);
            std::error_code ignored;
            fs::remove(marker, ignored);
            return loaded;
        } catch (const std::exception& error) {
            // Marked for the installer, in this process or a later one, to replace.
            try {
                PrivateFiles::write(std::string(error.what()) + "\n", marker);
            } catch (const std::exception& unmarked) {
                log(std::string("Kessa could not note the speech model's failure: ") + unmarked.what());
            }
            // Files that do not fit leave the fallback in use when it is there.
            if (!models_.hasSphinxSpeech()) throw;
            log(std::string(error.what()) + " Kessa uses PocketSphinx instead.");
            loaded->neuralFailure = error.what();
        }
    }
    const fs::path marker = folder / LocalModels::kSphinxLoadFailureFile;
    try {
        auto pronunciations = std::make_shared<const Pronunciations>(
            Pronunciations::load(folder / LocalModels::kDictionaryFile));
        loaded->pool = std::make_unique<DecoderPool>(
            DecoderPool::Model{folder / LocalModels::kAcousticModelFolder,
                               folder / LocalModels::kDictionaryFile,
                               folder / LocalModels::kLanguageModelFile, std::move(pronunciations)},
            limits_.decoders, limits_.idleTime);
        // One decoder now, so that a model that does not load fails the load rather than a dictation.
        { const auto first = loaded->pool->acquire({}); }
    } catch (const std::exception& error) {
        // Files that are all there and do not load are damaged: marked for the installer to copy again.
        log(std::string("Kessa could not load PocketSphinx: ") + error.what());
        try {
            PrivateFiles::write(std::string(LocalModels::kSphinxLoadFailedText) + "\n", marker);
        } catch (const std::exception& unmarked) {
            log(std::string("Kessa could not note the speech model's failure: ") + unmarked.what());
        }
        throw Error(LocalModels::kSphinxLoadFailedText);
    }
    std::error_code ignored;
    fs::remove(marker, ignored);
    return loaded;
}

void ParakeetTranscriber::load() {
    std::promise<LoadOutcome> promise;
    std::shared_future<LoadOutcome> pending;
    bool owner = false;
    {
        std::lock_guard lock(mutex_);
        if (!loaded_) {
            if (loading_) {
                pending = *loading_;
            } else {
                pending = promise.get_future().share();
                loading_ = pending;
                owner = true;
                ++loadCount_;
            }
        }
    }
    if (owner) {
        LoadOutcome outcome;
        try {
            outcome.loaded = loadModels();
        } catch (const NotInstalled& error) {
            outcome.notInstalled = true;
            outcome.failure = error.what();
        } catch (const std::exception& error) {
            outcome.failure = error.what();
        }
        {
            // Nothing is kept from a failed load: the next call starts a new one.
            std::lock_guard lock(mutex_);
            loaded_ = outcome.loaded;
            loading_.reset();
        }
        promise.set_value(std::move(outcome));
    }
    loadBooster(true);
    if (!pending.valid()) return;
    const LoadOutcome& outcome = pending.get();
    if (outcome.notInstalled) throw NotInstalled();
    if (!outcome.loaded) throw Error(outcome.failure);
}

void ParakeetTranscriber::loadBooster(bool retrying) {
    std::lock_guard lock(mutex_);
    if (retrying) boosterFailed_ = false;
    if (booster_ || boosterLoading_ || boosterFailed_ || !models_.hasBooster()) return;
    boosterLoading_ = true;
    boosterLoads_.emplace_back([this] {
        std::shared_ptr<VocabularyBooster> booster;
        try {
            booster = VocabularyBooster::load(models_.boosterDirectory());
        } catch (const std::exception& error) {
            log(std::string("Kessa could not load the keyword model: ") + error.what());
        }
        std::lock_guard lock(mutex_);
        booster_ = std::move(booster);
        boosterFailed_ = !booster_;
        boosterLoading_ = false;
        boosterChanged_.notify_all();
    });
}

bool ParakeetTranscriber::boosterReady() {
    loadBooster(false);
    std::unique_lock lock(mutex_);
    boosterChanged_.wait(lock, [this] { return !boosterLoading_; });
    return booster_ != nullptr;
}

std::shared_ptr<ParakeetTranscriber::Loaded> ParakeetTranscriber::current() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void ParakeetTranscriber::setVocabulary(std::vector<std::string> terms) {
    load();
    if (const auto loaded = current(); loaded && loaded->pool) loaded->pool->setVocabulary(std::move(terms));
}

void ParakeetTranscriber::waitForVocabulary() {
    if (const auto loaded = current(); loaded && loaded->pool) loaded->pool->waitForVocabulary();
}

std::vector<std::string> ParakeetTranscriber::supportedLanguages() const {
    const auto loaded = current();
    if (loaded && loaded->neural && isMultilingual(loaded->neural->config()))
        return {kRecognitionLanguages.begin(), kRecognitionLanguages.end()};
    return {"en"};
}

std::optional<RecogniserInfo> ParakeetTranscriber::recogniserInUse() const {
    const auto loaded = current();
    if (!loaded) return std::nullopt;
    if (!loaded->neural) {
        RecogniserInfo sphinx = sphinxRecogniser(models_);
        sphinx.failure = loaded->neuralFailure;
        sphinx.loaded = true;
        return sphinx;
    }
    RecogniserInfo neural = neuralRecogniser(models_, loaded->neural->config());
    neural.loaded = true;
    return neural;
}

ParakeetTranscriber::Recogniser ParakeetTranscriber::recogniser() const {
    const auto loaded = current();
    if (!loaded) return Recogniser::none;
    return loaded->neural ? Recogniser::neural : Recogniser::sphinx;
}

std::vector<SampleRange> ParakeetTranscriber::utterances(const std::vector<float>& samples,
                                                         const std::vector<SampleRange>& regions,
                                                         size_t longest) {
    const auto stretch = static_cast<size_t>(kQuietStretchSeconds * kSampleRateHz);
    const size_t search = std::min(static_cast<size_t>(kCutSearchSeconds * kSampleRateHz), longest / 2);
    // Energies summed over 10 ms steps; a stretch is a run of them.
    constexpr size_t kStep = kSampleRateHz / 100;
    std::vector<SampleRange> pieces;
    for (const auto& region : regions) {
        size_t begin = region.begin;
        while (region.end - begin > longest && longest > stretch) {
            const size_t from = begin + longest - search;
            const size_t steps = (search - stretch) / kStep + 1;
            const size_t span = stretch / kStep;
            std::vector<double> energy(steps + span - 1, 0.0);
            for (size_t s = 0; s < energy.size(); ++s)
                for (size_t i = from + s * kStep; i < from + (s + 1) * kStep; ++i)
                    energy[s] += static_cast<double>(samples[i]) * samples[i];
            double sum = 0;
            for (size_t s = 0; s < span; ++s) sum += energy[s];
            double quietest = sum;
            size_t best = 0;
            for (size_t s = 1; s < steps; ++s) {
                sum += energy[s + span - 1] - energy[s - 1];
                // The latest of equally quiet stretches keeps the pieces long.
                if (sum <= quietest) {
                    quietest = sum;
                    best = s;
                }
            }
            const size_t cut = from + best * kStep + stretch / 2;
            pieces.push_back({begin, cut});
            begin = cut;
        }
        pieces.push_back({begin, region.end});
    }
    return pieces;
}

std::vector<SpeechWord> ParakeetTranscriber::recognise(const Loaded& loaded,
                                                       const std::vector<std::string>& terms,
                                                       const std::vector<float>& samples,
                                                       const std::vector<SampleRange>& regions) const {
    std::vector<SpeechWord> words;
    const auto longest = static_cast<size_t>(limits_.longestUtteranceSeconds * kSampleRateHz);
    const auto pieces = utterances(samples, regions, longest);
    if (loaded.neural) {
        for (const auto& region : pieces) {
            const double offset = static_cast<double>(region.begin) / kSampleRateHz;
            for (auto& word :
                 loaded.neural->transcribe(samples.data() + region.begin, region.end - region.begin).words) {
                word.start += offset;
                word.end += offset;
                words.push_back(std::move(word));
            }
        }
        return words;
    }
    DecoderPool::Lease lease = loaded.pool->acquire(terms);
    for (const auto& region : pieces) {
        const std::vector<int16_t> pcm = toPcm16(samples.data() + region.begin, region.end - region.begin);
        const double offset = static_cast<double>(region.begin) / kSampleRateHz;
        for (auto& word : lease.decoder().decode(pcm.data(), pcm.size()).words) {
            word.start += offset;
            word.end += offset;
            words.push_back(std::move(word));
        }
    }
    return words;
}

SpeechTranscript ParakeetTranscriber::transcribe(
    const std::vector<float>& input,
    const std::optional<std::string>& /*language: neither recogniser is steered by it*/,
    const TermSupplier& terms) {
    load();
    const std::shared_ptr<Loaded> loaded = current();
    if (!loaded) throw NotInstalled();

    // A sample that is not a number reads as silence everywhere below.
    std::vector<float> finite;
    const bool allFinite = std::all_of(input.begin(), input.end(), [](float s) { return std::isfinite(s); });
    if (!allFinite) {
        finite = input;
        std::replace_if(
            finite.begin(), finite.end(), [](float s) { return !std::isfinite(s); }, 0.0f);
    }
    const std::vector<float>& samples = allFinite ? input : finite;

    const VoiceActivity activity = loaded->detector.analyse(samples);
    if (!hearsVoice(activity)) return {};

    loadBooster(false);
    // The terms steer this call's recognition, so they are asked for first; a call without them
    // recognises with the plain model.
    std::vector<std::string> supplied;
    bool hasTerms = false;
    if (terms) {
        try {
            supplied = terms();
            hasTerms = true;
        } catch (const std::exception& error) {
            log(std::string("Kessa could not read the boost terms: ") + error.what());
        }
    }
    std::shared_ptr<VocabularyBooster> booster;
    if (hasTerms && !supplied.empty() && samples.size() <= kLongestListenedSamples) {
        std::lock_guard lock(mutex_);
        booster = booster_;
    }

    std::vector<SpeechWord> words;
    std::future<std::optional<VocabularyBooster::Heard>> listening;
    if (booster)
        listening = std::async(std::launch::async, [&booster, &samples, &activity, &supplied] {
            return booster->listen(samples, activity.regions, supplied);
        });
    try {
        words = recognise(*loaded, supplied, samples, activity.regions);
    } catch (...) {
        if (listening.valid()) listening.wait();
        throw;
    }

    SpeechTranscript transcript;
    transcript.text = joinedText(words);
    if (!words.empty()) {
        double sum = 0;
        for (const auto& word : words) sum += word.confidence;
        transcript.confidence = sum / static_cast<double>(words.size());
    }
    transcript.timings = words;
    if (!listening.valid()) return transcript;
    if (const auto heard = listening.get())
        transcript.proposals = booster->proposals(*heard, supplied, samples, words);
    return transcript;
}

int ParakeetTranscriber::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

size_t ParakeetTranscriber::decoderCount() const {
    std::lock_guard lock(mutex_);
    return loaded_ && loaded_->pool ? loaded_->pool->decoderCount() : 0;
}

size_t ParakeetTranscriber::decoderBuilds() const {
    std::lock_guard lock(mutex_);
    return loaded_ && loaded_->pool ? loaded_->pool->buildCount() : 0;
}

size_t ParakeetTranscriber::peakLeases() const {
    std::lock_guard lock(mutex_);
    return loaded_ && loaded_->pool ? loaded_->pool->peakLeases() : 0;
}

size_t ParakeetTranscriber::doubleLeases() const {
    std::lock_guard lock(mutex_);
    return loaded_ && loaded_->pool ? loaded_->pool->doubleLeases() : 0;
}

}  // namespace kessa
