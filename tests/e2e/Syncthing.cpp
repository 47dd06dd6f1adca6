#include "tests/e2e/Syncthing.hpp"

#include "tests/support/Files.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zenmirl::e2e {
namespace {

// Makes one shell word of the text. Nothing is special to the shell inside single quotes except
// the quote itself, which is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a command to its end; throws with its output when it fails.
std::string run(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& argument : argv) {
        command += quoted(argument) + " ";
    }
    // Error output joins the returned text, so the exception can quote what the command complained
    // about.
    command += "2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run " + argv.front());
    }
    std::string output;
    char buffer[4096];
    for (std::size_t length; (length = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, length);
    }
    const int status = pclose(pipe);
    // This is the raw wait status, not the exit code: curl's exit code 22 for an HTTP error shows
    // up as 5632 (22 * 256).
    if (status != 0) {
        throw std::runtime_error(argv.front() + " failed (" + std::to_string(status) + "): " + output);
    }
    return output;
}

// A port on 127.0.0.1 that is free now.
int freePort() {
    // The zeroed address asks for port 0, so the kernel picks a free port and getsockname tells
    // which. The socket is closed again before returning, so that Syncthing can bind the port
    // itself.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Replaces the content of every element with this tag, and throws when there is none, so a setting
// the config does not have cannot go unnoticed. Elements with attributes do not match, and a
// dollar sign in the value would be read as a regex replacement pattern.
void replaceTag(std::string& config, const std::string& tag, const std::string& value) {
    const std::regex element("<" + tag + ">[^<]*</" + tag + ">");
    if (!std::regex_search(config, element)) {
        throw std::runtime_error("config.xml has no <" + tag + ">");
    }
    config = std::regex_replace(config, element, "<" + tag + ">" + value + "</" + tag + ">");
}

} // namespace

Syncthing::Syncthing(const std::filesystem::path& home) : home_(home) {
    std::filesystem::create_directories(home_);
    // Without --skip-port-probing, generate briefly binds the default public ports.
    run({"syncthing", "generate", "--home=" + home_.string(), "--no-default-folder", "--skip-port-probing"});
    deviceID_ = run({"syncthing", "serve", "--home=" + home_.string(), "--device-id"});
    deviceID_.erase(deviceID_.find_last_not_of(" \n") + 1);
    guiPort_ = freePort();
    syncPort_ = freePort();

    const std::filesystem::path file = home_ / "config.xml";
    std::string config = mirl::testing::readFile(file);
    std::smatch key;
    if (!std::regex_search(config, key, std::regex("<apikey>([^<]+)</apikey>"))) {
        throw std::runtime_error("config.xml has no API key");
    }
    apiKey_ = key[1];
    config = std::regex_replace(config, std::regex("<address>127\\.0\\.0\\.1:[0-9]+</address>"),
                                "<address>127.0.0.1:" + std::to_string(guiPort_) + "</address>");
    replaceTag(config, "listenAddress", syncAddress());
    for (const char* off : {"globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled", "natEnabled",
                            "crashReportingEnabled", "startBrowser", "announceLANAddresses"}) {
        replaceTag(config, off, "false");
    }
    replaceTag(config, "urAccepted", "-1");
    replaceTag(config, "autoUpgradeIntervalH", "0");
    replaceTag(config, "reconnectionIntervalS", "5");
    mirl::testing::writeFile(file, config);

    const std::filesystem::path log = home_ / "syncthing.log";
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        setenv("STHASHING", "minio", 1);
        const std::string homeFlag = "--home=" + home_.string();
        execlp("syncthing", "syncthing", "serve", homeFlag.c_str(), "--no-browser", "--no-restart", nullptr);
        _exit(127);
    }
    setpgid(pid_, pid_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (true) {
        try {
            rest("GET", "/rest/system/ping");
            return;
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("Syncthing in " + home_.string() +
                                         " did not answer within 15 s; see syncthing.log there");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

Syncthing::~Syncthing() {
    // Without a child the negated pid would hit others: kill(0) signals the test's own group, and
    // -1 negated is process 1.
    if (pid_ <= 0) {
        return;
    }
    // The monitor and its worker share the group.
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means the child still runs; its pid, once reaped, or an error ends the loop.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // waitpid follows only the group's leader, so this ends a worker that outlived it. With the
    // group already empty, the call just fails.
    kill(-pid_, SIGKILL);
}

std::string Syncthing::rest(const std::string& method, const std::string& path, const std::string& body) {
    // --fail turns an HTTP status of 400 or more into a non-zero exit, which run throws on. -sS
    // drops the progress meter, which would otherwise mix into the returned body, but keeps error
    // messages.
    std::vector<std::string> argv = {"curl",
                                     "-sS",
                                     "--fail",
                                     "-m",
                                     "10",
                                     "-X",
                                     method,
                                     "-H",
                                     "X-API-Key: " + apiKey_,
                                     "http://127.0.0.1:" + std::to_string(guiPort_) + path};
    if (!body.empty()) {
        argv.insert(argv.end(), {"-H", "Content-Type: application/json", "-d", body});
    }
    return run(argv);
}

void Syncthing::addPeer(const Syncthing& other) {
    rest("POST", "/rest/config/devices",
         nlohmann::json{{"deviceID", other.deviceID_}, {"addresses", {other.syncAddress()}}}.dump());
}

void Syncthing::acceptPeer(const Syncthing& other) {
    // Discovery is off, so "dynamic" leaves it no address to dial.
    rest("POST", "/rest/config/devices",
         nlohmann::json{{"deviceID", other.deviceID_}, {"addresses", {"dynamic"}}}.dump());
}

void Syncthing::shareFolder(const std::string& id, const std::filesystem::path& folder,
                            const Syncthing& peer) {
    shareFolder(id, folder, std::vector<const Syncthing*>{&peer});
}

void Syncthing::shareFolder(const std::string& id, const std::filesystem::path& folder,
                            const std::vector<const Syncthing*>& peers) {
    std::filesystem::create_directories(folder);
    nlohmann::json devices = nlohmann::json::array({{{"deviceID", deviceID_}}});
    for (const Syncthing* peer : peers) {
        devices.push_back({{"deviceID", peer->deviceID_}});
    }
    rest("POST", "/rest/config/folders",
         nlohmann::json{{"id", id},
                        {"path", folder.string()},
                        {"type", "sendreceive"},
                        {"fsWatcherEnabled", true},
                        {"fsWatcherDelayS", 1},
                        {"rescanIntervalS", 3600},
                        {"devices", devices}}
             .dump());
}

void Syncthing::pauseFolder(const std::string& id, bool paused) {
    // PATCH changes only the field it is given, so path, devices and watcher settings stay.
    rest("PATCH", "/rest/config/folders/" + id, nlohmann::json{{"paused", paused}}.dump());
}

void Syncthing::scan(const std::string& id) {
    // Any failure of rest ends here, a timeout included, so callers cannot tell whether a scan
    // took place.
    try {
        rest("POST", "/rest/db/scan?folder=" + id);
    } catch (const std::runtime_error&) {
        // A paused folder refuses; its watcher finds the change once it is resumed.
    }
}

bool Syncthing::connectedTo(const Syncthing& other) {
    // With exceptions off, a malformed answer parses to a discarded value, which is no object and
    // so counts as not connected. A failed request still throws from rest.
    const auto answer = nlohmann::json::parse(rest("GET", "/rest/system/connections"), nullptr, false);
    if (!answer.is_object() || !answer.contains("connections")) {
        return false;
    }
    const auto& connections = answer["connections"];
    // Indexing a const object needs the key to exist, hence contains first; a peer not listed yet
    // counts as not connected.
    return connections.contains(other.deviceID_) && connections[other.deviceID_].value("connected", false);
}

bool Syncthing::folderIdle(const std::string& id, const std::vector<const Syncthing*>& peers) {
    const auto status = nlohmann::json::parse(rest("GET", "/rest/db/status?folder=" + id), nullptr, false);
    if (!status.is_object() || status.value("state", "") != "idle" ||
        status.value("needTotalItems", 1) != 0) {
        return false;
    }
    for (const Syncthing* peer : peers) {
        const auto completion = nlohmann::json::parse(
            rest("GET", "/rest/db/completion?folder=" + id + "&device=" + peer->deviceID_), nullptr, false);
        if (!completion.is_object() || completion.value("needItems", 1) != 0 ||
            completion.value("completion", 0.0) < 100.0) {
            return false;
        }
    }
    return true;
}

} // namespace zenmirl::e2e
