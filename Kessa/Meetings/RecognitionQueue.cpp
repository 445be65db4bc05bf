#include "Kessa/Meetings/RecognitionQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Kessa/Meetings/CafChunks.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

RecognitionQueue::RecognitionQueue(std::shared_ptr<Transcriber> transcriber, size_t workers,
                                   size_t memorySamples)
    : transcriber_(std::move(transcriber)), memorySamples_(memorySamples) {
    for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i)
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

RecognitionQueue::~RecognitionQueue() {
    for (auto& worker : workers_) worker.request_stop();
    wake_.notify_all();
    workers_.clear();
    for (auto& utterance : waiting_)
        if (utterance.done) utterance.done(std::nullopt);
}

void RecognitionQueue::push(Utterance utterance) {
    {
        std::lock_guard lock(mutex_);
        if (inMemory_ + utterance.samples.size() > memorySamples_) {
            utterance.samples.clear();
            utterance.samples.shrink_to_fit();
        }
        inMemory_ += utterance.samples.size();
        peakInMemory_ = std::max(peakInMemory_, inMemory_);
        waiting_.push_back(std::move(utterance));
        peakWaiting_ = std::max(peakWaiting_, waiting_.size());
    }
    wake_.notify_one();
}

size_t RecognitionQueue::samplesInMemory() const {
    std::lock_guard lock(mutex_);
    return inMemory_;
}

size_t RecognitionQueue::peakSamplesInMemory() const {
    std::lock_guard lock(mutex_);
    return peakInMemory_;
}

size_t RecognitionQueue::peakWaiting() const {
    std::lock_guard lock(mutex_);
    return peakWaiting_;
}

void RecognitionQueue::work(std::stop_token stop) {
    while (true) {
        Utterance utterance;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
            utterance = std::move(waiting_.front());
            waiting_.pop_front();
            inMemory_ -= utterance.samples.size();
        }
        std::optional<Transcript> transcript;
        try {
            if (utterance.samples.empty() && utterance.count > 0) {
                auto samples = readBack(utterance.file, utterance.first, utterance.count);
                if (!samples) throw Error("the utterance could not be read back from its channel file");
                utterance.samples = std::move(*samples);
            }
            TermsSupplier supplier;
            if (!utterance.terms.empty()) supplier = [terms = utterance.terms] { return terms; };
            transcript = transcriber_->transcribe(utterance.samples, utterance.language, supplier);
        } catch (const std::exception& error) {
            log(std::string("A meeting utterance was not recognised: ") + error.what());
        }
        utterance.samples = {};
        if (utterance.done) utterance.done(std::move(transcript));
    }
}

std::optional<std::vector<float>> RecognitionQueue::readBack(const std::filesystem::path& file,
                                                             std::int64_t first, std::int64_t count) {
    if (first < 0 || count < 0) return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const auto data = findCafData(fd, info.st_size).chunk;
    if (!data) return std::nullopt;
    const std::int64_t sound = data->sound();
    if (sound + (first + count) * 2 > info.st_size) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * 2);
    size_t done = 0;
    while (done < bytes.size()) {
        const auto got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                 sound + first * 2 + static_cast<std::int64_t>(done));
        if (got <= 0) return std::nullopt;
        done += static_cast<size_t>(got);
    }
    std::vector<float> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

}  // namespace kessa
