#include "platform/linux/desktop/LinuxDefaults.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdio.h>

namespace zenmirl::platform::linux_ {

namespace {

// Moves the file to the first free "NAME.unreadable[-N]" beside it, never replacing anything.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file) {
    for (int attempt = 1; attempt < 100; ++attempt) {
        auto aside = file;
        aside += attempt == 1 ? ".unreadable" : ".unreadable-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

LinuxDefaults::LinuxDefaults(std::filesystem::path file, std::shared_ptr<mirl::FileSystem> files)
    : file_(std::move(file)), files_(std::move(files)) {
    read();
}

void LinuxDefaults::read() {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file_, error);
    if (error || !std::filesystem::is_regular_file(status) || std::filesystem::file_size(file_, error) == 0)
        return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (in && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // The chosen sync folder and every other choice are in there: never write over it.
    keptAt_ = keepAside(file_);
    writable_ = keptAt_.has_value();
}

std::optional<nlohmann::json> LinuxDefaults::object(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

void LinuxDefaults::set(const std::string& key, const nlohmann::json& value) {
    values_[key] = value;
    write();
}

void LinuxDefaults::remove(const std::string& key) {
    if (values_.erase(key) > 0) {
        write();
    }
}

void LinuxDefaults::write() const noexcept {
    if (!writable_)
        return;
    try {
        files_->createFolders(file_.parent_path());
        files_->replaceFile(file_,
                            values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    } catch (const std::exception&) {
        // Settings that cannot reach the disk stay in effect for this run, as the interface promises.
    }
}

} // namespace zenmirl::platform::linux_
