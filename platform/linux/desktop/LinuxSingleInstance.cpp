#include "platform/linux/desktop/LinuxSingleInstance.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zenmirl::platform::linux_ {

namespace {

// A request is one word and a newline; the longest one the application knows is "reopen".
constexpr std::size_t longestRequest = 16;

bool isRequestWord(const std::string& word) {
    return !word.empty() && word.size() < longestRequest &&
           word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int openSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

} // namespace

LinuxSingleInstance::LinuxSingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    ::chmod(folder_.c_str(), 0700);
    lockFd_ = ::open((folder_ / "zenmirl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        othersLock_ = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
    }
    if (lockFd_ >= 0) {
        std::string pid = std::to_string(::getpid()) + "\n";
        // The holder's pid is only informative: a later copy that cannot read it reports -1.
        [[maybe_unused]] bool written =
            ::ftruncate(lockFd_, 0) == 0 && ::pwrite(lockFd_, pid.data(), pid.size(), 0) > 0;
    }
}

int LinuxSingleInstance::lockHolder() const {
    int fd = ::open((folder_ / "zenmirl.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[16] = {};
    ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    int pid = length > 0 ? std::atoi(text) : 0;
    return pid > 0 ? pid : -1;
}

LinuxSingleInstance::~LinuxSingleInstance() {
    if (watch_ != 0) {
        g_source_remove(watch_);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink((folder_ / "zenmirl.socket").c_str());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

void LinuxSingleInstance::listen(std::function<void(const std::string&)> handler) {
    sockaddr_un address;
    auto path = folder_ / "zenmirl.socket";
    if (lockFd_ < 0 || listenFd_ >= 0 || !socketAddress(path, address)) {
        return;
    }
    handler_ = std::move(handler);
    // Holding the lock, any socket file left here belongs to a copy that has died.
    ::unlink(path.c_str());
    listenFd_ = openSocket();
    if (listenFd_ < 0) {
        return;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    watch_ = g_unix_fd_add(listenFd_, G_IO_IN,
                           reinterpret_cast<GUnixFDSourceFunc>(&LinuxSingleInstance::accept), this);
}

int LinuxSingleInstance::accept(int fd, unsigned, void* self) {
    auto* instance = static_cast<LinuxSingleInstance*>(self);
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        return G_SOURCE_CONTINUE;
    }
    // Only a process of this user can reach the socket (the folder is 0700); the peer credentials
    // confirm it, so another user cannot make the panel open.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                    credentials.uid == ::getuid();
    char buffer[longestRequest + 1] = {};
    timeval timeout{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The sender writes the whole request and closes, so reading to the end gets all of it.
    ssize_t received = ::recv(peer, buffer, longestRequest, MSG_WAITALL);
    ::close(peer);
    std::string text(buffer, received > 0 ? static_cast<std::size_t>(received) : 0);
    bool request = !text.empty() && text.back() == '\n';
    if (request) {
        text.pop_back();
    }
    if (sameUser && request && isRequestWord(text) && instance->handler_) {
        instance->handler_(text);
    }
    return G_SOURCE_CONTINUE;
}

bool LinuxSingleInstance::request(const std::string& word) const {
    sockaddr_un address;
    if (!isRequestWord(word) || !socketAddress(folder_ / "zenmirl.socket", address)) {
        return false;
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        int fd = openSocket();
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string line = word + "\n";
            bool sent =
                ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
            ::close(fd);
            return sent;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace zenmirl::platform::linux_
