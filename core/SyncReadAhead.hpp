#pragma once

#include "core/FileSystem.hpp"

#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The note files a sync pass is going to read, read ahead of it. Private to the store's sync code.
namespace mirl::sync {

// Reads the note files of a pass on a few helper threads where the file system allows it, in the
// order the notes are reconciled and while they are: a pass that adopts a folder or first meets a
// library spends most of its time in each file's open and read, one after the other. Only the
// reads move; each text is taken, and each failure met, where the note's reconciliation asks for
// it, and a note waits only for its own file.
class ReadAhead {
public:
    ReadAhead(const std::filesystem::path& folder, FileSystem& files) : folder_(folder), files_(files) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    // Whether the file system lets reads run on other threads; where it does not, start() reads
    // nothing ahead.
    bool possible() const { return files_.usableFromThreads(); }

    // Starts reading ahead the files of `order` (the position of a note, below `count`, and the
    // name of its file), in that order. A thread is started only for a few dozen files.
    void start(std::size_t count, std::vector<std::pair<std::size_t, std::string>> order);

    // The text read ahead for the note at `position` when it was of this file, waiting for it;
    // nullopt when it was not read ahead (the caller then reads it itself). Rethrows what reading it
    // threw. Each file is taken once.
    std::optional<std::string> take(std::size_t position, const std::string& name);

    // Stops the helpers and joins them; what they read and did not hand over goes.
    void stop() {
        readers_.clear();
        slots_.clear();
        order_.clear();
    }

    // Helper threads running now (for the tests).
    std::size_t helpers() const { return readers_.size(); }

private:
    // On a helper thread: the next file no helper took yet, until none is left.
    void readFiles(const std::stop_token& stop);

    const std::filesystem::path& folder_;
    FileSystem& files_;
    // By the note's position: the file read ahead for it (`ahead` until its text is taken), and,
    // once `done`, its text or what reading it threw.
    struct Slot {
        std::string name;
        bool ahead = false;
        std::atomic<bool> done = false;
        std::string bytes;
        std::exception_ptr error;
    };
    std::vector<Slot> slots_;
    // The positions whose files are read ahead, in order, and the next one no helper took.
    std::vector<std::size_t> order_;
    std::atomic<std::size_t> next_ = 0;
    // After what they read into, so that they are stopped and joined before it goes.
    std::vector<std::jthread> readers_;
};

} // namespace mirl::sync
