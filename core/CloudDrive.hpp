#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mirl {

// The cloud drive that may carry the sync folder between machines: download placeholders it has
// not fetched yet, and the other versions it kept when two machines changed a file at once. The
// store only asks; it never resolves or removes a version.
class CloudDrive {
public:
    // One unresolved conflict version of a file.
    struct Version {
        // Stable for the same version across passes; part of the key that stops a second import.
        std::string persistentIdentifier;
        // Where the drive keeps the version; handed back to read() only.
        std::filesystem::path location;
    };

    virtual ~CloudDrive() = default;

    // Asks the drive to fetch the file, which so far exists only as its placeholder
    // "." + name + ".icloud". Returns at once; throws std::system_error when the request fails.
    virtual void startDownloading(const std::filesystem::path& file) = 0;

    // The unresolved conflict versions of the file, in a stable order; empty when there are none.
    // Throws std::system_error when they cannot be listed.
    virtual std::vector<Version> unresolvedConflictVersions(const std::filesystem::path& file) = 0;

    // The bytes of one version; throws std::system_error when it cannot be read.
    virtual std::string read(const Version& version) = 0;
};

// The drive of a plain local folder, as on Linux: no conflict versions, and a download request
// does nothing because nothing waits to be downloaded.
std::shared_ptr<CloudDrive> localCloudDrive();

} // namespace mirl
