#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform {

// The per-user settings store: string keys to JSON values. Stored types are kept as they were
// written (an integer stays an integer, a boolean a boolean). Main thread only.
class Defaults {
public:
    virtual ~Defaults() = default;

    // The value stored under the key, or absent when the key has none.
    virtual std::optional<nlohmann::json> object(const std::string& key) const = 0;

    // Stores the value under the key, replacing what was there. A write that fails to reach the disk
    // keeps the value for this run and is not reported.
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;

    // Removes the key; nothing happens when it is absent.
    virtual void remove(const std::string& key) = 0;

    // Where a settings file that existed but could not be read was kept, untouched, so that no
    // write replaces it; absent when the settings were read (or there were none yet).
    virtual std::optional<std::filesystem::path> unreadableFileKeptAt() const { return std::nullopt; }
};

} // namespace zenmirl::platform
