#include "platform/linux/desktop/CairoPngEncoder.hpp"

#include <cairo.h>
#include <cstring>

namespace zenmirl::platform::linux_ {

namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<std::vector<std::uint8_t>> CairoPngEncoder::encode(const Image& image) const {
    if (image.isEmpty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const auto* in = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            row[x] = (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[0]} << 16) |
                     (std::uint32_t{in[1]} << 8) | in[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    std::vector<std::uint8_t> bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace zenmirl::platform::linux_
