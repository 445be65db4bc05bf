// A SoundEffect for tests: every call, with the sound's name, appended to a shared list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Kessa/Platform/SoundEffect.h"

namespace kessa {

class FakeSoundEffect final : public SoundEffect {
  public:
    using Calls = std::vector<std::string>;  // "start stop", "start volume 0.6", "start play", …

    FakeSoundEffect(std::string name, std::shared_ptr<Calls> calls)
        : name_(std::move(name)), calls_(std::move(calls)) {}

    // A maker whose sounds record into calls; the names in refused get no sound.
    static SoundEffectMaker maker(std::shared_ptr<Calls> calls, std::vector<std::string> refused = {}) {
        return [calls, refused](const std::string& name, const std::string&) -> std::unique_ptr<SoundEffect> {
            for (const auto& skipped : refused) {
                if (skipped == name) return nullptr;
            }
            return std::make_unique<FakeSoundEffect>(name, calls);
        };
    }

    void stop() override { calls_->push_back(name_ + " stop"); }
    void setVolume(double volume) override { calls_->push_back(name_ + " volume " + std::to_string(volume)); }
    void play() override { calls_->push_back(name_ + " play"); }

  private:
    std::string name_;
    std::shared_ptr<Calls> calls_;
};

}  // namespace kessa
