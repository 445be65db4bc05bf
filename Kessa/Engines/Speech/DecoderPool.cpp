#include "Kessa/Engines/Speech/DecoderPool.h"

#include <cmath>
#include <fstream>
#include <set>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

namespace fs = std::filesystem;

struct DecoderPool::Vocabulary {
    std::vector<std::string> terms;
    fs::path dictionary;
    std::optional<fs::path> termsModel;
    fs::path folder;  // removed with the vocabulary; empty for the plain model

    Vocabulary() = default;
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;
    ~Vocabulary() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

struct DecoderPool::Entry {
    std::unique_ptr<SphinxDecoder> decoder;
    std::shared_ptr<Vocabulary> vocabulary;
    bool leased = false;
    std::atomic<bool> inUse{false};
};

DecoderPool::Lease::~Lease() {
    if (entry_) pool_->release(entry_);
}

SphinxDecoder& DecoderPool::Lease::decoder() const {
    return *entry_->decoder;
}

const std::vector<std::string>& DecoderPool::Lease::terms() const {
    return entry_->vocabulary->terms;
}

DecoderPool::DecoderPool(Model model, size_t capacity)
    : model_(std::move(model)), capacity_(std::max<size_t>(1, capacity)) {
    auto plain = std::make_shared<Vocabulary>();
    plain->dictionary = model_.dictionary;
    standing_ = std::move(plain);
    rebuilder_ = std::jthread([this] { rebuildLoop(); });
}

DecoderPool::~DecoderPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    rebuilder_ = {};
    entries_.clear();
    standing_.reset();
}

std::unique_ptr<SphinxDecoder> DecoderPool::build(const Vocabulary& vocabulary) const {
    return std::make_unique<SphinxDecoder>(SphinxDecoder::Options{
        model_.acousticModel, vocabulary.dictionary, model_.languageModel, vocabulary.termsModel});
}

std::shared_ptr<DecoderPool::Vocabulary> DecoderPool::writeVocabulary(const std::vector<std::string>& terms,
                                                                      int generation) const {
    auto vocabulary = std::make_shared<Vocabulary>();
    vocabulary->terms = terms;
    vocabulary->dictionary = model_.dictionary;

    std::vector<std::string> words;
    std::set<std::string> seen;
    for (const auto& term : terms)
        for (auto& word : Pronunciations::dictionaryWords(term))
            if (seen.insert(word).second) words.push_back(std::move(word));
    if (words.empty()) return vocabulary;

    vocabulary->folder = privateFolder_.path() / ("vocabulary-" + std::to_string(generation));
    PrivateFiles::makeDirectory(vocabulary->folder);
    const fs::path dictionary = vocabulary->folder / "dictionary";
    fs::copy_file(model_.dictionary, dictionary, fs::copy_options::overwrite_existing);
    std::vector<std::string> spoken;
    {
        std::ofstream out(dictionary, std::ios::app);
        for (const auto& word : words) {
            if (model_.pronunciations->contains(word)) {
                spoken.push_back(word);
                continue;
            }
            const std::string phones = model_.pronunciations->phones(word);
            if (phones.empty()) continue;
            out << word << ' ' << phones << '\n';
            spoken.push_back(word);
        }
        if (!out) throw Error("The speech recogniser could not write its vocabulary.");
    }
    vocabulary->dictionary = dictionary;
    if (spoken.empty()) return vocabulary;

    // A unigram model: every term word, and the sentence end, equally likely.
    const fs::path termsModel = vocabulary->folder / "terms.arpa";
    std::ofstream arpa(termsModel);
    const double logProbability = -std::log10(static_cast<double>(spoken.size() + 1));
    arpa << "\\data\\\nngram 1=" << spoken.size() + 2 << "\n\n\\1-grams:\n-99 <s> 0\n"
         << logProbability << " </s> 0\n";
    for (const auto& word : spoken) arpa << logProbability << ' ' << word << " 0\n";
    arpa << "\n\\end\\\n";
    if (!arpa) throw Error("The speech recogniser could not write its vocabulary.");
    vocabulary->termsModel = termsModel;
    return vocabulary;
}

DecoderPool::Lease DecoderPool::acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto& entry : entries_) {
            if (entry->leased || entry->vocabulary != standing_) continue;
            entry->leased = true;
            if (entry->inUse.exchange(true)) ++doubleLeases_;
            return Lease(*this, entry.get());
        }
        // Idle decoders of an older vocabulary make room for current ones.
        std::erase_if(entries_,
                      [this](const auto& entry) { return !entry->leased && entry->vocabulary != standing_; });
        if (entries_.size() + building_ < capacity_) {
            ++building_;
            const auto vocabulary = standing_;
            lock.unlock();
            std::unique_ptr<SphinxDecoder> decoder;
            try {
                decoder = build(*vocabulary);
            } catch (...) {
                lock.lock();
                --building_;
                changed_.notify_all();
                throw;
            }
            lock.lock();
            --building_;
            auto entry = std::make_unique<Entry>();
            entry->decoder = std::move(decoder);
            entry->vocabulary = vocabulary;
            entry->leased = true;
            entry->inUse = true;
            entries_.push_back(std::move(entry));
            return Lease(*this, entries_.back().get());
        }
        changed_.wait(lock);
    }
}

void DecoderPool::release(Entry* entry) {
    std::unique_ptr<Entry> stale;
    {
        std::lock_guard lock(mutex_);
        entry->inUse = false;
        entry->leased = false;
        if (entry->vocabulary != standing_) {
            const auto it = std::find_if(entries_.begin(), entries_.end(),
                                         [entry](const auto& e) { return e.get() == entry; });
            stale = std::move(*it);
            entries_.erase(it);
        }
    }
    changed_.notify_all();
}

void DecoderPool::setVocabulary(std::vector<std::string> terms) {
    {
        std::lock_guard lock(mutex_);
        const auto& latest = pendingTerms_    ? *pendingTerms_
                             : buildingTerms_ ? *buildingTerms_
                                              : standing_->terms;
        if (terms == latest) return;
        pendingTerms_ = std::move(terms);
    }
    changed_.notify_all();
}

void DecoderPool::waitForVocabulary() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pendingTerms_ && !buildingTerms_; });
}

std::vector<std::string> DecoderPool::vocabulary() const {
    std::lock_guard lock(mutex_);
    return standing_->terms;
}

size_t DecoderPool::decoderCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void DecoderPool::rebuildLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || pendingTerms_; });
        if (stopping_) return;
        const std::vector<std::string> terms = std::move(*pendingTerms_);
        pendingTerms_.reset();
        buildingTerms_ = terms;
        const int generation = nextGeneration_++;
        lock.unlock();

        std::shared_ptr<Vocabulary> vocabulary;
        std::unique_ptr<SphinxDecoder> decoder;
        try {
            vocabulary = writeVocabulary(terms, generation);
            decoder = build(*vocabulary);
        } catch (const std::exception& error) {
            log(std::string("Kessa could not rebuild the speech vocabulary: ") + error.what());
        }

        lock.lock();
        buildingTerms_.reset();
        if (decoder) {
            standing_ = vocabulary;
            std::erase_if(entries_, [this](const auto& entry) {
                return !entry->leased && entry->vocabulary != standing_;
            });
            if (entries_.size() + building_ < capacity_) {
                auto entry = std::make_unique<Entry>();
                entry->decoder = std::move(decoder);
                entry->vocabulary = vocabulary;
                entries_.push_back(std::move(entry));
            }
        }
        changed_.notify_all();
        if (decoder) {
            // A decoder that found no room is freed without holding the lock.
            lock.unlock();
            decoder.reset();
            lock.lock();
        }
    }
}

}  // namespace kessa
