// The three cue sounds as samples: each note a tone with its octave at a quarter strength, a 6 ms
// fade-in and an exponential decay to e^-3 by its end, the notes played back to back at 44,100 Hz.
#pragma once

#include <span>
#include <vector>

namespace kessa {

struct CueTones {
    enum class Cue { start, stop, noVoice };

    struct Note {
        double frequency = 0;  // hertz
        double seconds = 0;
    };

    static constexpr double kSampleRate = 44100;
    static constexpr double kAttackSeconds = 0.006;
    static constexpr double kOctaveStrength = 0.25;
    static constexpr double kDecayRate = 3;
    static constexpr double kGain = 0.32;

    // start rises (660 then 880 Hz), stop falls (880 then 587 Hz), noVoice is one 392 Hz note.
    static std::span<const Note> notes(Cue cue);

    // Each note lasts its seconds × 44,100 samples, rounded toward zero.
    static std::vector<float> render(std::span<const Note> notes);
};

}  // namespace kessa
