#include "core/PosixFileSystem.hpp"

#include "core/StoreError.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace mirl {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int errnoValue, const std::string& call, const fs::path& path) {
    throw systemError(errnoValue, call + " " + path.string());
}

// Closes a descriptor when it goes out of scope; a failed close of a read-only descriptor
// loses nothing.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the error: for a written file a failed close can mean lost data.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::optional<std::chrono::system_clock::time_point> birthTime(const struct statx& info) {
    if (!(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return fileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
}

std::optional<std::int64_t> nanoseconds(std::int64_t seconds, std::uint32_t nanos) {
    std::optional<std::chrono::system_clock::time_point> point = fileTime(seconds, nanos);
    if (!point)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(point->time_since_epoch()).count();
}

std::optional<FileStamp> stampOf(const struct statx& info) {
    constexpr unsigned needed = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
    if ((info.stx_mask & needed) != needed)
        return std::nullopt;
    std::optional<std::int64_t> modified = nanoseconds(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    std::optional<std::int64_t> changed = nanoseconds(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec);
    if (!modified || !changed)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.stx_size), *modified, *changed, info.stx_ino};
}

std::optional<FileStamp> stampOf(const struct stat& info) {
    std::optional<std::int64_t> modified =
        nanoseconds(info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec));
    std::optional<std::int64_t> changed =
        nanoseconds(info.st_ctim.tv_sec, static_cast<std::uint32_t>(info.st_ctim.tv_nsec));
    if (!modified || !changed)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_size), *modified, *changed,
                     static_cast<std::uint64_t>(info.st_ino)};
}

// Our own temporaries: "." + the target's name + ".zenmirl-" + six letters or digits.
constexpr std::string_view temporaryMark = ".zenmirl-";
constexpr std::size_t temporaryTail = 6;

// The pieces go out in one writev each time, so that the kernel copies them once, from where
// they are; a write may take only part of them. Answers 0 or the errno of the failed write.
int writeEverything(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty())
            left.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < left.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        ssize_t written = ::writev(fd, left.data() + first, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        auto done = static_cast<std::size_t>(written);
        while (first < left.size() && done >= left[first].iov_len) {
            done -= left[first].iov_len;
            ++first;
        }
        if (done > 0) {
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return 0;
}

// An AppendFile on a descriptor opened with O_APPEND: every write goes to the end as it is then,
// also after a truncate.
class PosixAppendFile final : public AppendFile {
public:
    PosixAppendFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    ~PosixAppendFile() override { ::close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    void append(std::span<const std::string_view> pieces) override {
        if (int error = writeEverything(fd_, pieces))
            fail(error, "write", path_);
    }
    void syncData() override {
        if (::fdatasync(fd_) != 0)
            fail(errno, "fdatasync", path_);
    }
    void truncate(std::uint64_t size) override {
        if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            fail(EFBIG, "truncate", path_);
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            fail(errno, "truncate", path_);
    }
    std::uint64_t size() override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            fail(errno, "fstat", path_);
        return static_cast<std::uint64_t>(info.st_size);
    }

private:
    int fd_;
    fs::path path_;
};

} // namespace

bool isTemporaryName(std::string_view name) {
    if (name.size() < 1 + temporaryMark.size() + temporaryTail + 1 || !name.starts_with('.'))
        return false;
    std::string_view tail = name.substr(name.size() - temporaryTail);
    std::string_view mark =
        name.substr(name.size() - temporaryTail - temporaryMark.size(), temporaryMark.size());
    return mark == temporaryMark && std::all_of(tail.begin(), tail.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c));
           });
}

namespace {

std::string temporaryName(const fs::path& target) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
    std::string name = ".";
    name += target.filename().string();
    name += temporaryMark;
    for (std::size_t i = 0; i < temporaryTail; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::file;
    if (S_ISDIR(mode))
        return EntryKind::folder;
    if (S_ISLNK(mode))
        return EntryKind::link;
    return EntryKind::other;
}

fs::path folderOf(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

std::string PosixFileSystem::readFile(const fs::path& path, LinkRule links, std::optional<FileStamp>* stamp) {
    // O_NONBLOCK keeps a FIFO planted under a note's name from stalling the reader.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkRule::skip ? O_NOFOLLOW : 0);
    Descriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0)
        fail(errno == ELOOP && links == LinkRule::skip ? ENOENT : errno, "open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        fail(errno, "fstat", path);
    if (S_ISDIR(info.st_mode))
        fail(EISDIR, "read", path);
    if (!S_ISREG(info.st_mode))
        fail(EINVAL, "read (not a regular file)", path);
    if (stamp)
        *stamp = stampOf(info);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(errno, "read", path);
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

fs::path PosixFileSystem::linkTarget(const fs::path& path) {
    fs::path at = path;
    // As many links as the kernel itself follows in one look-up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return at;
            fail(errno, "stat", at);
        }
        if (!S_ISLNK(info.st_mode))
            return at;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            fail(errno, "read link", at);
        target.resize(static_cast<std::size_t>(length));
        at = fs::path(target).is_absolute() ? fs::path(target) : folderOf(at) / target;
    }
    fail(ELOOP, "follow links of", path);
}

void PosixFileSystem::replaceFile(const fs::path& path, std::span<const std::string_view> pieces) {
    fs::path temporary;
    writeTemporary(path, pieces, temporary);
    try {
        renameOver(temporary, path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folderOf(path));
}

std::optional<FileStamp> PosixFileSystem::writeTemporary(const fs::path& path,
                                                         std::span<const std::string_view> pieces,
                                                         fs::path& temporary) {
    Descriptor fd(createTemporary(path, temporary));
    try {
        // The entry itself, not what a link planted under its name points at; set-id and sticky
        // bits are never carried over. A new file stays 0600.
        struct stat old {};
        if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd.get(), old.st_mode & 0777);
        // A full disk is said with the file it kept from being written, not only as "write".
        try {
            writeAll(fd.get(), pieces);
            syncFile(fd.get());
        } catch (const std::system_error& error) {
            throw std::system_error(error.code(), "write " + path.string());
        }
        struct stat written {};
        if (::fstat(fd.get(), &written) != 0)
            fail(errno, "fstat temporary file beside", path);
        nameTemporary(fd.get(), path, temporary);
        if (int error = fd.close())
            fail(error, "close", temporary);
        return stampOf(written);
    } catch (...) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        throw;
    }
}

std::optional<FileStamp> PosixFileSystem::replaceFileIfUnchanged(const fs::path& path,
                                                                 std::span<const std::string_view> pieces,
                                                                 const std::optional<FileStamp>& expected) {
    fs::path temporary;
    const std::optional<FileStamp> written = writeTemporary(path, pieces, temporary);
    try {
        // A file whose times the clock cannot hold could never be checked against later.
        if (!written)
            fail(EOVERFLOW, "stamp of the new file for", path);
        if (!expected) {
            if (int error = moveWithoutReplacingOrError(temporary, path)) {
                if (error != EEXIST)
                    fail(error, "move " + temporary.string() + " to", path);
                ::unlink(temporary.c_str());
                return std::nullopt;
            }
        } else {
            const std::optional<FileStamp> there = stampAt(path);
            if (!there || !sameVersion(*there, *expected)) {
                ::unlink(temporary.c_str());
                return std::nullopt;
            }
            renameOver(temporary, path);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folderOf(path));
    return written;
}

std::optional<FileStamp> PosixFileSystem::stampAt(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(errno, "stat", path);
    }
    std::optional<FileStamp> stamp = stampOf(info);
    // An entry whose times the clock cannot hold is none the caller can have seen.
    if (!stamp)
        return FileStamp{-1, 0, 0, 0};
    return stamp;
}

// An unnamed file where the file system has them, so that a process killed while writing leaves
// nothing in the folder (a sync engine would carry a named one to every machine); elsewhere a
// uniquely named hidden one.
int PosixFileSystem::openUnnamed(const fs::path& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int PosixFileSystem::createTemporary(const fs::path& target, fs::path& temporary) {
    int fd = openUnnamed(folderOf(target));
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail(errno, "create temporary file beside", target);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
    std::string name = ".";
    name += target.filename().string();
    name += ".zenmirl-XXXXXX";
    std::string pattern = (folderOf(target) / name).string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno, "create temporary file beside", target);
    temporary = pattern;
    return fd;
}

// The rename that replaces the target needs a name to move from; the file gets one only now,
// when it is complete and durable.
void PosixFileSystem::nameTemporary(int fd, const fs::path& target, fs::path& temporary) {
    if (!temporary.empty())
        return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (;;) {
        fs::path name = folderOf(target) / temporaryName(target);
        int result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc the descriptor itself is linked, which needs CAP_DAC_READ_SEARCH.
        if (result != 0 && errno == ENOENT)
            result = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            temporary = name;
            return;
        }
        if (errno != EEXIST)
            fail(errno, "name temporary file beside", target);
    }
}

void PosixFileSystem::removeStaleTemporaries(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return;
    DIR* dir = ::fdopendir(::dup(fd.get()));
    if (!dir)
        return;
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> stale;
    while (struct dirent* item = ::readdir(dir)) {
        if (!isTemporaryName(item->d_name))
            continue;
        struct stat info {};
        if (::fstatat(fd.get(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > staleTemporaryAge)
            stale.emplace_back(item->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        ::unlinkat(fd.get(), name.c_str(), 0);
}

void PosixFileSystem::writeAll(int fd, std::span<const std::string_view> pieces) {
    if (int error = writeEverything(fd, pieces))
        throw systemError(error, "write");
}

void PosixFileSystem::syncFile(int fd) {
    // A failed fsync may have dropped the dirty pages: the write has failed, and fsyncing again
    // would only report success for data that is gone.
    if (::fsync(fd) != 0)
        throw systemError(errno, "fsync");
}

void PosixFileSystem::renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail(errno, "rename onto", to);
}

void PosixFileSystem::syncFolder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno, "open folder", folder);
    if (::fsync(fd.get()) != 0)
        fail(errno, "fsync folder", folder);
}

bool PosixFileSystem::exists(const fs::path& path, LinkRule links) {
    struct stat info {};
    int result = links == LinkRule::skip ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
    if (result == 0)
        return links == LinkRule::follow || !S_ISLNK(info.st_mode);
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    fail(errno, "stat", path);
}

std::vector<FolderEntry> PosixFileSystem::listFolder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno, "open folder", folder);
    DIR* dir = ::fdopendir(::dup(fd.get()));
    if (!dir)
        fail(errno, "list folder", folder);
    std::vector<FolderEntry> entries;
    for (;;) {
        // Only errno tells the end of the folder from a failure to read it, and a skipped entry's
        // look-up must not leave its own error there.
        errno = 0;
        struct dirent* item = ::readdir(dir);
        if (!item)
            break;
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct statx info {};
        // An entry that vanished between reading the folder and looking at it is not listed.
        if (::statx(fd.get(), item->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_BTIME | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO,
                    &info) != 0)
            continue;
        entries.push_back({std::string(name), kindOf(info.stx_mode), birthTime(info), stampOf(info)});
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0)
        fail(error, "read folder", folder);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

void PosixFileSystem::createFolders(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (part == "/" || part == "." || part == ".." || part.empty())
            continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            fail(errno, "create folder", partial);
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0)
            fail(errno, "create folder", partial);
        if (!S_ISDIR(info.st_mode))
            fail(ENOTDIR, "create folder", partial);
    }
}

void PosixFileSystem::moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (int error = moveWithoutReplacingOrError(from, to))
        fail(error, "move " + from.string() + " to", to);
}

int PosixFileSystem::moveWithoutReplacingOrError(const fs::path& from, const fs::path& to) {
    int error = renameNoReplace(from, to);
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // The file system refuses the flag: a hard link cannot replace either.
        error = hardLink(from, to);
        if (error == 0) {
            error = unlinkEntry(from);
            if (error != 0)
                unlinkEntry(to);
        } else if (error == EPERM || error == ENOTSUP || error == ENOSYS || error == EMLINK) {
            // No hard links here either (FAT, exFAT, some FUSE mounts): check, then move.
            struct stat info {};
            if (::lstat(to.c_str(), &info) == 0)
                error = EEXIST;
            else
                error = errno == ENOENT ? plainRename(from, to) : errno;
        }
    }
    return error;
}

int PosixFileSystem::renameNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int PosixFileSystem::hardLink(const fs::path& from, const fs::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::unlinkEntry(const fs::path& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::plainRename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::optional<std::chrono::system_clock::time_point> PosixFileSystem::creationDate(const fs::path& path,
                                                                                   LinkRule links) {
    struct statx info {};
    int flags = links == LinkRule::skip ? AT_SYMLINK_NOFOLLOW : 0;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_BTIME, &info) != 0)
        fail(errno, "statx", path);
    if (links == LinkRule::skip && S_ISLNK(info.stx_mode))
        fail(ENOENT, "statx (link)", path);
    return birthTime(info);
}

std::shared_ptr<void> PosixFileSystem::lockFolder(const fs::path& folder) {
    // flock belongs to the open file description, so two holders in one process exclude each
    // other just as two processes do. Where the file system has no such locks (some network
    // mounts), a lock of this process still keeps its own passes and deletions apart.
    static std::mutex processWide;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "open folder", folder);
    int result;
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        int error = errno;
        ::close(fd);
        fail(error, "lock folder", folder);
    }
    if (result == 0)
        return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
    ::close(fd);
    processWide.lock();
    return std::shared_ptr<void>(nullptr, [](void*) { processWide.unlock(); });
}

std::optional<std::chrono::system_clock::time_point> fileTime(std::int64_t seconds,
                                                              std::uint32_t nanoseconds) {
    using Clock = std::chrono::system_clock;
    constexpr auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds > limit || seconds < -limit || nanoseconds >= 1000000000u)
        return std::nullopt;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds)) +
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::string PosixFileSystem::identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        fail(errno, "stat", path);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::shared_ptr<void> PosixFileSystem::lockExclusively(const fs::path& path, std::string_view holder) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail(errno, "open lock file", path);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[256];
            ssize_t count = ::pread(fd, text, sizeof text, 0);
            ::close(fd);
            std::string who = count > 0 ? std::string(text, static_cast<std::size_t>(count)) : "";
            while (!who.empty() && (who.back() == '\n' || who.back() == ' '))
                who.pop_back();
            throw storeError(StoreError::locked,
                             path.string() + " is held by " + (who.empty() ? "another process" : who));
        }
        ::close(fd);
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)
            return std::shared_ptr<void>();
        fail(error, "lock", path);
    }
    // Only for the message of a second one; a lock file that cannot be written still locks.
    if (::ftruncate(fd, 0) == 0) {
        std::string line = std::string(holder) + "\n";
        [[maybe_unused]] ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
    }
    return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
}

std::shared_ptr<FileSystem> posixFileSystem() {
    static const auto instance = std::make_shared<PosixFileSystem>();
    return instance;
}

std::unique_ptr<AppendFile> PosixFileSystem::openForAppend(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_CREAT | O_EXCL, 0600);
        made = fd >= 0;
    }
    if (fd < 0)
        fail(errno, "open for appending", path);
    auto file = std::make_unique<PosixAppendFile>(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(errno, "fstat", path);
    if (!S_ISREG(info.st_mode))
        fail(EINVAL, "open for appending (not a regular file)", path);
    // A new file's name must survive a crash as its content will.
    if (made)
        syncFolder(folderOf(path));
    return file;
}

} // namespace mirl
