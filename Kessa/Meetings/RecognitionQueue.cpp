#include "Kessa/Meetings/RecognitionQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Where the sound of a CAF file begins: after the 'data' chunk's header and its edit count.
std::optional<std::int64_t> soundOffset(int fd, std::int64_t length) {
    unsigned char header[8];
    if (::pread(fd, header, sizeof header, 0) != sizeof header || std::memcmp(header, "caff", 4) != 0)
        return std::nullopt;
    std::int64_t offset = 8;
    while (offset + 12 <= length) {
        unsigned char chunk[12];
        if (::pread(fd, chunk, sizeof chunk, offset) != sizeof chunk) return std::nullopt;
        if (std::memcmp(chunk, "data", 4) == 0) return offset + 12 + 4;
        const auto size = static_cast<std::int64_t>(bigEndian(chunk + 4, 8));
        if (size < 0 || size > length - offset - 12) return std::nullopt;
        offset += 12 + size;
    }
    return std::nullopt;
}

}  // namespace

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
    const auto sound = soundOffset(fd, info.st_size);
    if (!sound || *sound + (first + count) * 2 > info.st_size) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * 2);
    size_t done = 0;
    while (done < bytes.size()) {
        const auto got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                 *sound + first * 2 + static_cast<std::int64_t>(done));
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
