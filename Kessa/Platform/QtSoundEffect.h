// SoundEffect on Qt Multimedia, which plays into the default output. QSoundEffect reads only from an
// address, so the bytes are written once into a private folder under $XDG_RUNTIME_DIR.
#pragma once

#include <QSoundEffect>
#include <filesystem>

#include "Kessa/Platform/SoundEffect.h"

namespace kessa {

class QtSoundEffect final : public SoundEffect {
  public:
    static constexpr long kTrailingSilenceMs = 300;

    explicit QtSoundEffect(const std::filesystem::path& file);

    // Writes <name>.wav into cueFolder() and loads it; nothing when the file cannot be written.
    static std::unique_ptr<SoundEffect> make(const std::string& name, const std::string& wav);
    // "$XDG_RUNTIME_DIR/kessa-cues" at 0700, made at the first call; without that variable a fresh
    // private folder in the temporary folder. Empty when neither can be made.
    static std::filesystem::path cueFolder();

    void stop() override { effect_.stop(); }
    void setVolume(double volume) override { effect_.setVolume(static_cast<float>(volume)); }
    void play() override { effect_.play(); }

    const QSoundEffect& effect() const { return effect_; }

  private:
    QSoundEffect effect_;
};

}  // namespace kessa
