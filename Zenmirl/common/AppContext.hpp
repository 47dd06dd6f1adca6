#pragma once

#include "core/FileSystem.hpp"
#include "platform/Platform.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zenmirl {

// Whether an entry is at the path; a failure to look (no permission, an I/O error) counts as none.
inline bool entryExists(mirl::FileSystem& files, const std::filesystem::path& path, mirl::LinkRule links) {
    try {
        return files.exists(path, links);
    } catch (const std::exception&) {
        return false;
    }
}

// What every role shares: the platform, the file system it hands the application, the command line
// and the self-test mode, which runs the real code but keeps every setting write away (a smoke run
// must leave the user's settings as they were).
class AppContext {
public:
    explicit AppContext(platform::Platform& platform)
        : platform(platform), files(platform.fileSystem()), arguments(platform.application().arguments()),
          smoke(hasArgument("--smoke-test")) {}

    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // True when one command-line argument equals the flag exactly.
    bool hasArgument(std::string_view flag) const {
        return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
    }

    // Stores one setting, except in the self-test mode.
    void remember(const std::string& key, const nlohmann::json& value) const {
        if (!smoke)
            platform.defaults().set(key, value);
    }

    // Replaces a report file atomically on the report queue, never on the main thread; a report that
    // cannot be written is skipped.
    void writeReport(std::filesystem::path file, std::string bytes) const {
        reports->async([files = files, file = std::move(file), bytes = std::move(bytes)] {
            try {
                files->replaceFile(file, bytes);
            } catch (const std::exception&) {
            }
        });
    }

    platform::Platform& platform;
    // Every file the application reads or writes goes through this, off the main thread.
    const std::shared_ptr<mirl::FileSystem> files;
    // The command-line arguments, the program name first.
    const std::vector<std::string> arguments;
    const bool smoke;
    // The diagnostic and self-test reports, made after the storage queues; drained at termination.
    std::shared_ptr<platform::SerialQueue> reports;
};

} // namespace zenmirl
