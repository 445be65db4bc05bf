#include "Kessa/Engines/Speech/DecoderPool.h"

#include <sched.h>

#include <algorithm>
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
    std::chrono::steady_clock::time_point lastUsed = std::chrono::steady_clock::now();
};

size_t DecoderPool::defaultCapacity() {
    size_t cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cpus = static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        const size_t megabytes = std::stoull(line.substr(13)) / 1024;
        return std::clamp<size_t>(megabytes / kDecoderMegabytes, 1, cpus);
    }
    return cpus;
}

DecoderPool::Lease::~Lease() {
    if (entry_) pool_->release(entry_);
}

SphinxDecoder& DecoderPool::Lease::decoder() const {
    return *entry_->decoder;
}

const std::vector<std::string>& DecoderPool::Lease::terms() const {
    return entry_->vocabulary->terms;
}

DecoderPool::DecoderPool(Model model, size_t capacity, std::chrono::milliseconds idleTime)
    : model_(std::move(model)), capacity_(std::max<size_t>(1, capacity)), idleTime_(idleTime) {
    background_ = std::jthread([this] { backgroundLoop(); });
}

DecoderPool::~DecoderPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    background_ = {};
    entries_.clear();
}

std::unique_ptr<DecoderPool::Entry> DecoderPool::build(const std::vector<std::string>& terms) {
    std::shared_ptr<Vocabulary> vocabulary;
    {
        // Decoders of the same terms share their files.
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry->vocabulary->terms == terms) vocabulary = entry->vocabulary;
    }
    if (!vocabulary) vocabulary = writeVocabulary(terms);
    auto entry = std::make_unique<Entry>();
    entry->decoder = std::make_unique<SphinxDecoder>(SphinxDecoder::Options{
        model_.acousticModel, vocabulary->dictionary, model_.languageModel, vocabulary->termsModel});
    entry->vocabulary = std::move(vocabulary);
    ++builds_;
    return entry;
}

std::shared_ptr<DecoderPool::Vocabulary> DecoderPool::writeVocabulary(const std::vector<std::string>& terms) {
    auto vocabulary = std::make_shared<Vocabulary>();
    vocabulary->terms = terms;
    vocabulary->dictionary = model_.dictionary;

    std::vector<std::string> words;
    std::set<std::string> seen;
    for (const auto& term : terms)
        for (auto& word : Pronunciations::dictionaryWords(term))
            if (seen.insert(word).second) words.push_back(std::move(word));
    if (words.empty()) return vocabulary;

    vocabulary->folder = privateFolder_.path() / ("vocabulary-" + std::to_string(nextGeneration_++));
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

DecoderPool::Lease DecoderPool::lease(Entry& entry) {
    entry.leased = true;
    if (entry.inUse.exchange(true)) ++doubleLeases_;
    ++leased_;
    if (leased_ > peakLeases_) peakLeases_ = leased_;
    return Lease(*this, &entry);
}

DecoderPool::Lease DecoderPool::acquire(const std::vector<std::string>& terms) {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto& entry : entries_)
            if (!entry->leased && entry->vocabulary->terms == terms) return lease(*entry);
        std::unique_ptr<Entry> evicted;
        if (entries_.size() + building_ >= capacity_) {
            // An idle decoder of other terms makes room, the standing terms' last.
            const auto oldest = idleVictim(nullptr);
            if (oldest == entries_.end()) {
                changed_.wait(lock);
                continue;
            }
            evicted = std::move(*oldest);
            entries_.erase(oldest);
        }
        ++building_;
        lock.unlock();
        evicted.reset();
        std::unique_ptr<Entry> built;
        try {
            built = build(terms);
        } catch (...) {
            lock.lock();
            --building_;
            changed_.notify_all();
            throw;
        }
        lock.lock();
        --building_;
        entries_.push_back(std::move(built));
        return lease(*entries_.back());
    }
}

std::vector<std::unique_ptr<DecoderPool::Entry>>::iterator DecoderPool::idleVictim(const Entry* kept) {
    const auto rank = [this](const Entry& entry) {
        return std::pair(entry.vocabulary->terms == standing_, entry.lastUsed);
    };
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (!(*it)->leased && it->get() != kept && (victim == entries_.end() || rank(**it) < rank(**victim)))
            victim = it;
    return victim;
}

std::vector<std::unique_ptr<DecoderPool::Entry>> DecoderPool::trimmed(const Entry* kept) {
    std::vector<std::unique_ptr<Entry>> removed;
    const bool otherTermsLeased = std::any_of(entries_.begin(), entries_.end(), [this](const auto& entry) {
        return entry->leased && entry->vocabulary->terms != standing_;
    });
    while (entries_.size() + building_ > capacity_) {
        const auto victim = idleVictim(kept);
        if (victim == entries_.end()) break;
        // A decoder of the standing terms waits for one of other terms to come back instead.
        if ((*victim)->vocabulary->terms == standing_ && otherTermsLeased) break;
        removed.push_back(std::move(*victim));
        entries_.erase(victim);
    }
    return removed;
}

void DecoderPool::release(Entry* entry) {
    std::vector<std::unique_ptr<Entry>> removed;
    {
        std::lock_guard lock(mutex_);
        entry->inUse = false;
        entry->leased = false;
        entry->lastUsed = std::chrono::steady_clock::now();
        --leased_;
        // A decoder built in the background while the pool was full made it one too large.
        removed = trimmed();
    }
    changed_.notify_all();
}

void DecoderPool::setVocabulary(std::vector<std::string> terms) {
    {
        std::lock_guard lock(mutex_);
        standing_ = terms;
        if (pendingTerms_ == terms || buildingTerms_ == terms) return;
        if (std::any_of(entries_.begin(), entries_.end(),
                        [&terms](const auto& entry) { return entry->vocabulary->terms == terms; }))
            return;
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
    return standing_;
}

size_t DecoderPool::decoderCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void DecoderPool::backgroundLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Idle decoders beyond the one kept are freed once their idle time is over.
        auto wakeUp = Clock::time_point::max();
        std::vector<std::unique_ptr<Entry>> idle;
        const auto now = Clock::now();
        for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > 1;) {
            if (!(*it)->leased && now - (*it)->lastUsed >= idleTime_) {
                idle.push_back(std::move(*it));
                it = entries_.erase(it);
                continue;
            }
            if (!(*it)->leased) wakeUp = std::min(wakeUp, (*it)->lastUsed + idleTime_);
            ++it;
        }
        if (!idle.empty()) {
            lock.unlock();
            idle.clear();
            lock.lock();
            continue;
        }
        // Any change wakes the loop: a returned decoder starts its idle time.
        if (!stopping_ && !pendingTerms_) {
            if (entries_.size() <= 1 || wakeUp == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, wakeUp);
        }
        if (stopping_) return;
        if (!pendingTerms_) continue;

        const std::vector<std::string> terms = std::move(*pendingTerms_);
        pendingTerms_.reset();
        buildingTerms_ = terms;
        lock.unlock();
        std::unique_ptr<Entry> built;
        try {
            built = build(terms);
        } catch (const std::exception& error) {
            log(std::string("Kessa could not build the speech vocabulary: ") + error.what());
        }
        lock.lock();
        buildingTerms_.reset();
        std::vector<std::unique_ptr<Entry>> removed;
        if (built) {
            // Kept even when every decoder is leased: the pool shrinks back as they return.
            entries_.push_back(std::move(built));
            removed = trimmed(entries_.back().get());
        }
        changed_.notify_all();
        lock.unlock();
        removed.clear();
        lock.lock();
    }
}

}  // namespace kessa
