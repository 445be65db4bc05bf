// Loads and saves "settings.json" of the data folder. A missing file means the defaults; a file
// that cannot be read or decoded is an error and is never touched.
#pragma once

#include <filesystem>

#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class SettingsStore {
  public:
    explicit SettingsStore(const KessaHome& home) : file_(home.settingsFile()) {}

    const std::filesystem::path& file() const { return file_; }

    // The stored settings, or Settings() when no file exists (nothing is written then). Throws Error.
    Settings load() const;
    // Writes pretty-printed JSON with sorted keys, atomically, at 0600. Throws Error; on failure the
    // previous file stays as it was.
    void save(const Settings& settings) const;

  private:
    std::filesystem::path file_;
};

}  // namespace kessa
