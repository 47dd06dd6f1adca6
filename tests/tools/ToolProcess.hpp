#pragma once

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirl::testing {

// The real store tool as a running process, talked to line by line over pipes.
class ToolProcess {
public:
    explicit ToolProcess(std::vector<std::string> arguments) {
        int toTool[2], fromTool[2];
        // Close-on-exec, so that a second tool started later holds no end of this one's pipes.
        if (::pipe2(toTool, O_CLOEXEC) != 0 || ::pipe2(fromTool, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toTool[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromTool[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toTool[1]);
        posix_spawn_file_actions_addclose(&actions, fromTool[0]);
        arguments.insert(arguments.begin(), ZENMIRL_STORE_TOOL);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toTool[0]);
        ::close(fromTool[1]);
        if (spawned != 0)
            throw std::runtime_error("cannot start the store tool");
        in_ = toTool[1];
        out_ = fromTool[0];
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess() {
        if (in_ >= 0)
            ::close(in_);
        if (pid_ > 0)
            wait();
        if (out_ >= 0)
            ::close(out_);
    }

    // Sends request lines without waiting for their answers.
    void send(const std::string& lines) {
        for (std::size_t done = 0; done < lines.size();) {
            ssize_t count = ::write(in_, lines.data() + done, lines.size() - done);
            if (count <= 0)
                return;
            done += static_cast<std::size_t>(count);
        }
    }

    // The next answer line, or nullopt once the tool's output ended.
    std::optional<nlohmann::json> next() {
        std::string line;
        char c = 0;
        pollfd ready{out_, POLLIN, 0};
        // The bound only keeps a broken tool from hanging the test run.
        while (::poll(&ready, 1, 60000) == 1 && ::read(out_, &c, 1) == 1) {
            if (c == '\n')
                return nlohmann::json::parse(line);
            line += c;
        }
        return std::nullopt;
    }

    nlohmann::json ask(const std::string& request) {
        send(request + "\n");
        std::optional<nlohmann::json> answer = next();
        EXPECT_TRUE(answer) << request;
        return answer.value_or(nlohmann::json());
    }

    void kill() { ::kill(pid_, SIGKILL); }

    // Ends the input and waits; returns the wait status.
    int wait() {
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

} // namespace mirl::testing
