// Reads the lines of text in a frame picture (Tesseract) and writes frame pictures as HEIC files.
// The recorder uses it through this interface; tests of the recorder use FakeFrameReader.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Meetings/WindowCapture.h"
#include "KessaCore/Meetings/Timeline/LineTracker.h"

namespace kessa {

class FrameReader {
  public:
    static constexpr int kMaxWidth = 1600;  // wider pictures are scaled down before reading and writing

    virtual ~FrameReader() = default;
    // The lines in the picture: text, box normalised to the picture (top-left origin), confidence from
    // 0 to 1. `language` is a two-letter code or "auto". Never fails; empty when nothing is read.
    virtual std::vector<ReadLine> lines(const FramePicture& picture, const std::string& language) = 0;
    // Writes the picture as a HEIC file at `path`, owner-only from creation. Failures stay silent
    // and leave no file.
    virtual void write(const FramePicture& picture, const std::filesystem::path& path) = 0;

    // The two-letter codes of the installed recognition models, asked once per process.
    static const std::vector<std::string>& languages();
    // The two-letter code of a recognition model's name ("eng" is "en", "chi_sim" is "zh"); none for
    // a model that names no language ("osd").
    static std::optional<std::string> languageCode(const std::string& model);
    // The models to load for a language among the installed ones ("eng" models, ICU names): English
    // for "auto" and for a code without a model, else that model plus English ("deu+eng").
    static std::string models(const std::string& language, const std::vector<std::string>& installed);
    // At most `width` wide, proportions kept (height rounded down), smoothly scaled.
    static FramePicture scaled(const FramePicture& picture, int width);
};

// Tesseract and libheif. Each calling thread gets one recognition engine, made on its first call and
// reused; a reading runs on the calling thread alone.
std::unique_ptr<FrameReader> makeTesseractFrameReader();

class FakeFrameReader final : public FrameReader {
  public:
    // What lines() answers; each call is recorded.
    std::vector<ReadLine> answer;
    struct Call {
        int width = 0;
        int height = 0;
        std::string language;
    };

    std::vector<ReadLine> lines(const FramePicture& picture, const std::string& language) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({picture.width, picture.height, language});
        return answer;
    }
    // Writes a small file standing for the picture (the folder must exist), at 0600.
    void write(const FramePicture& picture, const std::filesystem::path& path) override;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::filesystem::path> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::filesystem::path> written_;
};

}  // namespace kessa
