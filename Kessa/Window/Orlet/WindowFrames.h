// The saved frames of our windows: one JSON file ("windows.json") holding each window's
// QWidget::saveGeometry in base64 under the window's name. Each writer changes its own name only, so
// the main window and the meeting window keep their frames side by side.
#pragma once

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kessa {

class WindowFrames {
  public:
    // An empty path keeps no frames.
    explicit WindowFrames(std::filesystem::path file) : file_(std::move(file)) {}

    // The frame saved under the name; nothing when there is none, or when the file cannot be read
    // (that is logged).
    std::optional<QByteArray> frame(const std::string& name) const;
    // Saves the frame under the name, keeping every other name's; an unreadable file is replaced. A
    // failure to write is logged, never thrown.
    void save(const std::string& name, const QByteArray& frame) const;

  private:
    std::filesystem::path file_;
};

}  // namespace kessa
