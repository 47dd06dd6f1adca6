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

std::optional<nlohmann::json> LinuxDefaults::value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

void LinuxDefaults::set(const std::string& key, nlohmann::json value) {
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = std::move(value);
    }
    write();
}

void LinuxDefaults::write() const {
    replaceFileAtomically(file_,
                          values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

} // namespace zenmirl::platform::linux_
