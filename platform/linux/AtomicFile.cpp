/*
 * Writes the new contents to a temporary file beside the target and renames it over the target, so
 * a reader finds either the old bytes or the new ones. The helpers turn a failed system call into
 * std::system_error. Flushing the file before the rename keeps a crash from leaving the target's
 * name on unwritten data.
 */
#include "platform/linux/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zenmirl::platform::linux_ {

namespace {

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A signal can interrupt the call before anything is written; the same bytes are then
        // offered again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throwErrno(errno, "write");
        }
        // The kernel may take fewer bytes than offered: if it takes 4 of 10, the next turn offers
        // the other 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throwErrno(errno, "open " + folder.string());
    }
    int result = ::fsync(fd);
    // Saved here because close may overwrite errno.
    int code = errno;
    ::close(fd);
    if (result != 0) {
        throwErrno(code, "fsync " + folder.string());
    }
}

void createFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw std::system_error(error, "create " + folder.string());
    }
}

} // namespace

void replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    createFolders(folder);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    // For "note.txt" the pattern ends in ".note.txt.XXXXXX"; mkostemp replaces the X's in place,
    // so pattern then holds the real name.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        throwErrno(errno, "create temporary file in " + folder.string());
    }
    try {
        writeAll(fd, bytes);
        if (::fsync(fd) != 0) {
            throwErrno(errno, "fsync " + pattern);
        }
        if (::close(fd) != 0) {
            // Keeps the handler below from closing the descriptor again after a failed close.
            fd = -1;
            throwErrno(errno, "close " + pattern);
        }
        fd = -1;
        if (::rename(pattern.c_str(), target.c_str()) != 0) {
            throwErrno(errno, "rename to " + target.string());
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(pattern.c_str());
        throw;
    }
    syncFolder(folder);
}

} // namespace zenmirl::platform::linux_
