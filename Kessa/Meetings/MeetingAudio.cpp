#include "Kessa/Meetings/MeetingAudio.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "Kessa/Meetings/CafChunks.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {
namespace fs = std::filesystem;

double MeetingTime::timebase() {
    static const double timebase = 1.0 / 1'000'000'000.0;
    return timebase;
}

std::uint64_t MeetingTime::hostNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

double MeetingTime::seconds(std::uint64_t hostTime) const {
    const auto ticks = static_cast<std::int64_t>(hostTime - start);
    return static_cast<double>(ticks) * timebase();
}

// From one input format to 16 kHz mono: channels averaged first, then one resampler state kept from
// buffer to buffer (never told the input ended, so its filter runs on across buffers).
class SampleConverter {
  public:
    explicit SampleConverter(AudioFormat format) : format_(format) {
        if (format.sampleRate != ChannelWriter::kRate) {
            int error = 0;
            state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
            if (state_ == nullptr)
                throw Error(std::string("Could not convert the sound: ") + src_strerror(error) + ".");
        }
    }
    ~SampleConverter() {
        if (state_ != nullptr) src_delete(state_);
    }
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    const AudioFormat& format() const { return format_; }

    // Empty when the buffer converts to nothing (or fails to convert).
    std::vector<float> convert(std::vector<float> interleaved) {
        std::vector<float> mono = mix(std::move(interleaved));
        if (state_ == nullptr) return mono;
        const double ratio = ChannelWriter::kRate / format_.sampleRate;
        std::vector<float> output(static_cast<size_t>(static_cast<double>(mono.size()) * ratio) + 64);
        size_t consumed = 0;
        size_t produced = 0;
        while (true) {
            SRC_DATA data{};
            data.data_in = mono.data() + consumed;
            data.input_frames = static_cast<long>(mono.size() - consumed);
            data.data_out = output.data() + produced;
            data.output_frames = static_cast<long>(output.size() - produced);
            data.src_ratio = ratio;
            data.end_of_input = 0;
            if (src_process(state_, &data) != 0) return {};
            consumed += static_cast<size_t>(data.input_frames_used);
            produced += static_cast<size_t>(data.output_frames_gen);
            if (consumed >= mono.size() || (data.input_frames_used == 0 && data.output_frames_gen == 0))
                break;
            if (produced == output.size()) output.resize(output.size() * 2);
        }
        output.resize(produced);
        return output;
    }

  private:
    std::vector<float> mix(std::vector<float> interleaved) const {
        const auto channels = static_cast<size_t>(format_.channels);
        if (channels == 1) return interleaved;
        const size_t frames = interleaved.size() / channels;
        std::vector<float> mono(frames);
        for (size_t frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (size_t channel = 0; channel < channels; ++channel)
                sum += interleaved[frame * channels + channel];
            mono[frame] = sum / static_cast<float>(channels);
        }
        return mono;
    }

    AudioFormat format_;
    SRC_STATE* state_ = nullptr;
};

namespace {

std::string quoted(const fs::path& path) {
    return "“" + path.filename().string() + "”";
}

}  // namespace

ChannelWriter::ChannelWriter(MeetingChannel channel, const fs::path& url, MeetingTime time,
                             OnUtterance onUtterance, OnFailure onFailure)
    : channel_(channel),
      url_(url),
      time_(time),
      onUtterance_(std::move(onUtterance)),
      onFailure_(std::move(onFailure)),
      marksFile_(marks(url)),
      queue_("kessa.meeting." + std::string(kMeetingChannelTexts.text(channel))) {
    // Created owner-only, so the sound is never readable by others, not even for a moment.
    const int fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PrivateFiles::kFileMode);
    if (fd < 0)
        throw Error("Could not create the sound file " + quoted(url) + ": " + std::strerror(errno) + ".");
    if (::fchmod(fd, PrivateFiles::kFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(url.c_str());
        throw Error("Could not protect the sound file " + quoted(url) + ": " + std::strerror(error) + ".");
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    // libsndfile writes CAF big-endian unless told otherwise.
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(url.c_str());
        throw Error("Could not create the sound file " + quoted(url) + ": " + reason + ".");
    }
}

ChannelWriter::~ChannelWriter() {
    queue_.drain();
    if (file_ != nullptr) sf_close(file_);
}

fs::path ChannelWriter::marks(const fs::path& channelFile) {
    fs::path marksFile = channelFile;
    marksFile.replace_extension("marks.json");
    return marksFile;
}

void ChannelWriter::append(std::span<const float> interleaved, AudioFormat format, std::uint64_t hostTime) {
    if (format.channels <= 0 || !(format.sampleRate > 0) || interleaved.empty() ||
        interleaved.size() % static_cast<size_t>(format.channels) != 0)
        return;
    std::vector<float> copy(interleaved.begin(), interleaved.end());
    const double time = time_.seconds(hostTime);
    queue_.async(
        [this, copy = std::move(copy), format, time]() mutable { process(std::move(copy), format, time); });
}

void ChannelWriter::finish(std::function<void()> then) {
    queue_.async([this, then = std::move(then)] {
        if (std::optional<UtteranceCutter::Utterance> last = cutter_.flush()) report(*last);
        if (then) then();
    });
}

void ChannelWriter::waitForWrites() {
    queue_.drain();
}

void ChannelWriter::settle() {
    queue_.async([this] {
        if (fileFrames_ == headerAt_) return;
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        headerAt_ = fileFrames_;
    });
}

void ChannelWriter::process(std::vector<float> samples, AudioFormat format, double time) {
    if (!converter_ || converter_->format() != format) {
        converter_.reset();
        try {
            converter_ = std::make_unique<SampleConverter>(format);
        } catch (const Error&) {
            return;
        }
    }
    std::vector<float> output = converter_->convert(std::move(samples));
    if (output.empty()) return;

    // Rounded here, once: the utterances carry what the file keeps, so that a cut of the file
    // transcribed again hears what recognition heard.
    std::vector<std::int16_t> pcm(output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        pcm[i] = pcmValue(output[i]);
        output[i] = kept(pcm[i]);
    }
    clock_.buffer(written_, time);
    writeMarks();
    writeSamples(pcm);
    written_ += static_cast<std::int64_t>(output.size());
    for (const UtteranceCutter::Utterance& utterance : cutter_.append(output)) report(utterance);
}

void ChannelWriter::writeMarks() {
    // A failed write is tried again with the next buffer.
    if (clock_.marks().size() == marksWritten_) return;
    try {
        PrivateFiles::write(ChannelClock::encodeMarks(clock_.marks()), marksFile_);
        marksWritten_ = clock_.marks().size();
    } catch (const Error& error) {
        fail(error);
    }
}

std::int16_t ChannelWriter::pcmValue(float sample) {
    // Not-a-number fails the comparison and becomes full scale, like anything of 1 or more.
    if (!(sample < 32767.0f / 32768.0f)) return 32767;
    return static_cast<std::int16_t>(std::round(std::max(sample, -1.0f) * 32768.0f));
}

void ChannelWriter::writeSamples(std::span<const std::int16_t> samples) {
    auto writeFrames = [this](const std::int16_t* data, sf_count_t count) {
        errno = 0;
        const sf_count_t took = sf_writef_short(file_, data, count);
        fileFrames_ += took;
        if (took == count) return true;
        const int error = errno != 0 ? errno : EIO;
        fail(Error("Could not write the sound file " + quoted(url_) + ": " + std::strerror(error) + "."));
        return false;
    };
    // After a failed or short write, the file first gets the lost stretch as silence, so that every
    // later sample lies where its marks say.
    if (fileFrames_ != written_) {
        if (sf_seek(file_, fileFrames_, SEEK_SET | SFM_WRITE) < 0) return;
        static const std::array<std::int16_t, kRate> silence{};
        while (fileFrames_ < written_) {
            const auto count = static_cast<sf_count_t>(std::min<std::int64_t>(written_ - fileFrames_, kRate));
            if (!writeFrames(silence.data(), count)) return;
        }
    }
    if (!writeFrames(samples.data(), static_cast<sf_count_t>(samples.size()))) return;
    if (fileFrames_ - headerAt_ >= kHeaderRefreshSamples) {
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        headerAt_ = fileFrames_;
    }
}

void ChannelWriter::report(const UtteranceCutter::Utterance& utterance) {
    if (!onUtterance_) return;
    const auto end = utterance.start + static_cast<std::int64_t>(utterance.samples.size());
    onUtterance_(utterance, clock_.time(utterance.start), clock_.time(end));
}

void ChannelWriter::fail(const Error& error) {
    // Only the first failure of a meeting is reported; the writer goes on.
    if (failed_) return;
    failed_ = true;
    if (onFailure_) onFailure_(error);
}

namespace {

// True when a whole chunk (a four-letter type and a size that fits) starts at the offset: a data
// chunk that ends there was closed properly.
bool chunkFollows(int fd, std::int64_t offset, std::int64_t length) {
    const auto chunk = readCafChunk(fd, offset, length);
    if (!chunk || !chunk->fits(length)) return false;
    for (const char letter : chunk->type)
        if (letter < 0x20 || letter > 0x7e) return false;
    return true;
}

}  // namespace

std::int64_t repairChannelFile(const fs::path& path) {
    auto failure = [&](const std::string& why) {
        return Error("Could not repair the sound file " + quoted(path) + ": " + why + ".");
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw failure(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw failure(std::strerror(errno));
    const auto length = static_cast<std::int64_t>(info.st_size);

    const auto found = findCafData(fd, length);
    if (!found.chunk) throw failure(found.problem);
    const CafChunk& data = *found.chunk;
    // Whole 2-byte frames after the edit count.
    const std::int64_t audio = data.sound();
    if (audio > length) throw failure("its sound data is cut off");
    if (data.size >= 4 && data.fits(length) && (data.size - 4) % 2 == 0 &&
        (data.start() + data.size == length || chunkFollows(fd, data.start() + data.size, length)))
        return (data.size - 4) / 2;
    const std::int64_t frames = (length - audio) / 2;
    unsigned char stated[8];
    const auto newSize = static_cast<std::uint64_t>(4 + frames * 2);
    for (int i = 0; i < 8; ++i) stated[i] = static_cast<unsigned char>(newSize >> (8 * (7 - i)));
    if (::ftruncate(fd, audio + frames * 2) != 0 || ::pwrite(fd, stated, 8, data.offset + 4) != 8 ||
        ::fsync(fd) != 0)
        throw failure(std::strerror(errno));
    return frames;
}

}  // namespace kessa
