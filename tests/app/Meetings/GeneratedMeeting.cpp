#include "app/Meetings/GeneratedMeeting.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

#include "KessaCore/Audio/WAV.h"

extern char** environ;

namespace kessa::test {

namespace {

const std::vector<std::string> kWords{
    "project", "budget",   "meeting", "tomorrow", "customer", "release", "quarter", "design",  "review",
    "numbers", "schedule", "travel",  "support",  "question", "answer",  "market",  "weekend", "morning",
    "report",  "server",   "window",  "garden",   "station",  "coffee",  "people",  "problem", "minute",
    "morning", "evening",  "river",   "mountain", "city",     "letter",  "summer",  "winter",  "paper",
    "we",      "should",   "could",   "will",     "think",    "send",    "check",   "finish",  "start",
    "before",  "after",    "because", "maybe",    "really",   "always",  "never",   "today",   "again"};

std::vector<float> speak(const std::string& voice, const std::string& text) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kessa-voice-" + std::to_string(getpid()) + "-" + voice + ".wav");
    std::vector<std::string> words{"flite", "-voice", voice, "-t", text, "-o", file.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "flite", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("flite did not start");
    waitpid(pid, nullptr, 0);
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    std::filesystem::remove(file);
    const auto decoded = WAV::decode(bytes.str());
    if (!decoded) throw std::runtime_error("flite gave no speech for " + voice);
    if (std::lround(decoded->sampleRate) == 16000) return decoded->samples;
    // Linear resampling is enough for a voice that is itself band-limited.
    const double step = decoded->sampleRate / 16000.0;
    std::vector<float> resampled;
    for (double at = 0; at + 1 < static_cast<double>(decoded->samples.size()); at += step) {
        const auto i = static_cast<std::size_t>(at);
        const double t = at - static_cast<double>(i);
        resampled.push_back(static_cast<float>((1 - t) * decoded->samples[i] + t * decoded->samples[i + 1]));
    }
    return resampled;
}

// A second-order section (RBJ cookbook), run in place.
void biquad(std::vector<float>& samples, double frequency, bool highPass) {
    const double w = 2 * std::numbers::pi * frequency / 16000.0;
    const double alpha = std::sin(w) / (2 * std::sqrt(0.5));
    const double c = std::cos(w);
    const double b0 = highPass ? (1 + c) / 2 : (1 - c) / 2;
    const double b1 = highPass ? -(1 + c) : 1 - c;
    const double b2 = b0;
    const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& sample : samples) {
        const double x = sample;
        const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sample = static_cast<float>(y);
    }
}

}  // namespace

GeneratedMeeting generateMeeting(const std::vector<std::string>& voices, double seconds, std::uint32_t seed,
                                 bool telephoneBand) {
    std::mt19937 random(seed);
    GeneratedMeeting meeting;
    int previous = -1;
    while (static_cast<double>(meeting.samples.size()) / 16000.0 < seconds) {
        int speaker = static_cast<int>(random() % voices.size());
        if (voices.size() > 1 && speaker == previous)
            speaker = (speaker + 1) % static_cast<int>(voices.size());
        previous = speaker;
        // About 2.5 words a second; flite's pace decides the length, which is kept within 2–10 s.
        const double target = 2.0 + static_cast<double>(random() % 800) / 100.0;
        std::string text;
        for (int w = 0; w < static_cast<int>(target * 2.5); ++w)
            text += (w ? " " : "") + kWords[random() % kWords.size()];
        std::vector<float> voice = speak(voices[static_cast<std::size_t>(speaker)], text + ".");
        voice.resize(std::min<std::size_t>(voice.size(), 10 * 16000));
        const double start = static_cast<double>(meeting.samples.size()) / 16000.0;
        meeting.samples.insert(meeting.samples.end(), voice.begin(), voice.end());
        meeting.turns.push_back({speaker, start, static_cast<double>(meeting.samples.size()) / 16000.0});
        const auto pause =
            static_cast<std::size_t>(16000 * (0.3 + static_cast<double>(random() % 50) / 100.0));
        meeting.samples.insert(meeting.samples.end(), pause, 0.0f);
    }
    if (telephoneBand) {
        for (int pass = 0; pass < 2; ++pass) {
            biquad(meeting.samples, 300, true);
            biquad(meeting.samples, 3400, false);
        }
    }
    return meeting;
}

double speakerAccuracy(const GeneratedMeeting& meeting, const std::vector<LabelledSpan>& found) {
    // Overlap time of each label with each voice, then the best one-to-one mapping (greedy on the
    // largest overlaps, which is exact when each label mostly holds one voice).
    std::map<std::string, std::map<int, double>> overlap;
    double speech = 0;
    for (const auto& turn : meeting.turns) speech += turn.end - turn.start;
    for (const auto& span : found)
        for (const auto& turn : meeting.turns) {
            const double shared = std::min(span.end, turn.end) - std::max(span.start, turn.start);
            if (shared > 0) overlap[span.label][turn.speaker] += shared;
        }
    std::vector<std::tuple<double, std::string, int>> pairs;
    for (const auto& [label, voices] : overlap)
        for (const auto& [voice, time] : voices) pairs.emplace_back(time, label, voice);
    std::sort(pairs.rbegin(), pairs.rend());
    std::map<std::string, int> labelTaken;
    std::map<int, bool> voiceTaken;
    double right = 0;
    for (const auto& [time, label, voice] : pairs) {
        if (labelTaken.count(label) || voiceTaken[voice]) continue;
        labelTaken[label] = voice;
        voiceTaken[voice] = true;
        right += time;
    }
    return speech > 0 ? right / speech : 0;
}

void writeChannelFile(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

}  // namespace kessa::test
