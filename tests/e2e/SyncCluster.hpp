#pragma once

#include "tests/e2e/Syncthing.hpp"
#include "tests/support/Files.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zenmirl::e2e {

// Several users on one host, each with a note library and a Syncthing of their own on 127.0.0.1,
// every Syncthing knowing every other, all sharing one sync folder. A machine's library is driven
// through zenmirl-store (its pass is the application's pass in two halves), or, when the real
// application runs on it, read from the application's recovery file.
class SyncMachine {
public:
    SyncMachine(const std::filesystem::path& root, std::string name);

    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    Syncthing& engine() { return engine_; }

    // Loads the library with the tool, runs the requests and answers each (without the load's); a
    // refused request fails the test.
    std::vector<nlohmann::json> run(const std::vector<nlohmann::json>& requests);
    // Stores a text typed into note `id` (a new note when the id is new), as the page does.
    void type(const std::string& id, const std::string& text);
    // Moves a note to the trash as the user's confirmed deletion does.
    void trash(const std::string& id);
    // The application's pass and a scan, so that the engine sends what it wrote at once; answers the
    // library afterwards.
    nlohmann::json pass();
    // The library as the tool reads it, or, while the application runs, as its recovery file holds it.
    nlohmann::json library();

    // The library's recovery file: the tool's own, or the one of the real application on this
    // machine, which the tool then prepares before the application starts.
    std::filesystem::path recoveryFile;
    // While the real application runs, it makes the passes and holds the library: pass() only
    // scans, and library() reads the recovery file.
    bool applicationRuns = false;

    // The folder's entries by name with their bytes, without the engine's own (.stfolder and its
    // temporaries), for comparing machines.
    std::map<std::string, std::string> contents() const;
    // Every entry of the folder with its size, for reports.
    std::string listing() const;

private:
    std::filesystem::path root_;
    std::string name_;
    std::filesystem::path folder_;
    Syncthing engine_;
    std::int64_t generation_ = 1000;
};

// The notes of a library as a user sees them in the tab row: neither closed, missing nor deleted.
std::vector<nlohmann::json> visibleNotes(const nlohmann::json& library);
const nlohmann::json* noteByID(const nlohmann::json& library, const std::string& id);

// A machine's library judged by what its users typed.
struct Judgement {
    // "B: 'line'" for each line that no visible note holds as a whole line on that machine.
    std::vector<std::string> missing;
    // Whether every machine shows the same visible texts (as a multiset), leaving out empty notes
    // that have no file.
    bool agree = true;
    // Per machine, the visible notes that hold one of the `together` lines.
    std::vector<int> notesHolding;
    // "B: name" for each file in a folder that is no live note's file on that machine.
    std::vector<std::string> stray;
    std::string report;
};

class SyncCluster {
public:
    // `count` machines, A, B, C, ..., connected pairwise (the earlier one dials the later one).
    explicit SyncCluster(std::size_t count);
    ~SyncCluster();

    SyncMachine& operator[](std::size_t index) { return *machines_[index]; }
    std::size_t size() const { return machines_.size(); }
    const std::filesystem::path& root() const { return root_; }

    // Takes machines off the network (their folders paused) or back on.
    void offline(const std::vector<std::size_t>& which, bool paused = true);
    void online(const std::vector<std::size_t>& which) { offline(which, false); }

    // Scans every folder and waits until every engine is idle with nothing to fetch and every
    // folder holds the same files; false when that did not happen within the time.
    bool settle(double seconds = 60);
    // Passes on these machines at the same moment, each on a thread of its own.
    void passAtOnce(const std::vector<std::size_t>& which);
    // A pass on each machine in turn, each followed by the engine settling; answers the libraries.
    std::vector<nlohmann::json> round();
    // The libraries as they are now, without a pass.
    std::vector<nlohmann::json> libraries();

    // Judges the libraries: each line of `typed` must stand as a whole line in a visible note on
    // every machine; `together` names lines that one note should hold (counted per machine).
    Judgement judge(const std::vector<nlohmann::json>& libraries, const std::vector<std::string>& typed,
                    const std::vector<std::string>& together = {});

private:
    // Removed after the machines, whose engines have ended by then.
    mirl::testing::TempFolder folder_{"zenmirl-many-machines"};
    std::filesystem::path root_ = folder_.path();
    std::vector<std::unique_ptr<SyncMachine>> machines_;
};

extern const std::string syncFolderID;

// Polls `condition` every `interval` seconds until it holds; false after `seconds`.
bool waitFor(double seconds, const std::function<bool()>& condition, double interval = 0.05);

// A new upper-case UUID of the form tests use, numbered.
std::string noteID(int number);

} // namespace zenmirl::e2e
