// One short sound loaded once and played on demand without waiting for it to end; stop, volume and
// play act on the same sound, so a play while it sounds starts it again.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kessa {

class SoundEffect {
  public:
    SoundEffect() = default;
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;
    virtual ~SoundEffect() = default;

    virtual void stop() = 0;
    virtual void setVolume(double volume) = 0;  // 0 to 1
    virtual void play() = 0;
};

// Makes a sound from WAV bytes under a short name (a file name stem); nothing when it cannot.
using SoundEffectMaker =
    std::function<std::unique_ptr<SoundEffect>(const std::string& name, const std::string& wav)>;

}  // namespace kessa
