// A small pool of recognition decoders over one loaded model description. Each call leases a
// decoder for itself: a decoder is never used by two calls at once, and at most `capacity` exist.
// The user's terms form a standing vocabulary: when they change, decoders with the terms'
// pronunciations and a unigram model of them are built in the background and swapped in between
// calls; a call never waits for a rebuild.
#pragma once

#include <atomic>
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
    DecoderPool(Model model, size_t capacity);
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // Waits while every decoder is leased and the pool is full; throws kessa::Error when a new
    // decoder cannot be built.
    Lease acquire();

    // Rebuilds in the background unless these are the standing terms or the ones being built.
    void setVocabulary(std::vector<std::string> terms);
    // Blocks until no rebuild runs or is pending.
    void waitForVocabulary();
    std::vector<std::string> vocabulary() const;

    size_t decoderCount() const;
    // Times a leased decoder was handed out again before it came back; stays 0.
    size_t doubleLeases() const { return doubleLeases_; }

  private:
    std::unique_ptr<SphinxDecoder> build(const Vocabulary& vocabulary) const;
    std::shared_ptr<Vocabulary> writeVocabulary(const std::vector<std::string>& terms, int generation) const;
    void release(Entry* entry);
    void rebuildLoop();

    const Model model_;
    const size_t capacity_;
    WorkFolder privateFolder_{"kessa-speech"};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Vocabulary> standing_;
    std::vector<std::unique_ptr<Entry>> entries_;
    size_t building_ = 0;  // decoders being built by acquire(), counted against the capacity
    std::optional<std::vector<std::string>> pendingTerms_;
    std::optional<std::vector<std::string>> buildingTerms_;
    int nextGeneration_ = 1;
    bool stopping_ = false;
    std::atomic<size_t> doubleLeases_{0};
    std::jthread rebuilder_;
};

}  // namespace kessa
