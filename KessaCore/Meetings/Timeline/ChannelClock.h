// Maps sample positions of one channel file to meeting time (seconds), from the capture time of
// every buffer written. Keeps anchors for the live mapping, the late jumps it found, and sparse
// marks that alone map the file back to meeting time after the call. A plain value, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

class ChannelClock {
  public:
    static constexpr double kMarkToleranceSeconds = 0.04;

    struct Gap {
        double start = 0;  // when the buffer was predicted
        double end = 0;    // when it arrived
        bool operator==(const Gap&) const = default;
    };

    struct Mark {
        std::int64_t sample = 0;
        double time = 0;
        bool operator==(const Mark&) const = default;
    };

    ChannelClock(double rate, double tolerance) : rate_(rate), tolerance_(tolerance) {}

    // A buffer whose first sample sits at `sample` was captured at meeting time `time`; positions
    // increase from call to call.
    void buffer(std::int64_t sample, double time);

    // Meeting time of a sample position.
    double time(std::int64_t sample) const;

    const std::vector<Mark>& marks() const { return marks_; }
    const std::vector<Gap>& gaps() const { return gaps_; }

    // Meeting time of a position in the file given in seconds, from marks alone.
    static double time(double second, const std::vector<Mark>& marks, double rate);

    // The marks file's form: one compact JSON array of {"sample": integer, "time": number}.
    static std::string encodeMarks(const std::vector<Mark>& marks);
    // None when the text is not such an array.
    static std::optional<std::vector<Mark>> decodeMarks(std::string_view json);

  private:
    struct Anchor {
        std::int64_t sample = 0;
        double time = 0;
    };

    double rate_;
    std::vector<Anchor> anchors_;
    std::vector<Gap> gaps_;
    std::vector<Mark> marks_;
    double tolerance_;
};

}  // namespace kessa
