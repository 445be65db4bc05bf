#include "Kessa/Dictation/SoundPlayer.h"

#include "Kessa/Platform/QtSoundEffect.h"
#include "KessaCore/Audio/WAV.h"

namespace kessa {

namespace {

const char* name(SoundPlayer::Cue cue) {
    switch (cue) {
        case SoundPlayer::Cue::start:
            return "start";
        case SoundPlayer::Cue::stop:
            return "stop";
        case SoundPlayer::Cue::noVoice:
            return "noVoice";
    }
    return "cue";
}

}  // namespace

SoundPlayer::SoundPlayer() : SoundPlayer(QtSoundEffect::make) {}

SoundPlayer::SoundPlayer(const SoundEffectMaker& make) {
    for (const Cue cue : {Cue::start, Cue::stop, Cue::noVoice}) {
        if (auto sound = make(name(cue), wav(cue))) sounds_.emplace(cue, std::move(sound));
    }
}

std::string SoundPlayer::wav(Cue cue) {
    return WAV::encode(CueTones::render(CueTones::notes(cue)), CueTones::kSampleRate);
}

void SoundPlayer::play(Cue cue, const Settings& settings) {
    if (settings.soundEffects == SoundEffects::off) return;
    const auto found = sounds_.find(cue);
    if (found == sounds_.end()) return;
    found->second->stop();
    found->second->setVolume(settings.soundVolume);
    found->second->play();
}

}  // namespace kessa
