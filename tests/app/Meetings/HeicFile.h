// Frame pictures written the way the frame reader writes them: HEIC, x265 at quality 60, preset
// "ultrafast". For the tests and benchmarks of the meeting window.
#pragma once

#include <QImage>
#include <filesystem>

namespace kessa::test {

// False when the encoder or the file fails.
bool writeHeic(const QImage& picture, const std::filesystem::path& file);

}  // namespace kessa::test
