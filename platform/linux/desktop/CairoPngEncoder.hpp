#pragma once

#include "platform/Image.hpp"

namespace zenmirl::platform::linux_ {

// PNG through cairo, which un-premultiplies as it writes.
class CairoPngEncoder final : public PngEncoder {
public:
    std::optional<std::vector<std::uint8_t>> encode(const Image& image) const override;
};

} // namespace zenmirl::platform::linux_
