/*
 * Fakes the desktop for tests: requests are written into public records instead of reaching a real
 * desktop, and the staged fields decide what the caller hears back. An open is recorded even when
 * it is staged to fail, while a trashed item is recorded only once its file is gone. Sleep and
 * wake run the stored handlers synchronously, or do nothing when none is set.
 */
#include "platform/sim/SimWorkspace.hpp"

#include "platform/sim/SimApplication.hpp"

#include <fstream>
#include <sstream>

namespace zenmirl::platform::sim {

bool SimWorkspace::openURL(const std::string& url) {
    openedURLs.push_back(url);
    return opensSucceed;
}

bool SimWorkspace::openInFileManager(const std::filesystem::path& path) {
    shownInFileManager.push_back(path);
    return opensSucceed;
}

bool SimWorkspace::selectInFileManager(const std::filesystem::path& file) {
    selectedInFileManager.push_back(file);
    return opensSucceed;
}

void SimWorkspace::moveToTrash(const std::filesystem::path& item) {
    // Order matters here: a staged failure throws before the file is touched, and the bytes are
    // read before the removal destroys them. remove() returns false without an error for an absent
    // path, so that case gets its own error code.
    if (trashFailure)
        throw std::system_error(std::make_error_code(*trashFailure), "move to trash");
    std::ostringstream bytes;
    bytes << std::ifstream(item, std::ios::binary).rdbuf();
    std::error_code error;
    if (!std::filesystem::remove(item, error) || error)
        throw std::system_error(error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
                                "move to trash");
    trashed.push_back({item, bytes.str()});
}

void SimWorkspace::setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) {
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
}

void SimWorkspace::sleep() {
    if (willSleep_)
        willSleep_();
}

void SimWorkspace::wake() {
    if (didWake_)
        didWake_();
}

std::shared_ptr<SimRunningApplication> SimWorkspace::launchOther(int pid, std::string bundleIdentifier) {
    auto other =
        std::make_shared<SimRunningApplication>(*this, pid, std::move(bundleIdentifier), std::nullopt);
    others_.push_back(other);
    frontmost = other;
    return other;
}

} // namespace zenmirl::platform::sim
