// The recorder's recognition line: utterances wait first in, first out and are served by as many
// workers as the recogniser has decoders, so recognition that falls behind costs waiting time, not
// memory. The waiting utterances keep at most a fixed amount of samples in memory; one beyond that
// keeps only its place in its channel file, and its worker reads it back when its turn comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KessaCore/Pipeline/PipelineContracts.h"

namespace kessa {

class RecognitionQueue {
  public:
    static constexpr int kRate = 16000;
    static constexpr size_t kMemorySamples = 2 * 60 * kRate;  // two minutes

    struct Utterance {
        std::vector<float> samples;
        std::filesystem::path file;  // the channel file the samples were written to
        std::int64_t first = 0;      // position of the first sample in that file
        std::int64_t count = 0;
        std::optional<std::string> language;
        std::vector<std::string> terms;  // empty: no boost supplier
        // On a worker: the transcript, or none when recognition failed or the samples could not be read.
        std::function<void(std::optional<Transcript>)> done;
    };

    RecognitionQueue(std::shared_ptr<Transcriber> transcriber, size_t workers,
                     size_t memorySamples = kMemorySamples);
    // Lets the utterances in recognition end; the waiting ones end with no transcript.
    ~RecognitionQueue();
    RecognitionQueue(const RecognitionQueue&) = delete;
    RecognitionQueue& operator=(const RecognitionQueue&) = delete;

    // Any thread. The utterance's samples are kept when they fit the memory bound, else dropped.
    void push(Utterance utterance);

    size_t samplesInMemory() const;
    size_t peakSamplesInMemory() const;
    size_t peakWaiting() const;

    // The samples [first, first + count) of a 16-bit little-endian CAF channel file; none when the
    // file cannot be read that far.
    static std::optional<std::vector<float>> readBack(const std::filesystem::path& file, std::int64_t first,
                                                      std::int64_t count);

  private:
    void work(std::stop_token stop);

    std::shared_ptr<Transcriber> transcriber_;
    const size_t memorySamples_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Utterance> waiting_;
    size_t inMemory_ = 0;
    size_t peakInMemory_ = 0;
    size_t peakWaiting_ = 0;
    std::vector<std::jthread> workers_;
};

}  // namespace kessa
