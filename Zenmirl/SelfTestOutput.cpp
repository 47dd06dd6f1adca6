/*
 * Writes self-test results, either raw bytes or an image encoded as PNG, into the platform's
 * self-test folder.
 */
#include "Zenmirl/SelfTestOutput.hpp"

#include "Zenmirl/AppDelegate.hpp"
#include "core/FileSystem.hpp"

#include <exception>

namespace zenmirl {

void writeSelfTestFile(AppDelegate& app, const std::string& name, std::string_view bytes) {
    try {
        mirl::posixFileSystem()->replaceFile(app.platform.paths().selfTestFolder() / name, bytes);
    } catch (const std::exception&) {
    }
}

void writeSelfTestPicture(AppDelegate& app, const std::string& name,
                          const std::optional<platform::Image>& image) {
    if (!image)
        return;
    // An image the encoder gives no result for is skipped like a missing one, leaving no empty
    // file behind.
    if (auto png = app.platform.pngEncoder().encode(*image))
        writeSelfTestFile(app, name,
                          std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

} // namespace zenmirl
