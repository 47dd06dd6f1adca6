#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

// The per-user settings as one JSON object in a file (settings.json). Values keep the type they were
// stored with, so an integer reads back as an integer. Main thread only.
class LinuxDefaults {
public:
    // Reads the file once. A file that is missing, unreadable, not JSON or not an object counts as
    // empty; it is replaced by the first write.
    explicit LinuxDefaults(std::filesystem::path file);

    // The stored value for the key, or nothing when the key is absent.
    std::optional<nlohmann::json> value(const std::string& key) const;

    // Stores the value (null removes the key) and replaces the file atomically: a reader sees the
    // old file or the new one, never a part. Throws std::system_error when the file cannot be
    // written; the value is kept in memory all the same, so later reads see it.
    void set(const std::string& key, nlohmann::json value);

    const std::filesystem::path& file() const { return file_; }

private:
    void write() const;

    std::filesystem::path file_;
    nlohmann::json values_;
};

} // namespace zenmirl::platform::linux_
