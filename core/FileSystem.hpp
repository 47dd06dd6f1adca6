#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

// How an operation treats a symbolic link in the last component of its path. A sync engine may
// carry a link to a private file into the sync folder, so entries of that folder use `skip`: the
// link counts as absent and is never read through. The folder's own path, its parents and the
// recovery file resolve normally (`follow`).
enum class LinkRule { follow, skip };

enum class EntryKind { file, folder, link, other };

// What the file system says about a file's last change, for telling an unchanged file from a
// changed one without reading it (the fields a stat cache compares).
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

// Whether two stamps are of one version of a file: the same inode, modification time and size.
// The change time is left out, because moving a file into place changes it and nothing else.
inline bool sameVersion(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.modifiedNanoseconds == b.modifiedNanoseconds && a.size == b.size;
}

// One entry of a folder listing.
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
    // The entry's birth time where the file system records one.
    std::optional<std::chrono::system_clock::time_point> created;
    // Absent where the listing could not tell; a caller then reads the file.
    std::optional<FileStamp> stamp;

    bool operator==(const FolderEntry&) const = default;
};

// A file held open for appending, from FileSystem::openForAppend. Every failure is thrown as
// std::system_error with the errno; nothing is retried. Closed when destroyed.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    // Writes the pieces, one after the other, at the file's end. On a failure part of them may
    // be in the file; the caller truncates back to what it knows is whole.
    virtual void append(std::span<const std::string_view> pieces) = 0;
    // Makes what was appended and the file's length durable (fdatasync). A failure may have
    // dropped what was written since the last success: it is lost, not to be synced again.
    virtual void syncData() = 0;
    // Cuts the file to `size` bytes (durable only after syncData()).
    virtual void truncate(std::uint64_t size) = 0;
    // The file's length now.
    virtual std::uint64_t size() = 0;
};

// Every file access of the store goes through this interface, so that tests can inject faults at
// any step. All failures are std::system_error with the errno in std::generic_category(); no
// method retries. Paths are used as given; relative ones resolve against the working folder.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole content of a regular file. Throws ENOENT when nothing is there (or, under `skip`,
    // when the entry is a link), EISDIR for a folder, EINVAL for anything that is not a regular
    // file, or the error of open/read. Changes nothing. When `stamp` is given it receives the stamp
    // of the file read, taken from the open file before reading (nullopt for times the clock
    // cannot hold), so that a file another writer moves into place meanwhile never passes for the
    // one read.
    virtual std::string readFile(const std::filesystem::path& path, LinkRule links = LinkRule::skip,
                                 std::optional<FileStamp>* stamp = nullptr) = 0;

    // Whether its methods may run on several threads at once.
    virtual bool usableFromThreads() const { return false; }

    // Where a replace must write so that a link the user made at `path` stays a link: the end of
    // its chain of links (a relative one taken from the link's own folder), or `path` itself when
    // it is no link. Throws ELOOP for a chain that does not end, any other error of the look-ups.
    virtual std::filesystem::path linkTarget(const std::filesystem::path& path) = 0;

    // Replaces `path` atomically with `bytes`: a reader sees the old complete file or the new one,
    // never a mix, also after a crash at any point. The new file is durable when this returns.
    // A link at `path` is replaced by the file, not written through. Throws the failing step's
    // error (ENOSPC, EIO, EACCES, ...). A failure before the swap leaves the old file as it was
    // and no temporary file behind; a failure to make the swap durable (the folder's fsync) is
    // thrown with the new file in place.
    void replaceFile(const std::filesystem::path& path, std::string_view bytes) {
        replaceFile(path, std::span<const std::string_view>(&bytes, 1));
    }
    // The same with the new content given in pieces, which the file holds one after the other, so
    // that a caller that has it in pieces need not join them first.
    virtual void replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces) = 0;

    // Writes `pieces` at `path` as replaceFile does, but only while the entry there is the one the
    // caller last saw: none at all when `expected` is nullopt (the new file then moves in without
    // replacing anything, as moveWithoutReplacing moves), else one of the same version
    // (sameVersion; a link counts by its own stamp). Returns the new file's stamp, taken from the
    // written file before the move (so its change time is the one it had then, and a file another
    // writer puts in place after the move is never taken for it), or nullopt when the entry there
    // is another one: that entry stays as it is and no temporary is left. Linux has no rename that
    // compares first, so the check is a look-up right before the rename: a file moved into place
    // between those two calls is still replaced. That window is two system calls wide, not the
    // caller's whole read, work and write. Throws as replaceFile does.
    std::optional<FileStamp> replaceFileIfUnchanged(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::optional<FileStamp>& expected) {
        return replaceFileIfUnchanged(path, std::span<const std::string_view>(&bytes, 1), expected);
    }
    virtual std::optional<FileStamp> replaceFileIfUnchanged(const std::filesystem::path& path,
                                                            std::span<const std::string_view> pieces,
                                                            const std::optional<FileStamp>& expected) = 0;

    // Whether an entry is at `path`. Under `skip` a link counts as absent. Returns false for
    // ENOENT and ENOTDIR; any other failure (EACCES, EIO, ...) is thrown, so that a file that
    // cannot be checked is never taken for a missing one.
    virtual bool exists(const std::filesystem::path& path, LinkRule links = LinkRule::skip) = 0;

    // Every entry of a folder, hidden ones included, without "." and "..", in ascending byte
    // order of their names. Entries are not followed: a link is listed as EntryKind::link.
    // Throws the error of opening or reading the folder.
    virtual std::vector<FolderEntry> listFolder(const std::filesystem::path& folder) = 0;

    // Creates the folder and every missing parent. An existing folder is fine; an existing
    // non-folder on the way throws ENOTDIR or EEXIST. Folders made before a failure stay.
    virtual void createFolders(const std::filesystem::path& folder) = 0;

    // Moves `from` to `to` without ever replacing an entry at `to`: throws EEXIST when one is
    // there, and the error of the move otherwise; on any failure `from` is where it was.
    virtual void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // The birth time of the entry, or nullopt when the file system records none. Throws the
    // error of looking it up (ENOENT, and under `skip` also for a link).
    virtual std::optional<std::chrono::system_clock::time_point>
    creationDate(const std::filesystem::path& path, LinkRule links = LinkRule::skip) = 0;

    // Holds an exclusive lock on the folder until the returned handle is destroyed, so that the
    // index work of a sync pass and of a deletion (in this process or another one on this
    // machine) never interleaves. Advisory, and it puts no file into the folder. Blocks while
    // another holder has it; throws the error of opening or locking the folder.
    virtual std::shared_ptr<void> lockFolder(const std::filesystem::path& folder) = 0;

    // Which file system object is at `path` (following links), as "device:inode": a drive
    // unplugged from under a mount point, or a folder moved away and made anew, gives another.
    // Throws the error of looking it up.
    virtual std::string identity(const std::filesystem::path& path) = 0;

    // Removes what a killed writer of ours left in the folder: hidden regular files named like
    // replaceFile's temporaries (".NAME.zenmirl-" and six letters or digits), owned by this user
    // and unchanged for staleTemporaryAge, which no write still in progress can be. Anything it
    // cannot list or remove stays for the next time; it never throws.
    virtual void removeStaleTemporaries(const std::filesystem::path& folder) = 0;

    // Opens the regular file at `path` for appending, making it (0600, and its folder entry
    // durable) when missing. A link there is followed, as for the recovery file beside it. Throws
    // the error of opening it, EINVAL for anything but a regular file.
    virtual std::unique_ptr<AppendFile> openForAppend(const std::filesystem::path& path) = 0;

    // Holds an exclusive advisory lock on the file at `path` (made when missing, 0600) until the
    // returned handle is destroyed, and writes `holder` into it for whoever finds it taken. Never
    // waits: when another holder has it, throws StoreError::locked with what that holder wrote.
    // Where the file system has no such locks, holds nothing. Throws the error of opening it.
    virtual std::shared_ptr<void> lockExclusively(const std::filesystem::path& path,
                                                  std::string_view holder) = 0;
};

inline constexpr std::chrono::minutes staleTemporaryAge{5};

// Whether `name` is one of replaceFile's temporaries (see removeStaleTemporaries).
bool isTemporaryName(std::string_view name);

// The process-wide POSIX implementation.
std::shared_ptr<FileSystem> posixFileSystem();

} // namespace mirl
