#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zenmirl::platform::linux_ {

// The single-instance guard that works without a session bus: the first copy holds an exclusive
// lock on a file in the user's runtime folder and listens on a Unix socket beside it; a later copy
// finds the lock taken (the holder's process identifier is written in it) and sends the first, through
// the socket, a one-word request ("reopen", "toggle", ...). The kernel drops the lock when a copy dies, so a
// stale socket is replaced by the next copy that gets the lock.
class LinuxSingleInstance {
public:
    // Takes the lock if no other copy holds it. Creates the folder (mode 0700) when missing. Never
    // throws: when the folder or lock cannot be made, this copy counts as the first.
    explicit LinuxSingleInstance(std::filesystem::path folder);
    ~LinuxSingleInstance();
    LinuxSingleInstance(const LinuxSingleInstance&) = delete;
    LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

    // Whether another running copy holds the lock.
    bool anotherCopyRuns() const { return lockFd_ < 0 && othersLock_; }

    // The process identifier the copy holding the lock wrote into it; -1 when it cannot be read.
    int lockHolder() const;

    // In the first copy: starts listening on the main loop; each request of a later copy calls the
    // handler on the main thread with its word (lower-case letters only; anything else is dropped).
    void listen(std::function<void(const std::string& word)> handler);

    // In a later copy: sends the first copy a request word of lower-case letters. Returns whether it
    // was delivered; waits up to about two seconds for a first copy that is still starting up.
    bool request(const std::string& word) const;

private:
    static int accept(int fd, unsigned condition, void* self);

    std::filesystem::path folder_;
    int lockFd_ = -1;
    bool othersLock_ = false;
    int listenFd_ = -1;
    unsigned watch_ = 0;
    std::function<void(const std::string&)> handler_;
};

} // namespace zenmirl::platform::linux_
