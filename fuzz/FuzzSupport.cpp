#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kessa::fuzz {
namespace fs = std::filesystem;

std::vector<std::string> parts(std::string_view input, size_t count) {
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        const size_t cut = input.find('\0');
        if (cut == std::string_view::npos) break;
        out.emplace_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    out.emplace_back(input);
    out.resize(count);
    return out;
}

const fs::path& scratchFolder() {
    // Never destroyed, so the exit handler that removes it still has its name.
    static const fs::path* folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kessa-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code error;
            fs::remove_all(*folder, error);
        });
        return made;
    }();
    return *folder;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace kessa::fuzz
