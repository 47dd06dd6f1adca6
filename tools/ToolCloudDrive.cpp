/*
 * Serves conflict versions from a staging folder and logs download requests to a text file,
 * holding no state beyond the two optional paths. Each call goes back to disk, so a script can
 * change the staged files between calls. A version carries its full location, which is all that
 * read needs to fetch the text.
 */
#include "tools/ToolCloudDrive.hpp"

#include "core/FileSystem.hpp"
#include "core/StoreError.hpp"

#include <cerrno>
#include <fstream>

namespace zenmirl::store {

ToolCloudDrive::ToolCloudDrive(std::optional<std::filesystem::path> conflicts,
                               std::optional<std::filesystem::path> downloads)
    : conflicts_(std::move(conflicts)), downloads_(std::move(downloads)) {}

void ToolCloudDrive::startDownloading(const std::filesystem::path& file) {
    if (!downloads_) {
        return;
    }
    std::ofstream out(*downloads_, std::ios::binary | std::ios::app);
    out << file.filename().string() << '\n';
    // Pushes the buffered line out before the check; otherwise a failed write could surface only
    // in the destructor, which reports nothing.
    out.flush();
    if (!out) {
        throw mirl::systemError(errno ? errno : EIO, "append to " + downloads_->string());
    }
}

std::vector<mirl::CloudDrive::Version>
ToolCloudDrive::unresolvedConflictVersions(const std::filesystem::path& file) {
    if (!conflicts_) {
        return {};
    }
    mirl::FileSystem& files = *mirl::posixFileSystem();
    const std::filesystem::path folder = *conflicts_ / file.filename();
    if (!files.exists(folder, mirl::LinkRule::follow)) {
        return {};
    }
    std::vector<Version> versions;
    for (const mirl::FolderEntry& entry : files.listFolder(folder)) {
        if (entry.kind == mirl::EntryKind::file) {
            versions.push_back({entry.name, folder / entry.name});
        }
    }
    return versions;
}

std::string ToolCloudDrive::read(const Version& version) {
    return mirl::posixFileSystem()->readFile(version.location, mirl::LinkRule::skip);
}

} // namespace zenmirl::store
