#pragma once

#include "platform/Defaults.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

// The per-user settings as one JSON object in a file (settings.json). Values keep the type they were
// stored with, so an integer reads back as an integer. Main thread only.
class LinuxDefaults final : public Defaults {
public:
    // Reads the file once. A file that is missing, unreadable, not JSON or not an object counts as
    // empty; it is replaced by the first write.
    explicit LinuxDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> object(const std::string& key) const override;

    // Each change replaces the file atomically: a reader sees the old file or the new one, never a
    // part. A failed write keeps the value in memory; the next write stores everything.
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    void write() const noexcept;

    std::filesystem::path file_;
    nlohmann::json values_;
};

} // namespace zenmirl::platform::linux_
