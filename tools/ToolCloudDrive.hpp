#pragma once

#include "core/CloudDrive.hpp"

#include <filesystem>
#include <optional>

namespace zenmirl::store {

// The tool's stand-in for a cloud drive, so that scripts and tests can stage what a real drive
// would show. Without either folder it behaves like the local default.
class ToolCloudDrive final : public mirl::CloudDrive {
public:
    // `conflicts`: every regular file in conflicts/NAME/ is an unresolved conflict version of the
    // sync folder's file NAME, identified by its own file name and listed in ascending order of
    // it. `downloads`: each download request appends the requested file's name and a line break.
    ToolCloudDrive(std::optional<std::filesystem::path> conflicts,
                   std::optional<std::filesystem::path> downloads);

    // With a downloads file the stand-in keeps placeholders, as a drive that downloads on demand.
    bool keepsPlaceholders() const override { return downloads_.has_value(); }
    // Throws the error of opening or writing the downloads file.
    void startDownloading(const std::filesystem::path& file) override;
    // Throws the error of listing conflicts/NAME/; no such folder means no versions.
    std::vector<Version> unresolvedConflictVersions(const std::filesystem::path& file) override;
    // Throws the read error.
    std::string read(const Version& version) override;

private:
    std::optional<std::filesystem::path> conflicts_;
    std::optional<std::filesystem::path> downloads_;
};

} // namespace zenmirl::store
