#pragma once

#include "core/CloudDrive.hpp"
#include "core/FileSystem.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

// The file a sync engine's conflict file stands beside, or nullopt when `name` is no conflict file.
// Recognised, for an original STEM.EXT (EXT after the last dot, none for a name without one):
//   Syncthing            STEM.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT   (DEVICE: 7 of A-Z, 2-7)
//   Nextcloud, ownCloud  STEM (conflicted copy [USER ]YYYY-MM-DD HHMMSS).EXT
//   ownCloud (older)     STEM_conflict-YYYYMMDD-HHMMSS.EXT
//   Dropbox              STEM (OWNER conflicted copy YYYY-MM-DD[ (N)]).EXT
// Dates and times must be plausible; a name that only looks similar is no conflict file, because
// whatever is recognised here is taken in and then moved to the trash.
std::optional<std::string> conflictFileOriginal(std::string_view name);

// The cloud drive of a folder carried by a Linux sync engine (Syncthing, Nextcloud, ownCloud,
// Dropbox): no placeholders and no downloads, and the conflict versions are the engines' conflict
// files beside the original. A version's identifier is the conflict file's name and a digest of its
// bytes, so it is the same on every machine the engine carries the file to, and a file that is
// later replaced under the same name is a new version. Links and anything but regular files are
// never versions. Resolving a version hands its file to `recycle`, which moves it to the trash, so
// that the engine carries the removal to the other machines. Not for use from two threads at once.
class ConflictFileDrive final : public CloudDrive {
public:
    // Without `recycle`, resolving leaves the conflict file where it is.
    ConflictFileDrive(std::shared_ptr<FileSystem> files,
                      std::function<void(const std::filesystem::path&)> recycle);

    bool keepsPlaceholders() const override { return false; }
    void startDownloading(const std::filesystem::path&) override {}
    // From the listing last handed to folderListed() for the file's folder, else from a listing of
    // its own (whose error is thrown). A conflict file that cannot be read is left out.
    std::vector<Version> unresolvedConflictVersions(const std::filesystem::path& file) override;
    std::string read(const Version& version) override;
    // Throws the recycling error; a file that is already gone is resolved.
    void resolve(const Version& version) override;
    // As "STEM (合并前).txt" beside STEM.txt (a number after the words when that name is taken).
    bool setAside(const std::filesystem::path& file, std::string_view text) override;
    void folderListed(const std::filesystem::path& folder, const std::vector<FolderEntry>& entries) override;
    bool versionsShowInListing() const override { return true; }

private:
    std::shared_ptr<FileSystem> files_;
    std::function<void(const std::filesystem::path&)> recycle_;
    std::filesystem::path listedFolder_;
    // Conflict files of the listed folder: original name -> conflict file names, in listing order.
    std::multimap<std::string, std::string> listed_;
};

} // namespace mirl
