#include "Kessa/Meetings/FrameReader.h"

#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>

#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

constexpr const char* kEnglish = "eng";
constexpr int kQuality = 60;

// One recognition engine per thread, made once (its start costs about 0.2 s) and kept; made again
// only when the models change.
struct Recognizer {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string models;
    bool ready = false;
};

tesseract::TessBaseAPI* recognizer(const std::string& models) {
    thread_local Recognizer own;
    if (own.api && own.models == models) return own.ready ? own.api.get() : nullptr;
    own.api = std::make_unique<tesseract::TessBaseAPI>();
    own.models = models;
    own.ready = own.api->Init(nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    if (!own.ready) {
        log("The text recognition models could not be loaded.");
        return nullptr;
    }
    own.api->SetPageSegMode(tesseract::PSM_AUTO);
    // Looking for light text on dark ground again costs about 8 % and finds nothing more here.
    own.api->SetVariable("tessedit_do_invert", "0");
    return own.api.get();
}

// The picture as 8-bit grey, which is all recognition looks at.
std::vector<std::uint8_t> grey(const FramePicture& picture) {
    std::vector<std::uint8_t> out(static_cast<size_t>(picture.width) * picture.height);
    const std::uint8_t* in = picture.bgra.data();
    for (size_t i = 0; i < out.size(); ++i, in += 4) {
        out[i] = static_cast<std::uint8_t>((in[0] * 29 + in[1] * 150 + in[2] * 77) >> 8);
    }
    return out;
}

bool wellFormed(const FramePicture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.bgra.size() >= static_cast<size_t>(picture.width) * picture.height * 4;
}

struct FileSink {
    int fd;
};

heif_error writeAll(heif_context*, const void* data, size_t size, void* userdata) {
    const int fd = static_cast<FileSink*>(userdata)->fd;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done <= 0) return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write"};
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

class TesseractFrameReader final : public FrameReader {
  public:
    std::vector<ReadLine> lines(const FramePicture& picture, const std::string& language) override {
        // Tesseract asks OpenMP for up to ten threads in places, and on a loaded machine those make every
        // reading many times slower. A teams region limits only what runs inside it, so the speech
        // model's products, on their own threads, keep theirs.
        std::vector<ReadLine> found;
        std::exception_ptr failure;
#pragma omp teams num_teams(1) thread_limit(1)
        {
            try {
                found = readLines(picture, language);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return found;
    }

  private:
    std::vector<ReadLine> readLines(const FramePicture& picture, const std::string& language) {
        std::vector<ReadLine> found;
        if (!wellFormed(picture)) return found;
        tesseract::TessBaseAPI* api = recognizer(models(language, installedModels()));
        if (api == nullptr) return found;
        const FramePicture shown = scaled(picture, kMaxWidth);
        const std::vector<std::uint8_t> pixels = grey(shown);
        api->SetImage(pixels.data(), shown.width, shown.height, 1, shown.width);
        if (api->Recognize(nullptr) == 0) {
            std::unique_ptr<tesseract::ResultIterator> line(api->GetIterator());
            if (line) {
                do {
                    std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    int left = 0, top = 0, right = 0, bottom = 0;
                    if (!text || !line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                        continue;
                    std::string words = text.get();
                    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
                    if (words.empty()) continue;
                    const double width = shown.width, height = shown.height;
                    found.push_back(
                        {std::move(words),
                         LineBox{left / width, top / height, (right - left) / width, (bottom - top) / height},
                         line->Confidence(tesseract::RIL_TEXTLINE) / 100.0f});
                } while (line->Next(tesseract::RIL_TEXTLINE));
            }
        }
        api->Clear();
        return found;
    }

    void write(const FramePicture& picture, const std::filesystem::path& path) override {
        if (!wellFormed(picture)) return;
        const FramePicture shown = scaled(picture, kMaxWidth);
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_image* image = nullptr;
        heif_image_handle* handle = nullptr;
        bool encoded = false;
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
                heif_error_Ok &&
            heif_image_create(shown.width, shown.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              &image)
                    .code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, shown.width, shown.height, 8).code ==
                heif_error_Ok) {
            heif_encoder_set_lossy_quality(encoder, kQuality);
            // About half the time of the default preset for the same picture.
            heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
            int stride = 0;
            std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            for (int row = 0; row < shown.height; ++row) {
                const std::uint8_t* in = shown.bgra.data() + static_cast<size_t>(row) * shown.width * 4;
                std::uint8_t* out = plane + static_cast<size_t>(row) * stride;
                for (int column = 0; column < shown.width; ++column, in += 4, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
            encoded =
                heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
        }
        if (encoded) {
            // Owner-only from its creation: no moment in which others could open it.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                fchmod(fd, 0600);
                FileSink sink{fd};
                heif_writer writer{1, &writeAll};
                const bool written = heif_context_write(context, &writer, &sink).code == heif_error_Ok;
                const bool closed = ::close(fd) == 0;
                if (!written || !closed) ::unlink(path.c_str());
            }
        }
        if (handle != nullptr) heif_image_handle_release(handle);
        if (image != nullptr) heif_image_release(image);
        if (encoder != nullptr) heif_encoder_release(encoder);
        heif_context_free(context);
    }

  private:
    static const std::vector<std::string>& installedModels() {
        static const std::vector<std::string> models = [] {
            std::vector<std::string> names;
            tesseract::TessBaseAPI api;
            if (api.Init(nullptr, kEnglish, tesseract::OEM_LSTM_ONLY) != 0) return names;
            api.GetAvailableLanguagesAsVector(&names);
            api.End();
            return names;
        }();
        return models;
    }

    friend class kessa::FrameReader;
};

}  // namespace

std::optional<std::string> FrameReader::languageCode(const std::string& model) {
    static const std::map<std::string, std::string> byThreeLetters = [] {
        std::map<std::string, std::string> codes;
        for (const char* const* two = icu::Locale::getISOLanguages(); *two != nullptr; ++two) {
            const icu::Locale locale(*two);
            if (std::string(locale.getISO3Language()).size() == 3)
                codes.emplace(locale.getISO3Language(), *two);
        }
        // Tesseract names Chinese by its bibliographic code.
        codes.emplace("chi", "zh");
        return codes;
    }();
    const std::string base = model.substr(0, model.find('_'));
    auto found = byThreeLetters.find(base);
    if (found == byThreeLetters.end()) return std::nullopt;
    return found->second;
}

const std::vector<std::string>& FrameReader::languages() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        for (const std::string& model : TesseractFrameReader::installedModels()) {
            auto code = languageCode(model);
            if (code && std::find(list.begin(), list.end(), *code) == list.end()) list.push_back(*code);
        }
        return list;
    }();
    return codes;
}

std::string FrameReader::models(const std::string& language, const std::vector<std::string>& installed) {
    // Tesseract cannot tell the language, and every extra model adds its whole cost: "auto" and a
    // language without a model read English only.
    for (const std::string& model : installed) {
        if (model == kEnglish || languageCode(model) != language) continue;
        return model + "+" + kEnglish;
    }
    return kEnglish;
}

FramePicture FrameReader::scaled(const FramePicture& picture, int width) {
    if (picture.width <= width || width <= 0 || !wellFormed(picture)) return picture;
    const int height =
        std::max(1, static_cast<int>(static_cast<long long>(width) * picture.height / picture.width));
    FramePicture out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    const auto at = [&](int x, int y, int channel) {
        return picture.bgra[(static_cast<size_t>(y) * picture.width + x) * 4 + channel];
    };
    // Bilinear, sampled at the centres of the target pixels: a halving averages each 2 × 2 block.
    for (int y = 0; y < height; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, picture.height - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, picture.height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, picture.width - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, picture.width - 1);
            const double wx = fx - x0;
            for (int channel = 0; channel < 4; ++channel) {
                const double top = at(x0, y0, channel) * (1 - wx) + at(x1, y0, channel) * wx;
                const double bottom = at(x0, y1, channel) * (1 - wx) + at(x1, y1, channel) * wx;
                out.bgra[(static_cast<size_t>(y) * width + x) * 4 + channel] =
                    static_cast<std::uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
    return out;
}

std::unique_ptr<FrameReader> makeTesseractFrameReader() {
    return std::make_unique<TesseractFrameReader>();
}

}  // namespace kessa
