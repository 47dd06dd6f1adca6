#pragma once

#include "core/FileSystem.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

// The cloud drive that may carry the sync folder between machines: download placeholders it has
// not fetched yet, and the other versions it kept when two machines changed a file at once. The
// store resolves a version only once the library that took it in has been stored.
class CloudDrive {
public:
    // One unresolved conflict version of a file.
    struct Version {
        // Stable for the same version across passes; part of the key that stops a second import.
        std::string persistentIdentifier;
        // Where the drive keeps the version. The store looks only at its file name: a file that the
        // index names as a note file is never taken for a version.
        std::filesystem::path location;
    };

    virtual ~CloudDrive() = default;

    // Whether the drive leaves placeholders in the folder for files it has not fetched. Where it
    // does not, an entry named like one is only a file, and no pass waits for it.
    virtual bool keepsPlaceholders() const = 0;

    // Asks the drive to fetch the file, which so far exists only as its placeholder
    // "." + name + ".icloud". Returns at once; throws std::system_error when the request fails.
    virtual void startDownloading(const std::filesystem::path& file) = 0;

    // The unresolved conflict versions of the file, in a stable order; empty when there are none.
    // Throws std::system_error when they cannot be listed.
    virtual std::vector<Version> unresolvedConflictVersions(const std::filesystem::path& file) = 0;

    // The bytes of one version; throws std::system_error when it cannot be read.
    virtual std::string read(const Version& version) = 0;

    // Marks a version resolved: its content lives on in the library or the index, so the drive
    // may stop keeping it. A drive that keeps versions aside may do nothing. Throws
    // std::system_error when the version stays unresolved.
    virtual void resolve(const Version&) {}

    // Keeps a text of `file` that a line merge is about to replace where the user finds discarded
    // versions, as resolve() does with a version: a drive that hands resolved versions to the
    // trash writes the text beside `file` under a name of its own and hands that file to the trash;
    // if the trash refuses, the file stays in the folder (a later pass takes it in as a note).
    // Returns false, having written nothing, when the drive keeps no discarded versions or the
    // text cannot be written; the caller then keeps both texts in notes of their own.
    virtual bool setAside(const std::filesystem::path& /*file*/, std::string_view /*text*/) { return false; }

    // Each sync pass hands over its listing of the sync folder before it asks for versions of the
    // folder's files, so that a drive that finds versions among the folder's entries lists once.
    virtual void folderListed(const std::filesystem::path&, const std::vector<FolderEntry>&) {}

    // Whether every conflict version the drive holds now is an entry of the sync folder's listing,
    // so that a folder listed exactly as before holds no version it did not hold then. A drive
    // that keeps versions elsewhere says no, and every pass then asks it about every file.
    virtual bool versionsShowInListing() const { return false; }
};

} // namespace mirl
