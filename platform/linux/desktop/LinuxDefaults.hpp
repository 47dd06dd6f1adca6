#pragma once

#include "core/FileSystem.hpp"
#include "platform/Defaults.hpp"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

// The per-user settings as one JSON object in a file (settings.json). Values keep the type they were
// stored with, so an integer reads back as an integer. Main thread only.
class LinuxDefaults final : public Defaults {
public:
    // Reads the file once. A missing or empty file, or a link, counts as empty. A file that holds
    // something but is not a JSON object (or cannot be read) is moved aside, untouched, to
    // "settings.json.unreadable" (or "….unreadable-2", ...) and the settings start empty; when it
    // cannot be moved, nothing is ever written over it in this run.
    explicit LinuxDefaults(std::filesystem::path file,
                           std::shared_ptr<mirl::FileSystem> files = mirl::posixFileSystem());

    std::optional<nlohmann::json> object(const std::string& key) const override;

    // Each change replaces the file atomically through the file system (creating missing folders
    // first): a reader sees the old file or the new one, never a part. A failed write keeps the
    // value in memory; the next write stores everything.
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

    std::optional<std::filesystem::path> unreadableFileKeptAt() const override { return keptAt_; }

    const std::filesystem::path& file() const { return file_; }

private:
    void read();
    void write() const noexcept;

    std::filesystem::path file_;
    std::shared_ptr<mirl::FileSystem> files_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::filesystem::path> keptAt_;
    bool writable_ = true;
};

} // namespace zenmirl::platform::linux_
