// Keeps the computer from sleeping or idling while something long runs: a logind inhibitor lock over
// the system bus, held for as long as the object lives. Without logind there is no lock and no error.
#pragma once

#include <memory>
#include <string>

namespace kessa {

class SleepInhibitor {
  public:
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock "sleep:idle" in "block" mode for the given reason; none when logind cannot be
    // reached or refuses.
    static std::unique_ptr<SleepInhibitor> hold(const std::string& reason);

  private:
    explicit SleepInhibitor(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace kessa
