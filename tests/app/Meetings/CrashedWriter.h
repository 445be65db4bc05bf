// A channel writer killed (SIGKILL) in a child process after some seconds of a 300 Hz tone have
// reached its file: the file a crashed recording leaves.
#pragma once

#include <filesystem>

namespace kessa::test {

void killWhileWriting(const std::filesystem::path& url, double seconds);

}  // namespace kessa::test
