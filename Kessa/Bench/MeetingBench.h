// The meeting benchmark ("kessa --bench-meeting"): one simulated meeting of some hours driven through
// the objects that record real meetings (the session on its own queue, a channel writer per channel,
// a drawn meeting window read as the recorder reads one), then stopped as the recorder stops one,
// measured on disk and queried back. Meeting time is simulated, so hours pass as fast as the machine
// allows. Beside it: the drawn window, the two sound feeds, the shared accumulators and the scoring of
// the speakers found against reference turns.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/WindowCapture.h"
#include "KessaCore/Meetings/Timeline/TileGrid.h"
#include "KessaCore/Model/KessaHome.h"

namespace kessa {

class MeetingStore;

// The meeting window as a shared screen in a call: a slide that changes every 90 captures, a chat
// column that gains a line every 15, a small moving face and a running clock. Drawn with y growing
// upwards from the lower left corner; the first row of the pixels is the top of the picture.
class FakeWindow {
  public:
    static constexpr int width = 3024;
    static constexpr int height = 1728;
    static constexpr int tile = 40;
    static constexpr int bytesPerRow = width * 4;
    static constexpr std::array<const char*, 16> words = {
        "roadmap",   "budget",   "deploy", "pipeline", "review", "latency", "customers", "hiring",
        "migration", "security", "launch", "metrics",  "design", "support", "pricing",   "quality"};

    // One line of text as drawn: baseline start in the window's own (lower-left) coordinates.
    struct Text {
        std::string text;
        double size = 0;
        double x = 0;
        double y = 0;
        double gray = 0;
        bool operator==(const Text&) const = default;
    };

    // Needs a Qt GUI application (any platform, offscreen included) for its font.
    FakeWindow();

    const TileGrid grid{width, height, tile};

    // Draws the whole window for capture `capture` (from 0); BGRA bytes, premultiplied, 12096 a row.
    std::vector<std::uint8_t> draw(int capture);
    // The texts of a capture in drawing order: title, eight points, the chat lines, the clock.
    static std::vector<Text> texts(int capture);
    // The lower left corner of the face's ellipse in a capture.
    static std::pair<int, int> face(int capture);
    static std::string word(long long n);
    void text(const std::string& text, double size, double x, double y, double gray);
    // A picture over the bytes, or none when they do not hold width × height pixels.
    static std::optional<FramePicture> image(std::vector<std::uint8_t> pixels, int width, int height);

  private:
    QImage image_;
};

class Peak {
  public:
    void note(double value);
    double value() const;
    void reset();

  private:
    mutable std::mutex lock_;
    double highest_ = 0;
};

template <typename Key>
class Tally {
  public:
    void add(double amount, const Key& key) {
        std::lock_guard guard(lock_);
        sums_[key] += amount;
    }
    double operator[](const Key& key) const {
        std::lock_guard guard(lock_);
        const auto found = sums_.find(key);
        return found == sums_.end() ? 0 : found->second;
    }

  private:
    mutable std::mutex lock_;
    std::map<Key, double> sums_;
};

class Counter {
  public:
    long long next();
    long long value() const;

  private:
    mutable std::mutex lock_;
    long long count_ = 0;
};

namespace MeetingBench {

constexpr const char* kLengthMessage = "the meeting length must be a positive number of hours";
constexpr double kDefaultHours = 3;
constexpr std::int64_t kCaptureEveryMs = 2000;
constexpr int kMemoryEvery = 450;
constexpr double kOthersDelay = 7;
constexpr int kWaitEvery = 200;

// The whole command: parses the arguments, makes the private temporary folder, runs the bench and
// removes the folder unless "--keep" is given. 0 after a complete report, 1 after a failure.
int run(const std::vector<std::string>& arguments, std::FILE* out);

// The simulated meeting and its report. Throws Error for every failure; returns 0.
int bench(double hours, const KessaHome& home, const std::optional<std::filesystem::path>& others,
          const std::optional<std::filesystem::path>& models,
          const std::optional<std::filesystem::path>& rttm, std::FILE* out);

// Private memory (anonymous resident plus swapped) in MiB; 0 when unreadable.
double footprint();
// User plus system CPU seconds of the process so far.
double cpuSeconds();
// Bytes of the files under a path (or of the file itself) / 1,000,000; 0 for a missing path.
double size(const std::filesystem::path& of);
// Milliseconds per call of `count` calls of body(index).
double measure(int count, const std::function<void(int)>& body);

// A length in hours when it makes a whole positive number of milliseconds a meeting can have.
bool usableHours(double hours);

// Synthetic sound: `talk` seconds of loud noise then `pause` seconds of near silence, over and over,
// from meeting time 0, in buffers of `frames` frames.
void feed(ChannelWriter& writer, AudioFormat format, std::uint32_t frames, double seconds, double talk,
          double pause, MeetingTime time);
// A sound file from `delay` seconds into the meeting, looped until `seconds`; a file that cannot be
// read feeds nothing.
void feed(ChannelWriter& writer, const std::filesystem::path& file, double seconds, double delay,
          MeetingTime time);

// One reference speaker turn of an RTTM file, in the file's seconds.
struct Turn {
    std::string speaker;
    double start = 0;
    double end = 0;
    bool operator==(const Turn&) const = default;
};
// The usable turns: lines of at least 8 space-separated fields whose 4th and 5th read as numbers.
std::vector<Turn> turns(std::string_view rttm);

// The speakers line for the meeting's "others" lines against the RTTM file, or none when the file
// has no usable turn. Throws Error when the file or the store cannot be read.
std::optional<std::string> speakersLine(const std::string& meeting, const MeetingStore& store,
                                        const std::filesystem::path& rttm, double delay);
// Prints the speakers line when there is one.
void score(const std::string& meeting, const MeetingStore& store, const std::filesystem::path& rttm,
           double delay, std::FILE* out);

}  // namespace MeetingBench

}  // namespace kessa
