#include "Kessa/Engines/Speech/ParakeetTranscriber.h"

#include <algorithm>
#include <array>

#include "Kessa/Engines/Speech/SampleConversion.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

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

ParakeetTranscriber::ParakeetTranscriber(LocalModels models, size_t decoders)
    : models_(std::move(models)), decoders_(decoders) {}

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
    auto loaded = std::make_shared<Loaded>(
        Loaded{VoiceDetector::load(models_.vadDirectory() / LocalModels::kVoiceDetectorFile), nullptr});
    auto pronunciations =
        std::make_shared<const Pronunciations>(Pronunciations::load(folder / LocalModels::kDictionaryFile));
    loaded->pool = std::make_unique<DecoderPool>(
        DecoderPool::Model{folder / LocalModels::kAcousticModelFolder, folder / LocalModels::kDictionaryFile,
                           folder / LocalModels::kLanguageModelFile, std::move(pronunciations)},
        decoders_);
    // One decoder now, so that a model that does not load fails the load rather than a dictation.
    { const auto first = loaded->pool->acquire(); }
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

void ParakeetTranscriber::setVocabulary(std::vector<std::string> terms) {
    load();
    std::shared_ptr<Loaded> loaded;
    {
        std::lock_guard lock(mutex_);
        loaded = loaded_;
    }
    loaded->pool->setVocabulary(std::move(terms));
}

void ParakeetTranscriber::waitForVocabulary() {
    std::shared_ptr<Loaded> loaded;
    {
        std::lock_guard lock(mutex_);
        loaded = loaded_;
    }
    if (loaded) loaded->pool->waitForVocabulary();
}

std::vector<SpeechWord> ParakeetTranscriber::recognise(DecoderPool::Lease& lease,
                                                       const std::vector<float>& samples,
                                                       const std::vector<SampleRange>& regions) const {
    std::vector<SpeechWord> words;
    for (const auto& region : regions) {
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
    const std::vector<float>& samples, const std::optional<std::string>& /*language: English model only*/,
    const TermSupplier& terms) {
    load();
    std::shared_ptr<Loaded> loaded;
    {
        std::lock_guard lock(mutex_);
        loaded = loaded_;
    }
    if (!loaded) throw NotInstalled();

    const VoiceActivity activity = loaded->detector.analyse(samples);
    if (!hearsVoice(activity)) return {};

    loadBooster(false);
    std::shared_ptr<VocabularyBooster> booster;
    if (terms) {
        std::lock_guard lock(mutex_);
        booster = booster_;
    }
    if (samples.size() > kLongestListenedSamples) booster.reset();

    std::vector<SpeechWord> words;
    std::future<std::optional<VocabularyBooster::Heard>> listening;
    {
        DecoderPool::Lease lease = loaded->pool->acquire();
        // Listen for the standing terms while recognition runs; the supplier's terms are known only after.
        const std::vector<std::string> standingTerms = lease.terms();
        if (booster && !standingTerms.empty())
            listening = std::async(std::launch::async, [&booster, &samples, &activity, standingTerms] {
                return booster->listen(samples, activity.regions, standingTerms);
            });
        try {
            words = recognise(lease, samples, activity.regions);
        } catch (...) {
            if (listening.valid()) listening.wait();
            throw;
        }
    }

    SpeechTranscript transcript;
    transcript.text = joinedText(words);
    if (!words.empty()) {
        double sum = 0;
        for (const auto& word : words) sum += word.confidence;
        transcript.confidence = sum / static_cast<double>(words.size());
    }
    transcript.timings = words;

    std::optional<VocabularyBooster::Heard> heard;
    if (listening.valid()) heard = listening.get();
    if (!terms) return transcript;
    std::vector<std::string> supplied;
    try {
        supplied = terms();
    } catch (const std::exception& error) {
        log(std::string("Kessa could not read the boost terms: ") + error.what());
        return transcript;
    }
    loaded->pool->setVocabulary(supplied);
    if (!booster) return transcript;
    if (!heard || heard->terms != supplied) heard = booster->listen(samples, activity.regions, supplied);
    if (heard) transcript.proposals = booster->proposals(*heard, supplied, samples, words);
    return transcript;
}

int ParakeetTranscriber::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

size_t ParakeetTranscriber::decoderCount() const {
    std::lock_guard lock(mutex_);
    return loaded_ ? loaded_->pool->decoderCount() : 0;
}

size_t ParakeetTranscriber::doubleLeases() const {
    std::lock_guard lock(mutex_);
    return loaded_ ? loaded_->pool->doubleLeases() : 0;
}

}  // namespace kessa
