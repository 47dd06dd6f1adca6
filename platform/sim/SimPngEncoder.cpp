/*
 * Encodes an image as PNG bytes without compressing it. The encoder checks the pixel buffer,
 * writes the signature and header, then turns the pixels into filtered rows, wraps those in a zlib
 * stream and closes the file with an empty end chunk. Each chunk goes through one helper that adds
 * its length and checksum.
 */
#include "platform/sim/SimPngEncoder.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zenmirl::platform::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // Inverting on entry and again on return lets an earlier result be passed in as crc to
    // continue over more data.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(Bytes& out, std::string_view type, const Bytes& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is taken after
    // the length is written.
    std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// Rows with filter byte 0 and straight alpha, as PNG stores them.
Bytes scanlines(const Image& image) {
    Bytes rows;
    rows.reserve(static_cast<std::size_t>(image.height) * (image.width * 4 + 1));
    for (int y = 0; y < image.height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            std::uint8_t alpha = p[3];
            // The image's colours are premultiplied, so they are divided by alpha: 64 at alpha 128
            // becomes 127. A colour above its alpha is capped at 255, and alpha 0 gives 0 instead
            // of a division by zero.
            for (int c = 0; c < 3; ++c)
                rows.push_back(alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, p[c] * 255 / alpha)));
            rows.push_back(alpha);
        }
    }
    return rows;
}

// A zlib stream of stored blocks.
Bytes storedZlib(const Bytes& data) {
    Bytes out{0x78, 0x01};
    std::size_t offset = 0;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The
    // body runs at least once, so that even empty data gets its final block.
    do {
        std::size_t length = std::min<std::size_t>(65535, data.size() - offset);
        bool last = offset + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // The format wants the length repeated with its bits inverted, low byte first.
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + offset, data.begin() + offset + length);
        offset += length;
    } while (offset < data.size());
    // Adler-32 of the uncompressed data, which ends a zlib stream; unlike the block lengths it is
    // big-endian.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> SimPngEncoder::encode(const Image& image) const {
    // The row builder indexes pixels without checks, so the buffer must hold exactly four bytes
    // per pixel.
    if (image.isEmpty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::nullopt;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width));
    putBigEndian(header, static_cast<std::uint32_t>(image.height));
    // Eight bits per channel, colour type RGBA, then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", storedZlib(scanlines(image)));
    putChunk(png, "IEND", {});
    return png;
}

} // namespace zenmirl::platform::sim
