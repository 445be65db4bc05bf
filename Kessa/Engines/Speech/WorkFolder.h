// A private (0700) temporary folder that is removed with everything in it when the owner goes.
// It holds the user's terms, so it lives in the user's runtime folder (memory-backed, gone at
// logout) when the session has one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "KessaCore/Base/Error.h"

namespace kessa {

class WorkFolder {
  public:
    explicit WorkFolder(const std::string& prefix) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        const std::filesystem::path base =
            runtime && *runtime && std::filesystem::is_directory(runtime, error)
                ? std::filesystem::path(runtime)
                : std::filesystem::temp_directory_path();
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw Error("The speech recogniser could not create its working folder.");
        path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kessa
