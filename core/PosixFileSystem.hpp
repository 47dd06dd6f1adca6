#pragma once

#include "core/FileSystem.hpp"

namespace mirl {

// The file system of a POSIX machine (Linux). The steps of the atomic replace and of the move
// are virtual so that a test double can fail or stop at each one as a crash would; production
// code uses the class as it is.
class PosixFileSystem : public FileSystem {
public:
    std::string readFile(const std::filesystem::path& path, LinkRule links) override;
    void replaceFile(const std::filesystem::path& path, std::string_view bytes) override;
    bool exists(const std::filesystem::path& path, LinkRule links) override;
    std::vector<FolderEntry> listFolder(const std::filesystem::path& folder) override;
    void createFolders(const std::filesystem::path& folder) override;
    void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::optional<std::chrono::system_clock::time_point> creationDate(const std::filesystem::path& path,
                                                                      LinkRule links) override;
    std::shared_ptr<void> lockFolder(const std::filesystem::path& folder) override;
    std::string identity(const std::filesystem::path& path) override;

protected:
    // Steps of replaceFile, in this order. Each throws std::system_error on failure.
    // Opens a new, uniquely named hidden file beside `target`; returns its descriptor and path.
    virtual int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary);
    virtual void writeAll(int fd, std::string_view bytes);
    virtual void syncFile(int fd);
    virtual void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual void syncFolder(const std::filesystem::path& folder);

    // Steps of moveWithoutReplacing. Each returns 0 or the errno of the failed call.
    virtual int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int hardLink(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int unlinkEntry(const std::filesystem::path& path);
    virtual int plainRename(const std::filesystem::path& from, const std::filesystem::path& to);
};

} // namespace mirl
