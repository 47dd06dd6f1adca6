#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zenmirl::platform {

// A bitmap: rows from the top, 4 bytes per pixel in the order red, green, blue, alpha, colour values
// premultiplied by alpha, no padding between rows. `scale` is pixels per point.
struct Image {
    int width = 0;
    int height = 0;
    double scale = 1;
    std::vector<std::uint8_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Image&, const Image&) = default;
};

// Encodes bitmaps as PNG files. Any thread.
class PngEncoder {
public:
    virtual ~PngEncoder() = default;

    // The PNG bytes of the image (straight alpha in the file, as PNG defines), or absent when the
    // image is empty, its pixel buffer does not match its size, or encoding failed.
    virtual std::optional<std::vector<std::uint8_t>> encode(const Image& image) const = 0;
};

} // namespace zenmirl::platform
