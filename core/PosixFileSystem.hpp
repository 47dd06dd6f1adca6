#pragma once

#include "core/FileSystem.hpp"

namespace mirl {

// A file time as the clock's time point, or nullopt for one the clock cannot hold (past 2262 or
// before 1677) or that is malformed.
std::optional<std::chrono::system_clock::time_point> fileTime(std::int64_t seconds,
                                                              std::uint32_t nanoseconds);

// The file system of a POSIX machine (Linux). The steps of the atomic replace and of the move
// are virtual so that a test double can fail or stop at each one as a crash would; production
// code uses the class as it is.
class PosixFileSystem : public FileSystem {
public:
    std::string readFile(const std::filesystem::path& path, LinkRule links,
                         std::optional<FileStamp>* stamp = nullptr) override;
    // Each call opens what it works on and keeps nothing of it.
    bool usableFromThreads() const override { return true; }
    std::filesystem::path linkTarget(const std::filesystem::path& path) override;
    using FileSystem::replaceFile;
    void replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces) override;
    using FileSystem::replaceFileIfUnchanged;
    std::optional<FileStamp> replaceFileIfUnchanged(const std::filesystem::path& path,
                                                    std::span<const std::string_view> pieces,
                                                    const std::optional<FileStamp>& expected) override;
    bool exists(const std::filesystem::path& path, LinkRule links) override;
    std::vector<FolderEntry> listFolder(const std::filesystem::path& folder) override;
    void createFolders(const std::filesystem::path& folder) override;
    void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::optional<std::chrono::system_clock::time_point> creationDate(const std::filesystem::path& path,
                                                                      LinkRule links) override;
    std::shared_ptr<void> lockFolder(const std::filesystem::path& folder) override;
    std::string identity(const std::filesystem::path& path) override;
    void removeStaleTemporaries(const std::filesystem::path& folder) override;
    std::shared_ptr<void> lockExclusively(const std::filesystem::path& path,
                                          std::string_view holder) override;
    std::unique_ptr<AppendFile> openForAppend(const std::filesystem::path& path) override;

protected:
    // Steps of replaceFile, in this order. Each throws std::system_error on failure.
    // Opens a new file beside `target`, unnamed where the file system allows (`temporary` then
    // stays empty), else uniquely named and hidden; returns its descriptor.
    virtual int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary);
    // The unnamed file of createTemporary (O_TMPFILE) in `folder`: its descriptor, or -1 with errno
    // set, as open(2) answers.
    virtual int openUnnamed(const std::filesystem::path& folder);
    virtual void writeAll(int fd, std::span<const std::string_view> pieces);
    virtual void syncFile(int fd);
    // Gives an unnamed temporary its hidden name beside `target`; does nothing for a named one.
    virtual void nameTemporary(int fd, const std::filesystem::path& target, std::filesystem::path& temporary);
    virtual void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual void syncFolder(const std::filesystem::path& folder);
    // The check of replaceFileIfUnchanged, right before its rename: the stamp of the entry at
    // `path` itself (a link is not followed), or nullopt when none is there. Throws any other
    // error of the look-up.
    virtual std::optional<FileStamp> stampAt(const std::filesystem::path& path);

    // Steps of moveWithoutReplacing. Each returns 0 or the errno of the failed call.
    virtual int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int hardLink(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int unlinkEntry(const std::filesystem::path& path);
    virtual int plainRename(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    // moveWithoutReplacing's steps; 0 or the errno of the move (EEXIST when an entry is at `to`).
    int moveWithoutReplacingOrError(const std::filesystem::path& from, const std::filesystem::path& to);
    // replaceFile's steps up to the named, durable, closed temporary beside `path`; returns its
    // stamp. Removes the temporary when it throws.
    std::optional<FileStamp> writeTemporary(const std::filesystem::path& path,
                                            std::span<const std::string_view> pieces,
                                            std::filesystem::path& temporary);
};

} // namespace mirl
