#include "tests/e2e/SyncCluster.hpp"

#include "tests/e2e/DesktopSession.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

namespace zenmirl::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string syncFolderID = "zenmirl";

bool waitFor(double seconds, const std::function<bool()>& condition, double interval) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return true;
}

std::string noteID(int number) {
    char id[40];
    std::snprintf(id, sizeof id, "C0000000-0000-4000-8000-%012d", number);
    return id;
}

SyncMachine::SyncMachine(const fs::path& root, std::string name)
    : recoveryFile(root / name / "library.json"), root_(root / name), name_(std::move(name)),
      folder_(root_ / "Notes"), engine_(root_ / "syncthing") {}

std::vector<json> SyncMachine::run(const std::vector<json>& requests) {
    std::string input = json{{"op", "load"}}.dump() + "\n";
    for (const json& request : requests) {
        input += request.dump() + "\n";
    }
    writeFile(root_ / "in", input);
    const std::string command = "XDG_DATA_HOME='" + (root_ / "data").string() +
                                "' '" ZENMIRL_STORE_TOOL "' --recovery '" + recoveryFile.string() +
                                "' --folder '" + folder_.string() + "' --trash '" +
                                (root_ / "Trash").string() + "' < '" + (root_ / "in").string() + "' > '" +
                                (root_ / "out").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << name_;
    std::vector<json> answers;
    std::istringstream output(readFileOrEmpty(root_ / "out"));
    for (std::string line; std::getline(output, line);) {
        answers.push_back(json::parse(line));
        EXPECT_TRUE(answers.back().value("ok", false)) << name_ << ": " << line;
    }
    if (!answers.empty()) {
        answers.erase(answers.begin());
    }
    return answers;
}

void SyncMachine::type(const std::string& id, const std::string& text) {
    run({{{"op", "update"}, {"id", id}, {"text", text}, {"generation", ++generation_}}});
}

void SyncMachine::trash(const std::string& id) {
    const json current = library();
    const json* note = noteByID(current, id);
    ASSERT_TRUE(note) << name_ << " has no note " << id;
    run({{{"op", "trash"},
          {"id", id},
          {"generation", (*note)["generation"]},
          {"expectedName", (*note)["fileName"]}}});
}

json SyncMachine::pass() {
    if (applicationRuns) {
        engine_.scan(syncFolderID);
        return library();
    }
    const std::vector<json> answers = run({{{"op", "syncPass"}}, {{"op", "library"}}});
    engine_.scan(syncFolderID);
    return answers.empty() ? json() : answers.back()["library"];
}

json SyncMachine::library() {
    if (applicationRuns) {
        return json::parse(readFileOrEmpty(recoveryFile), nullptr, false);
    }
    const std::vector<json> answers = run({{{"op", "library"}}});
    return answers.empty() ? json() : answers.back()["library"];
}

std::map<std::string, std::string> SyncMachine::contents() const {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (name == ".stfolder" || name.starts_with(".syncthing.")) {
            continue;
        }
        files[name] = entry.is_regular_file() ? readFileOrEmpty(entry.path()) : std::string("<not a file>");
    }
    return files;
}

std::string SyncMachine::listing() const {
    std::string text;
    for (const auto& [name, bytes] : contents()) {
        text += "\n    " + name + " (" + std::to_string(bytes.size()) + ")";
    }
    return text;
}

std::vector<json> visibleNotes(const json& library) {
    std::vector<json> notes;
    if (!library.is_object() || !library.contains("notes")) {
        return notes;
    }
    for (const json& note : library["notes"]) {
        if (!note.value("closed", false) && !note.value("deleted", false) &&
            !note.value("fileMissing", false)) {
            notes.push_back(note);
        }
    }
    return notes;
}

const json* noteByID(const json& library, const std::string& id) {
    if (!library.is_object() || !library.contains("notes")) {
        return nullptr;
    }
    for (const json& note : library["notes"]) {
        if (note["id"] == id) {
            return &note;
        }
    }
    return nullptr;
}

SyncCluster::SyncCluster(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        machines_.push_back(std::make_unique<SyncMachine>(root_, std::string(1, static_cast<char>('A' + i))));
    }
    // Only the earlier machine of a pair dials, once the later one knows it (see acceptPeer).
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            machines_[j]->engine().acceptPeer(machines_[i]->engine());
            machines_[i]->engine().addPeer(machines_[j]->engine());
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<const Syncthing*> peers;
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i) {
                peers.push_back(&machines_[j]->engine());
            }
        }
        machines_[i]->engine().shareFolder(syncFolderID, machines_[i]->folder(), peers);
    }
    const bool connected = waitFor(30, [&] {
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = 0; j < count; ++j) {
                if (i != j && !machines_[i]->engine().connectedTo(machines_[j]->engine())) {
                    return false;
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(connected) << "the Syncthing instances did not all connect over 127.0.0.1";
}

SyncCluster::~SyncCluster() {
    machines_.clear();
}

void SyncCluster::offline(const std::vector<std::size_t>& which, bool paused) {
    for (std::size_t index : which) {
        machines_[index]->engine().pauseFolder(syncFolderID, paused);
    }
}

bool SyncCluster::settle(double seconds) {
    for (auto& machine : machines_) {
        machine->engine().scan(syncFolderID);
    }
    const auto settled = [&] {
        for (std::size_t i = 0; i < machines_.size(); ++i) {
            std::vector<const Syncthing*> peers;
            for (std::size_t j = 0; j < machines_.size(); ++j) {
                if (j != i) {
                    peers.push_back(&machines_[j]->engine());
                }
            }
            if (!machines_[i]->engine().folderIdle(syncFolderID, peers)) {
                return false;
            }
        }
        const auto first = machines_.front()->contents();
        return std::all_of(machines_.begin() + 1, machines_.end(),
                           [&](const auto& machine) { return machine->contents() == first; });
    };
    // Twice in a row, since an index update sent a moment ago is not yet in any instance's view.
    const bool done = waitFor(
        seconds,
        [&] {
            if (!settled()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return settled();
        },
        0.1);
    if (!done) {
        std::string folders;
        for (auto& machine : machines_) {
            folders += "\n  " + machine->name() + ":" + machine->listing();
        }
        ADD_FAILURE() << "the engines did not settle within " << seconds << " s; the folders:" << folders;
    }
    return done;
}

void SyncCluster::passAtOnce(const std::vector<std::size_t>& which) {
    std::vector<std::thread> threads;
    for (std::size_t index : which) {
        threads.emplace_back([this, index] { machines_[index]->pass(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::vector<json> SyncCluster::round() {
    for (auto& machine : machines_) {
        machine->pass();
        settle();
    }
    return libraries();
}

std::vector<json> SyncCluster::libraries() {
    std::vector<json> all;
    for (auto& machine : machines_) {
        all.push_back(machine->library());
    }
    return all;
}

Judgement SyncCluster::judge(const std::vector<json>& libraries, const std::vector<std::string>& typed,
                             const std::vector<std::string>& together) {
    Judgement judgement;
    std::vector<std::multiset<std::string>> texts;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const std::string& name = machines_[i]->name();
        std::set<std::string> lines;
        int holding = 0;
        texts.emplace_back();
        std::set<std::string> liveFiles;
        judgement.report += "\n  " + name + " shows:";
        for (const json& note : visibleNotes(libraries[i])) {
            const std::string text = note["text"];
            // A first start's empty note that never went to the folder is this machine's alone.
            if (!text.empty() || note.contains("fileName")) {
                texts.back().insert(text);
            }
            // Appended piece by piece: GCC 12 at -O3 (the package build) warns falsely (-Wrestrict)
            // about " " + std::string.
            judgement.report += ' ';
            judgement.report += json(text).dump();
            std::istringstream stream(text);
            bool holds = false;
            for (std::string line; std::getline(stream, line);) {
                lines.insert(line);
                holds = holds || std::find(together.begin(), together.end(), line) != together.end();
            }
            holding += holds ? 1 : 0;
        }
        if (libraries[i].is_object() && libraries[i].contains("notes")) {
            for (const json& note : libraries[i]["notes"]) {
                if (!note.value("deleted", false) && !note.value("fileMissing", false) &&
                    note.contains("fileName")) {
                    liveFiles.insert(note["fileName"].get<std::string>());
                }
            }
        }
        for (const std::string& line : typed) {
            if (!lines.contains(line)) {
                judgement.missing.push_back(name + ": '" + line + "'");
            }
        }
        judgement.notesHolding.push_back(holding);
        for (const auto& [file, bytes] : machines_[i]->contents()) {
            if (!file.starts_with(".") && !liveFiles.contains(file)) {
                judgement.stray.push_back(name + ": " + file);
            }
        }
        judgement.report += "\n  " + name + "'s folder:" + machines_[i]->listing();
    }
    judgement.agree =
        std::all_of(texts.begin(), texts.end(), [&](const auto& set) { return set == texts.front(); });
    return judgement;
}

} // namespace zenmirl::e2e
