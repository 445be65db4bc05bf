// Tells microphone lines that only repeat what the call's sound said (the loudspeakers heard by
// the microphone): a "you" line twin of a remembered "others" line is refused, and an "others"
// line reports the remembered "you" lines it repeats. Compares transcribed words only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

class EchoFilter {
  public:
    static constexpr std::int64_t kSlackMs = 1000;
    static constexpr double kTwinShare = 0.6;

    struct Line {
        Line(std::int64_t id, MeetingChannel channel, std::int64_t startMs, std::int64_t endMs,
             std::string_view text);

        std::int64_t id;
        MeetingChannel channel;
        std::int64_t startMs;
        std::int64_t endMs;
        std::set<std::string> words;  // lower-cased runs of letters and numbers

        bool operator==(const Line&) const = default;
    };

    struct Result {
        bool keep = true;
        std::vector<std::int64_t> echoes;  // earlier "you" lines that repeat this one
        bool operator==(const Result&) const = default;
    };

    explicit EchoFilter(std::int64_t memoryMs) : memory_(memoryMs) {}

    Result add(Line line);

    // Close in time and sharing most words; channels are not compared.
    static bool twins(const Line& a, const Line& b);

  private:
    std::int64_t memory_;
    std::vector<Line> recent_;  // in the order added
};

}  // namespace kessa
