#pragma once

#include "platform/Image.hpp"

namespace zenmirl::platform::sim {

// A real PNG writer without compression (deflate's stored blocks), so that the simulation needs no
// image library and still writes files any viewer opens.
class SimPngEncoder : public PngEncoder {
public:
    std::optional<std::vector<std::uint8_t>> encode(const Image& image) const override;
};

} // namespace zenmirl::platform::sim
