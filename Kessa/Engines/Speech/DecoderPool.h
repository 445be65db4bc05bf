// A pool of recognition decoders over one loaded model description. Each call leases a decoder
// built for exactly its own terms (none: the plain model), so what a call recognises never depends
// on the calls before it. A decoder is never used by two calls at once. The pool grows to its
// capacity while calls overlap and shrinks back to one decoder once they have been idle for a while.
// setVocabulary builds a decoder for terms expected soon in the background, so that the next call
// with them finds it ready.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kessa/Engines/Speech/Pronunciations.h"
#include "Kessa/Engines/Speech/SphinxDecoder.h"
#include "Kessa/Engines/Speech/WorkFolder.h"

namespace kessa {

class DecoderPool {
  public:
    struct Model {
        std::filesystem::path acousticModel;
        std::filesystem::path dictionary;
        std::filesystem::path languageModel;
        std::shared_ptr<const Pronunciations> pronunciations;
    };

    // Resident memory of one decoder over the packaged model, measured with its terms model.
    static constexpr size_t kDecoderMegabytes = 100;
    // Decoders beyond the first are freed after this long unused.
    static constexpr std::chrono::milliseconds kIdleTime{std::chrono::seconds(30)};

    // The CPUs this process may run on, capped by the memory available for kDecoderMegabytes each;
    // at least 1.
    static size_t defaultCapacity();

  private:
    struct Vocabulary;
    struct Entry;

  public:
    class Lease {
      public:
        Lease(Lease&& other) noexcept : pool_(other.pool_), entry_(std::exchange(other.entry_, nullptr)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        SphinxDecoder& decoder() const;
        // The terms this decoder was built with.
        const std::vector<std::string>& terms() const;

      private:
        friend class DecoderPool;
        Lease(DecoderPool& pool, Entry* entry) : pool_(&pool), entry_(entry) {}
        DecoderPool* pool_;
        Entry* entry_;
    };

    // Builds no decoder yet; throws kessa::Error when no private folder can be made for the
    // vocabulary files.
    DecoderPool(Model model, size_t capacity, std::chrono::milliseconds idleTime = kIdleTime);
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // A decoder built for exactly these terms: an idle one, else a new one (in place of an idle
    // decoder of other terms when the pool is full); waits while every decoder is leased and the
    // pool is full. Throws kessa::Error when a decoder cannot be built.
    Lease acquire(const std::vector<std::string>& terms);

    // Builds a decoder for these terms in the background unless one is there or being built.
    void setVocabulary(std::vector<std::string> terms);
    // Blocks until no background build runs or is pending.
    void waitForVocabulary();
    // The terms last handed to setVocabulary.
    std::vector<std::string> vocabulary() const;

    size_t capacity() const { return capacity_; }
    size_t decoderCount() const;
    // Decoders built so far, by calls and in the background.
    size_t buildCount() const { return builds_; }
    // The most decoders leased at one time.
    size_t peakLeases() const { return peakLeases_; }
    // Times a leased decoder was handed out again before it came back; stays 0.
    size_t doubleLeases() const { return doubleLeases_; }

  private:
    std::unique_ptr<Entry> build(const std::vector<std::string>& terms);
    std::shared_ptr<Vocabulary> writeVocabulary(const std::vector<std::string>& terms);
    Lease lease(Entry& entry);
    void release(Entry* entry);
    // Removes idle decoders beyond the capacity, those of other terms than the standing ones
    // first, never `kept`; the caller frees them without the lock.
    std::vector<std::unique_ptr<Entry>> trimmed(const Entry* kept = nullptr);
    // The idle decoder to give up first: of other terms than the standing ones, then the one
    // unused longest; end() when none is idle.
    std::vector<std::unique_ptr<Entry>>::iterator idleVictim(const Entry* kept);
    void backgroundLoop();

    const Model model_;
    const size_t capacity_;
    const std::chrono::milliseconds idleTime_;
    WorkFolder privateFolder_{"kessa-speech"};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Entry>> entries_;
    size_t building_ = 0;  // decoders being built by acquire(), counted against the capacity
    size_t leased_ = 0;
    std::vector<std::string> standing_;
    std::optional<std::vector<std::string>> pendingTerms_;
    std::optional<std::vector<std::string>> buildingTerms_;
    std::atomic<int> nextGeneration_{1};
    bool stopping_ = false;
    std::atomic<size_t> builds_{0};
    std::atomic<size_t> peakLeases_{0};
    std::atomic<size_t> doubleLeases_{0};
    std::jthread background_;
};

}  // namespace kessa
