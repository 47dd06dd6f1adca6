#pragma once

#include "platform/Image.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zenmirl {

class AppDelegate;

// The self-test modes' results go to the shared temporary folder by atomic replace, so that a link
// planted under a result's name is replaced rather than followed. A file that cannot be written is
// skipped and the run goes on.
void writeSelfTestFile(AppDelegate& app, const std::string& name, std::string_view bytes);

// The picture as a PNG file of that name; nothing without a picture.
void writeSelfTestPicture(AppDelegate& app, const std::string& name,
                          const std::optional<platform::Image>& image);

} // namespace zenmirl
