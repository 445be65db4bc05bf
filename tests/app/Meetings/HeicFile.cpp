#include "app/Meetings/HeicFile.h"

#include <libheif/heif.h>

#include <cstring>

namespace kessa::test {

bool writeHeic(const QImage& picture, const std::filesystem::path& file) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool written = false;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgba.width(), rgba.height(), 8).code ==
            heif_error_Ok) {
        int stride = 0;
        uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgba.height(); ++y) {
            std::memcpy(pixels + static_cast<size_t>(y) * stride, rgba.constScanLine(y),
                        static_cast<size_t>(rgba.width()) * 4);
        }
        heif_encoder_set_lossy_quality(encoder, 60);
        heif_encoder_set_parameter(encoder, "preset", "ultrafast");
        written =
            heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
            heif_context_write_to_file(context, file.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

}  // namespace kessa::test
