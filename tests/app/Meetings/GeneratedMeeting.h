// Meetings spoken by flite voices: turns of 2–10 s, each with a text of its own, one voice at a time
// with short pauses between them, optionally cut to the telephone band. For the speaker tests and
// the diarization benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kessa::test {

struct GeneratedMeeting {
    struct Turn {
        int speaker = 0;   // index into the voices
        double start = 0;  // seconds
        double end = 0;
    };
    std::vector<float> samples;  // 16 kHz mono
    std::vector<Turn> turns;
};

// Voices are flite's names ("slt", "rms", "awb", "kal16"). Stops once `seconds` of sound are made.
GeneratedMeeting generateMeeting(const std::vector<std::string>& voices, double seconds, std::uint32_t seed,
                                 bool telephoneBand = false);

// The share of speech time given to the right speaker after the best mapping of labels to voices,
// for labelled spans in seconds.
struct LabelledSpan {
    std::string label;
    double start = 0;
    double end = 0;
};
double speakerAccuracy(const GeneratedMeeting& meeting, const std::vector<LabelledSpan>& found);

// Writes the samples as a 16 kHz mono PCM16 CAF file, as the channel writer does.
void writeChannelFile(const std::string& path, const std::vector<float>& samples, int rate = 16000,
                      int channels = 1);

}  // namespace kessa::test
