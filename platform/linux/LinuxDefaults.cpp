#include "platform/linux/LinuxDefaults.hpp"

#include "platform/linux/AtomicFile.hpp"

#include <fstream>
#include <sstream>

namespace zenmirl::platform::linux_ {

namespace {

nlohmann::json readObject(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return nlohmann::json::object();
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

} // namespace

LinuxDefaults::LinuxDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(readObject(file_)) {}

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
    try {
        replaceFileAtomically(file_,
                              values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    } catch (const std::exception&) {
        // Settings that cannot reach the disk stay in effect for this run, as the interface promises.
    }
}

} // namespace zenmirl::platform::linux_
