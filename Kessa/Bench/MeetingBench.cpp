#include "Kessa/Bench/MeetingBench.h"

#include <pthread.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QColor>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "Kessa/Bench/Bench.h"
#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingSpeakers.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/Base/UUID.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/MeetingSession.h"

namespace kessa {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string format(const char* pattern, auto... values) {
    const int length = std::snprintf(nullptr, 0, pattern, values...);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, values...);
    return text;
}

void printLine(std::FILE* out, const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

// Rectangles and points are given with y growing upwards from the lower left corner.
QRectF flipped(double x, double y, double width, double height) {
    return {x, FakeWindow::height - y - height, width, height};
}

void drawText(QPainter& painter, const FakeWindow::Text& text) {
    QFont font("Helvetica");
    font.setPixelSize(static_cast<int>(std::lround(text.size)));
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(text.gray, text.gray, text.gray, 1));
    painter.drawText(QPointF(text.x, FakeWindow::height - text.y), QString::fromStdString(text.text));
}

std::uint64_t hostTime(const MeetingTime& time, double seconds) {
    return time.start + static_cast<std::uint64_t>(seconds / MeetingTime::timebase());
}

// The footprint every half second, on a thread of its own until stopped.
class Sampler {
  public:
    explicit Sampler(Peak& peak) : thread_([this, &peak] { loop(peak); }) {}
    ~Sampler() { stop(); }

    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void loop(Peak& peak) {
        pthread_setname_np(pthread_self(), "bench.sampler");
        auto next = Clock::now();
        std::unique_lock guard(lock_);
        while (!stopped_) {
            guard.unlock();
            peak.note(MeetingBench::footprint());
            guard.lock();
            next += std::chrono::milliseconds(500);
            wake_.wait_until(guard, next, [this] { return stopped_; });
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

// Joins every feeder, also when the bench ends by an error.
struct Feeders {
    std::vector<std::thread> threads;
    ~Feeders() { join(); }
    void join() {
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    }
};

std::string outcomeText(const MeetingSpeakers::Outcome& outcome) {
    using Kind = MeetingSpeakers::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::found:
            return "found (" + std::to_string(outcome.count) + ")";
        case Kind::failed:
            return "failed (\"" + outcome.reason + "\")";
        case Kind::silent:
            return "silent";
        case Kind::noModel:
            return "noModel";
        case Kind::unsupported:
            return "unsupported";
    }
    return "silent";
}

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

std::optional<double> number(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return parsed;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    if (stream) text << stream.rdbuf();
    if (!stream || stream.bad()) throw Error("cannot read the speaker turns file " + file.string() + ".");
    return text.str();
}

}  // namespace

FakeWindow::FakeWindow() : image_(width, height, QImage::Format_ARGB32_Premultiplied) {
    if (image_.isNull() || image_.bytesPerLine() != bytesPerRow)
        throw Error("cannot make the drawing surface of the meeting window.");
}

std::string FakeWindow::word(long long n) {
    return words[static_cast<size_t>(std::llabs(n % static_cast<long long>(words.size())))];
}

std::vector<FakeWindow::Text> FakeWindow::texts(int capture) {
    const long long slide = capture / 90;
    std::vector<Text> texts;
    texts.push_back({"Slide " + std::to_string(slide + 1) + ": " + word(slide) + " and " + word(slide + 5),
                     72, 120, 1380, 0.1});
    for (long long m = 0; m < 8; ++m)
        texts.push_back({std::to_string(m + 1) + ". " + word(3 * slide + m) + " " + word(slide + 7 * m) +
                             " for the " + words[static_cast<size_t>(m)] + " team, " +
                             std::to_string(slide + 7 * m) + "%",
                         44, 160, 1240.0 - 130.0 * static_cast<double>(m), 0.15});
    const long long count = capture / 15;
    for (long long k = 0; k < std::min(count, 18LL); ++k) {
        const long long n = count - k;
        texts.push_back({"Ana: about " + word(n) + " " + word(3 * n) + " #" + std::to_string(n), 30, 2200,
                         160.0 + 60.0 * static_cast<double>(k), 0.85});
    }
    texts.push_back({format("%02d:%02d:%02d", capture / 1800, (capture / 30) % 60, (2 * capture) % 60), 30,
                     60, 1640, 0.9});
    return texts;
}

std::pair<int, int> FakeWindow::face(int capture) {
    return {2450 + 9 * (capture % 7), 1400 + 7 * (capture % 5)};
}

std::vector<std::uint8_t> FakeWindow::draw(int capture) {
    {
        QPainter painter(&image_);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.fillRect(flipped(0, 0, width, height), QColor::fromRgbF(0.1, 0.1, 0.1));
        painter.fillRect(flipped(40, 120, 2100, 1400), QColor::fromRgbF(0.97, 0.97, 0.97));
        const auto lines = texts(capture);
        // The clock is drawn last, after the face.
        for (size_t index = 0; index + 1 < lines.size(); ++index) drawText(painter, lines[index]);
        painter.fillRect(flipped(2200, 1300, 760, 380), QColor::fromRgbF(0.3, 0.35, 0.4));
        const auto [x, y] = face(capture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.8, 0.6, 0.5));
        painter.drawEllipse(flipped(x, y, 220, 240));
        drawText(painter, lines.back());
    }
    const std::uint8_t* bits = image_.constBits();
    return {bits, bits + image_.sizeInBytes()};
}

void FakeWindow::text(const std::string& text, double size, double x, double y, double gray) {
    QPainter painter(&image_);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawText(painter, {text, size, x, y, gray});
}

std::optional<FramePicture> FakeWindow::image(std::vector<std::uint8_t> pixels, int width, int height) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return std::nullopt;
    return FramePicture{width, height, std::move(pixels)};
}

void Peak::note(double value) {
    std::lock_guard guard(lock_);
    highest_ = std::max(highest_, value);
}

double Peak::value() const {
    std::lock_guard guard(lock_);
    return highest_;
}

void Peak::reset() {
    std::lock_guard guard(lock_);
    highest_ = 0;
}

long long Counter::next() {
    std::lock_guard guard(lock_);
    return ++count_;
}

long long Counter::value() const {
    std::lock_guard guard(lock_);
    return count_;
}

namespace MeetingBench {

double footprint() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double kilobytes = 0;
    bool found = false;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) != 0 && line.rfind("VmSwap:", 0) != 0) continue;
        kilobytes += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        found = true;
    }
    return found ? kilobytes / 1024 : 0;
}

double cpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double size(const std::filesystem::path& of) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::symlink_status(of, error);
    if (error) return 0;
    std::uintmax_t bytes = 0;
    if (fs::is_regular_file(status)) {
        const auto own = fs::file_size(of, error);
        return error ? 0 : static_cast<double>(own) / 1e6;
    }
    if (!fs::is_directory(status)) return 0;
    for (fs::recursive_directory_iterator entry(of, fs::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end; entry.increment(error)) {
        std::error_code sizeError;
        if (!entry->is_regular_file(sizeError) || entry->is_symlink(sizeError)) continue;
        const auto one = entry->file_size(sizeError);
        if (!sizeError) bytes += one;
    }
    return static_cast<double>(bytes) / 1e6;
}

double measure(int count, const std::function<void(int)>& body) {
    const auto start = Clock::now();
    for (int index = 0; index < count; ++index) body(index);
    return secondsSince(start) * 1000 / std::max(count, 1);
}

bool usableHours(double hours) {
    // The capture index and the minute of the memory log are whole numbers of their own.
    constexpr double kLongest = static_cast<double>(std::numeric_limits<int>::max()) / 1800;
    return std::isfinite(hours) && hours > 0 && hours <= kLongest &&
           static_cast<std::int64_t>(hours * 3'600'000) > 0;
}

void feed(ChannelWriter& writer, AudioFormat format, std::uint32_t frames, double seconds, double talk,
          double pause, MeetingTime time) {
    const auto rate = static_cast<std::int64_t>(format.sampleRate);
    const auto total = static_cast<std::int64_t>(seconds * static_cast<double>(rate));
    if (total <= 0 || rate <= 0 || frames == 0 || format.channels <= 0) return;
    std::vector<float> noise(static_cast<size_t>(rate));
    std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (auto& value : noise) value = uniform(random);
    const auto period =
        std::max<std::int64_t>(1, static_cast<std::int64_t>((talk + pause) * static_cast<double>(rate)));
    const auto talkFrames = static_cast<std::int64_t>(talk * static_cast<double>(rate));
    const auto channels = static_cast<size_t>(format.channels);
    std::vector<float> buffer(frames * channels);
    std::int64_t position = 0;
    for (std::int64_t count = 1; position < total; ++count) {
        for (std::uint32_t j = 0; j < frames; ++j) {
            const std::int64_t p = position + j;
            const float level = p % period < talkFrames ? 0.08f : 0.0005f;
            const float sample = level * noise[static_cast<size_t>(p % rate)];
            std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(j * channels), channels, sample);
        }
        writer.append(buffer, format,
                      hostTime(time, static_cast<double>(position) / static_cast<double>(rate)));
        position += frames;
        if (count % kWaitEvery == 0) writer.waitForWrites();
    }
}

void feed(ChannelWriter& writer, const std::filesystem::path& file, double seconds, double delay,
          MeetingTime time) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return;
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(sound);
        return;
    }
    constexpr sf_count_t kFrames = 512;
    const double rate = info.samplerate;
    const AudioFormat format{rate, info.channels};
    std::vector<float> buffer(static_cast<size_t>(kFrames * info.channels));
    sf_count_t fed = 0;
    sf_count_t at = 0;
    for (std::int64_t count = 1; static_cast<double>(fed) / rate < seconds - delay; ++count) {
        if (at >= info.frames) {
            if (sf_seek(sound, 0, SEEK_SET) < 0) break;
            at = 0;
        }
        const sf_count_t read = sf_readf_float(sound, buffer.data(), kFrames);
        if (read <= 0) break;
        writer.append(std::span<const float>(buffer.data(), static_cast<size_t>(read * info.channels)),
                      format, hostTime(time, delay + static_cast<double>(fed) / rate));
        fed += read;
        at += read;
        if (count % kWaitEvery == 0) writer.waitForWrites();
    }
    sf_close(sound);
}

std::vector<Turn> turns(std::string_view rttm) {
    std::vector<Turn> found;
    std::istringstream lines{std::string(rttm)};
    std::string line;
    while (std::getline(lines, line, '\n')) {
        const auto fields = Bench::pieces(line, ' ');
        if (fields.size() < 8) continue;
        const auto from = number(fields[3]);
        const auto duration = number(fields[4]);
        if (!from || !duration) continue;
        found.push_back({fields[7], *from, *from + *duration});
    }
    return found;
}

std::optional<std::string> speakersLine(const std::string& meeting, const MeetingStore& store,
                                        const std::filesystem::path& rttm, double delay) {
    const auto reference = turns(readText(rttm));
    double period = 0;
    for (const auto& turn : reference) period = std::max(period, turn.end);
    // Nothing to fold onto without a turn that ends after the file's start.
    if (reference.empty() || !(period > 0)) return std::nullopt;

    const auto timeline = store.timeline(meeting);
    long long othersLines = 0;
    long long withSpeaker = 0;
    std::vector<std::pair<std::int64_t, std::string>> pairs;
    for (const auto& row : timeline.speech) {
        if (row.channel != MeetingChannel::others) continue;
        ++othersLines;
        if (!row.speaker) continue;
        ++withSpeaker;
        const double t0 = static_cast<double>(row.startMs) / 1000 - delay;
        const double t1 = static_cast<double>(row.endMs) / 1000 - delay;
        const double base = std::floor(t0 / period) * period;
        std::map<std::string, double> time;
        for (const auto& turn : reference)
            if (t0 < base + turn.end && t1 > base + turn.start)
                time[turn.speaker] += std::min(t1, base + turn.end) - std::max(t0, base + turn.start);
        if (time.empty()) continue;
        const auto most = std::max_element(time.begin(), time.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        pairs.emplace_back(*row.speaker, most->first);
    }
    std::map<std::int64_t, std::map<std::string, long long>> votes;
    for (const auto& [found, name] : pairs) ++votes[found][name];
    std::map<std::int64_t, std::string> mapped;
    for (const auto& [found, names] : votes)
        mapped[found] = std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    long long right = 0;
    for (const auto& [found, name] : pairs)
        if (mapped[found] == name) ++right;
    const auto speakers = static_cast<long long>(store.speakers(meeting).size());
    const auto total = static_cast<long long>(pairs.size());
    return format(
        "speakers: %lld found; %lld of %lld others lines have one; %lld of %lld of those right (%.1f%%)",
        speakers, withSpeaker, othersLines, right, total,
        static_cast<double>(right) * 100 / static_cast<double>(std::max(total, 1LL)));
}

void score(const std::string& meeting, const MeetingStore& store, const std::filesystem::path& rttm,
           double delay, std::FILE* out) {
    if (const auto line = speakersLine(meeting, store, rttm, delay)) printLine(out, *line);
}

int bench(double hours, const KessaHome& home, const std::optional<std::filesystem::path>& others,
          const std::optional<std::filesystem::path>& models,
          const std::optional<std::filesystem::path>& rttm, std::FILE* out) {
    if (!usableHours(hours)) throw Error(kLengthMessage);
    MeetingStore store(home, false, true);
    MeetingSession session(store, "us.zoom.xos", std::string("Bench"), std::chrono::system_clock::now(),
                           10000);
    const std::string meeting = session.meeting();
    const auto lengthMs = static_cast<std::int64_t>(hours * 3'600'000);
    const double seconds = hours * 3600;
    // Errors the recorder would only log: counted, so that a run that lost data does not pass.
    std::atomic<long long> storeErrors = 0;
    SerialQueue sessionQueue("kessa.meeting.session");
    const MeetingTime clock(MeetingTime::hostNow());
    const auto start = Clock::now();
    printLine(out, format("meeting of %.1f h; memory at start %.0f MB", hours, footprint()));

    Peak peak;
    Sampler sampler(peak);
    Counter counter;
    Tally<MeetingChannel> channelSeconds;
    const auto audio = store.audio(meeting);

    const auto onUtterance = [&](MeetingChannel channel) {
        return [&, channel](const UtteranceCutter::Utterance&, double from, double to) {
            const long long n = counter.next();
            const std::string text = "Utterance " + std::to_string(n) +
                                     " about the quarterly roadmap and item " + std::to_string(n % 97);
            const auto fromMs = static_cast<std::int64_t>(from * 1000);
            const auto toMs = static_cast<std::int64_t>(to * 1000);
            sessionQueue.async([&session, &storeErrors, channel, fromMs, toMs, text] {
                try {
                    session.speech(channel, std::nullopt, fromMs, toMs, text);
                } catch (const std::exception&) {
                    ++storeErrors;
                }
            });
        };
    };
    // Both writers exist before either feeder starts, so a writer that cannot be made stops nothing
    // half-way.
    ChannelWriter othersWriter(MeetingChannel::others, audio / "others.caf", clock,
                               onUtterance(MeetingChannel::others));
    ChannelWriter youWriter(MeetingChannel::you, audio / "you.caf", clock, onUtterance(MeetingChannel::you));
    Feeders feeders;
    const auto startFeeder = [&](ChannelWriter& writer, std::function<void()> work) {
        feeders.threads.emplace_back([&writer, &channelSeconds, work = std::move(work)] {
            const auto began = Clock::now();
            work();
            std::promise<void> finished;
            writer.finish([&finished] { finished.set_value(); });
            finished.get_future().wait();
            channelSeconds.add(secondsSince(began), writer.channel());
        });
    };
    startFeeder(othersWriter, [&] {
        if (others)
            feed(othersWriter, *others, seconds, kOthersDelay, clock);
        else
            feed(othersWriter, AudioFormat{48000, 2}, 512, seconds, 6, 2, clock);
    });
    startFeeder(youWriter, [&] { feed(youWriter, AudioFormat{48000, 1}, 4800, seconds, 3, 20, clock); });

    FakeWindow window;
    Tally<std::string> work;
    const auto reader = makeTesseractFrameReader();
    const auto captures = static_cast<int>(lengthMs / kCaptureEveryMs);
    std::vector<std::pair<long long, double>> memoryLog;
    std::vector<std::uint8_t> previous;
    double compareSeconds = 0;
    for (int i = 0; i < captures; ++i) {
        const std::int64_t t = kCaptureEveryMs * i;
        auto pixels = window.draw(i);
        const auto compareStart = Clock::now();
        std::optional<TileSet> changed;
        if (!previous.empty()) changed = window.grid.changedTiles(pixels, previous, FakeWindow::bytesPerRow);
        compareSeconds += secondsSince(compareStart);
        sessionQueue.sync([&] {
            bool read = false;
            try {
                read = session.frame(changed, t);
            } catch (const std::exception&) {
                ++storeErrors;
            }
            if (!read) return;
            const auto image = FakeWindow::image(pixels, FakeWindow::width, FakeWindow::height);
            if (!image) return;
            const auto readStart = Clock::now();
            const auto lines = reader->lines(*image, "auto");
            work.add(secondsSince(readStart), "vision");
            work.add(1, "readings");
            MeetingSession::Reading reading;
            try {
                reading = session.reading(lines, window.grid, t);
            } catch (const std::exception&) {
                ++storeErrors;
                return;
            }
            if (!reading.picture) return;
            reader->write(*image, *reading.picture);
            work.add(1, "kept");
        });
        previous = std::move(pixels);
        if (i % kMemoryEvery == 0) memoryLog.emplace_back(t / 60000, footprint());
    }
    const double screenSeconds = secondsSince(start);

    feeders.join();
    sessionQueue.sync([&] {
        try {
            session.finish(lengthMs);
        } catch (const std::exception&) {
        }
        try {
            store.setState(MeetingState::done, meeting, lengthMs);
        } catch (const std::exception&) {
        }
    });
    memoryLog.emplace_back(lengthMs / 60000, footprint());
    const double recordingCPU = cpuSeconds();

    printLine(out, "\nmemory as the meeting goes on (meeting minute: MB)");
    std::string log;
    for (const auto& [minute, megabytes] : memoryLog)
        log += (log.empty() ? "" : "  ") + format("%4lld: %.0f", minute, megabytes);
    printLine(out, log);
    printLine(out, format("peak while recording %.0f MB", peak.value()));
    const double readings = work["readings"];
    printLine(
        out, format("window: %d captures, %.0f read by Vision (%.0f%%), %.0f frames kept; %.0f s of screen "
                    "work in all",
                    captures, readings, readings * 100 / std::max(captures, 1), work["kept"], screenSeconds));
    printLine(out, format("  tile compare %.1f ms a capture; Vision %.0f ms a reading",
                          compareSeconds * 1000 / std::max(captures, 1),
                          work["vision"] * 1000 / std::max(readings, 1.0)));
    printLine(
        out, format("sound: %lld utterances; %.0f s (others) and %.0f s (you) to convert, write and cut %.1f "
                    "h each",
                    counter.value(), channelSeconds[MeetingChannel::others],
                    channelSeconds[MeetingChannel::you], hours));
    printLine(out,
              format("CPU while recording, for %.1f h of meeting: %.0f s, %.1f%% of one core in real time "
                     "(Parakeet not counted)",
                     hours, recordingCPU, recordingCPU * 100 / seconds));

    const double pcm = size(audio);
    const auto stopStart = Clock::now();
    const double stopCPU = cpuSeconds();
    peak.reset();
    const auto outcome = MeetingSpeakers::finish(meeting, store, models);
    try {
        store.setState(MeetingState::done, meeting);
    } catch (const std::exception&) {
    }
    AudioArchive::compress(audio);
    printLine(out,
              format("\nStop: speakers %s; PCM %.0f MB compressed to Opus %.1f MB; %.0f s (%.0f s CPU), peak "
                     "%.0f MB",
                     outcomeText(outcome).c_str(), pcm, size(audio), secondsSince(stopStart),
                     cpuSeconds() - stopCPU, peak.value()));
    if (rttm) score(meeting, store, *rttm, kOthersDelay, out);

    const double sound = size(audio);
    const double frames = size(store.folder() / meeting / "frames");
    const double database = size(store.folder() / MeetingStore::kDatabaseName) +
                            size(store.folder() / (std::string(MeetingStore::kDatabaseName) + "-wal"));
    const double all = sound + frames + database;
    printLine(out,
              format("kept on disk: sound %.1f MB, frames %.1f MB, database %.1f MB: %.1f MB in all, %.1f MB "
                     "an hour",
                     sound, frames, database, all, all / hours));

    const MeetingStore readOnly(home, true, true);
    const double timelineMs = measure(10, [&](int) { (void)readOnly.timeline(meeting); });
    std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> moment(0, lengthMs - 1);
    const double momentMs = measure(500, [&](int) { (void)readOnly.seenLines(moment(random), meeting); });
    const double searchMs = measure(100, [&](int) { (void)readOnly.search("roadmap item", meeting, 500); });
    const auto timeline = readOnly.timeline(meeting);
    printLine(out,
              format("\nwindow: timeline (%d frames, %d lines said) %.1f ms; lines at a moment %.2f ms; a "
                     "search %.1f ms",
                     static_cast<int>(timeline.frames.size()), static_cast<int>(timeline.speech.size()),
                     timelineMs, momentMs, searchMs));
    sampler.stop();
    printLine(out, format("\nmemory at the end %.0f MB; %.0f s in all", footprint(), secondsSince(start)));
    if (storeErrors > 0) throw Error(std::to_string(storeErrors.load()) + " store errors during the meeting");
    return 0;
}

int run(const std::vector<std::string>& arguments, std::FILE* out) {
    double hours = kDefaultHours;
    if (const auto length = value(arguments, "--bench-meeting"))
        if (const auto parsed = number(*length)) hours = *parsed;
    const auto path = [&](const char* option) -> std::optional<std::filesystem::path> {
        if (const auto text = value(arguments, option)) return std::filesystem::path(*text);
        return std::nullopt;
    };
    const bool keep = std::find(arguments.begin(), arguments.end(), "--keep") != arguments.end();
    if (!usableHours(hours)) {
        printLine(out, std::string("bench failed: ") + kLengthMessage);
        return 1;
    }
    std::optional<std::filesystem::path> folder;
    int code = 1;
    try {
        // Private and new: the frames and the sound of the meeting go in here.
        const auto candidate = std::filesystem::temp_directory_path() / ("kessa-meeting-bench-" + newUUID());
        if (::mkdir(candidate.c_str(), 0700) != 0)
            throw Error("cannot make the temporary folder " + candidate.string() + ": " +
                        std::strerror(errno) + ".");
        folder = candidate;
        code = bench(hours, KessaHome(*folder), path("--others"), path("--models"), path("--rttm"), out);
    } catch (const std::exception& error) {
        printLine(out, std::string("bench failed: ") + error.what());
        code = 1;
    }
    if (folder && !keep) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
    }
    return code;
}

}  // namespace MeetingBench

}  // namespace kessa
