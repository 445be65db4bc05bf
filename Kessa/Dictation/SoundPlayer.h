// The three cue sounds (a recording starts, stops, nothing was heard), synthesised once when the
// player is made and played through one sound object each. Runs on the main thread.
#pragma once

#include <map>
#include <memory>

#include "Kessa/Platform/SoundEffect.h"
#include "KessaCore/Audio/CueTones.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class SoundPlayer {
  public:
    using Cue = CueTones::Cue;

    // Through Qt Multimedia into the default output.
    SoundPlayer();
    explicit SoundPlayer(const SoundEffectMaker& make);

    // Nothing when the cues are off or the cue has no sound; otherwise the cue starts again from its
    // beginning at the settings' volume.
    void play(Cue cue, const Settings& settings);

    // The cue's sound as WAV bytes at 44,100 Hz.
    static std::string wav(Cue cue);

  private:
    std::map<Cue, std::unique_ptr<SoundEffect>> sounds_;
};

}  // namespace kessa
