#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zenmirl::e2e {

// One machine's Syncthing (Debian's syncthing) for a test: its own home with a fresh identity, its
// GUI and sync ports on 127.0.0.1 only, and every discovery, relay, NAT, upgrade and reporting
// feature off, so that it only ever talks to the peers it is told about. It runs in a process group
// of its own, which the destructor ends (SIGTERM, then SIGKILL after a few seconds).
class Syncthing {
public:
    // Generates and configures the home in `home` and starts the instance; throws when it does not
    // answer on its REST port within 15 seconds.
    explicit Syncthing(const std::filesystem::path& home);
    ~Syncthing();
    Syncthing(const Syncthing&) = delete;
    Syncthing& operator=(const Syncthing&) = delete;

    const std::string& deviceID() const { return deviceID_; }
    // The address other instances reach this one at.
    std::string syncAddress() const { return "tcp://127.0.0.1:" + std::to_string(syncPort_); }

    // Knows `other` at its loopback address only, and dials it there.
    void addPeer(const Syncthing& other);
    // Knows `other` without an address, so that it takes the connection `other` dials and never
    // dials one of its own: two instances that dial each other at the same moment may each wait for
    // the other's hello on the connection the other drops, for Syncthing's whole hello timeout.
    void acceptPeer(const Syncthing& other);
    // Shares `folder` under `id` with the peer, send and receive, with a one-second watcher.
    void shareFolder(const std::string& id, const std::filesystem::path& folder, const Syncthing& peer);
    // The same with every one of `peers`, for three machines or more.
    void shareFolder(const std::string& id, const std::filesystem::path& folder,
                     const std::vector<const Syncthing*>& peers);
    void pauseFolder(const std::string& id, bool paused);
    // Asks for a scan at once, so that a change is sent without waiting for the watcher; a paused
    // folder refuses, which is not an error here.
    void scan(const std::string& id);
    bool connectedTo(const Syncthing& other);
    // Whether the folder is idle here with nothing left to fetch, and each of `peers` is known to
    // hold everything this instance has: the engine's own view of being done, which a caller
    // combines with what the folders hold, since a change announced a moment ago is not yet in it.
    bool folderIdle(const std::string& id, const std::vector<const Syncthing*>& peers);

    // One REST call; returns the body, throws on a transport error or an HTTP error status.
    std::string rest(const std::string& method, const std::string& path, const std::string& body = {});

private:
    std::filesystem::path home_;
    std::string deviceID_;
    std::string apiKey_;
    int guiPort_ = 0;
    int syncPort_ = 0;
    pid_t pid_ = -1;
};

} // namespace zenmirl::e2e
