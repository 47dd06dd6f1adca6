// Two users on one machine, each with a home, a note library and a Syncthing of their own on
// 127.0.0.1, sharing one sync folder: notes, edits, deletions and a conflict cross between them
// through the real engine, on one side also through the real application on a private desktop.
#include "tests/e2e/DesktopSession.hpp"
#include "tests/e2e/Syncthing.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace zenmirl::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string folderID = "zenmirl";

// Polls `condition` every `interval` seconds; on a timeout the test fails naming the step that did
// not happen.
bool within(double seconds, const std::string& step, const std::function<bool()>& condition,
            double interval = 0.05) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out after " << seconds << " s waiting for: " << step;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return true;
}

// One user's note library, driven through zenmirl-store, and the Syncthing that carries its folder.
class Machine {
public:
    Machine(const fs::path& root, std::string name)
        : root_(root / name), name_(std::move(name)), folder_(root_ / "Notes"), engine_(root_ / "syncthing") {
    }

    const fs::path& folder() const { return folder_; }
    Syncthing& engine() { return engine_; }

    // Loads the library, runs the requests and answers each; a refused request fails the test.
    std::vector<json> run(const std::vector<json>& requests) {
        std::string input = json{{"op", "load"}}.dump() + "\n";
        for (const json& request : requests) {
            input += request.dump() + "\n";
        }
        writeFile(root_ / "in", input);
        const std::string command = "XDG_DATA_HOME='" + (root_ / "data").string() +
                                    "' '" ZENMIRL_STORE_TOOL "' --recovery '" +
                                    (root_ / "library.json").string() + "' --folder '" + folder_.string() +
                                    "' --trash '" + (root_ / "Trash").string() + "' < '" +
                                    (root_ / "in").string() + "' > '" + (root_ / "out").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << name_;
        std::vector<json> answers;
        std::istringstream output(readFileOrEmpty(root_ / "out"));
        for (std::string line; std::getline(output, line);) {
            answers.push_back(json::parse(line));
            EXPECT_TRUE(answers.back().value("ok", false)) << name_ << ": " << line;
        }
        answers.erase(answers.begin());
        return answers;
    }

    void type(const std::string& id, const std::string& text, int generation) {
        run({{{"op", "update"}, {"id", id}, {"text", text}, {"generation", generation}}});
    }

    // The application's pass, then a scan so that the engine sends what it wrote at once; answers
    // the library afterwards.
    json pass() {
        json library = run({{{"op", "syncPass"}}, {{"op", "library"}}}).back()["library"];
        engine_.scan(folderID);
        return library;
    }

    static const json* note(const json& library, const std::string& id) {
        for (const json& candidate : library["notes"]) {
            if (candidate["id"] == id) {
                return &candidate;
            }
        }
        return nullptr;
    }

    static std::vector<std::string> visibleTexts(const json& library) {
        std::vector<std::string> texts;
        for (const json& candidate : library["notes"]) {
            if (!candidate.value("deleted", false) && !candidate.value("fileMissing", false)) {
                texts.push_back(candidate["text"]);
            }
        }
        return texts;
    }

    // Every entry of the folder with its size, for the report of a step that timed out.
    std::string listing() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            text += "\n  " + entry.path().filename().string() + " (" +
                    std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + ")";
        }
        return text;
    }

    std::vector<std::string> conflictFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            const std::string name = entry.path().filename().string();
            // The engine keeps the temporary of a file that was removed before it had arrived
            // (".syncthing.NAME.tmp", for a day, to resume from); it is the engine's, not a conflict file.
            if (name.find(".sync-conflict-") != std::string::npos && !name.starts_with(".syncthing.")) {
                names.push_back(name);
            }
        }
        return names;
    }

private:
    fs::path root_;
    std::string name_;
    fs::path folder_;
    Syncthing engine_;
};

class TwoMachineSync : public ::testing::Test {
protected:
    void SetUp() override {
        // Only A dials, once B knows it (see acceptPeer).
        b.engine().acceptPeer(a.engine());
        a.engine().addPeer(b.engine());
        a.engine().shareFolder(folderID, a.folder(), b.engine());
        b.engine().shareFolder(folderID, b.folder(), a.engine());
        ASSERT_TRUE(within(20, "the two Syncthing instances to connect over 127.0.0.1", [&] {
            return a.engine().connectedTo(b.engine()) && b.engine().connectedTo(a.engine());
        }));
    }

    // Passes on `machine` until its library satisfies `arrived`; answers that library. Passes come
    // every half second (the application's come every two), so that the two machines do not keep
    // rewriting the shared index at the same moments far more often than users would.
    json passUntil(Machine& machine, const std::string& step, const std::function<bool(const json&)>& arrived,
                   double seconds = 30) {
        json library;
        if (!within(
                seconds, step,
                [&] {
                    library = machine.pass();
                    return arrived(library);
                },
                0.5)) {
            ADD_FAILURE() << "last library: " << library.dump(1) << "\nA's folder: " << a.listing()
                          << "\nB's folder: " << b.listing();
        }
        return library;
    }

    // Removed last, after both engines have ended.
    TempFolder temporary{"zenmirl-two-machines"};
    const fs::path root = temporary.path();
    Machine a{root, "A"};
    Machine b{root, "B"};
};

bool hasText(const json& library, const std::string& id, const std::string& text) {
    const json* found = Machine::note(library, id);
    return found && (*found)["text"] == text && !found->value("deleted", false);
}

TEST_F(TwoMachineSync, NotesEditsDeletionsAndAConflictCrossThroughTheEngine) {
    // A starts first: two libraries that start at the same moment both give their first empty
    // note the same file name, which the engine then has to sort out before anything else.
    a.pass();
    ASSERT_TRUE(
        within(20, "A's index to reach B", [&] { return fs::exists(b.folder() / ".zenmirl-index.json"); }));
    // A note typed on A arrives on B; how long it takes is the crossing time.
    std::vector<double> crossings;
    for (int round = 0; round < 5; ++round) {
        const std::string id = "C0000000-0000-4000-8000-00000000000" + std::to_string(round);
        const std::string text = "Crossing " + std::to_string(round) + "\nfrom A";
        a.type(id, text, 1);
        const std::string file = (*Machine::note(a.pass(), id))["fileName"];
        const auto sent = std::chrono::steady_clock::now();
        within(20, "the file of note " + std::to_string(round) + " to reach B's folder",
               [&] { return readFileOrEmpty(b.folder() / file) == text; });
        crossings.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        passUntil(b, "note " + std::to_string(round) + " typed on A to be taken in on B",
                  [&](const json& library) { return hasText(library, id, text); });
    }
    std::sort(crossings.begin(), crossings.end());
    std::cout << "note file crossing time A to B, median of " << crossings.size() << ": " << crossings[2]
              << " s\n";
    RecordProperty("crossingMedianMilliseconds", static_cast<int>(crossings[2] * 1000));

    // An edit on B arrives on A.
    const std::string id = "C0000000-0000-4000-8000-000000000000";
    b.type(id, "Crossing 0\nedited on B", 2);
    b.pass();
    json onA = passUntil(a, "B's edit to arrive on A", [&](const json& library) {
        return hasText(library, id, "Crossing 0\nedited on B");
    });

    // A deletion on A arrives on B as a deletion and stays one.
    const json& deleted = *Machine::note(onA, id);
    a.run({{{"op", "trash"},
            {"id", id},
            {"generation", deleted["generation"]},
            {"expectedName", deleted["fileName"]}}});
    a.engine().scan(folderID);
    passUntil(b, "the deletion on A to arrive on B", [&](const json& library) {
        const json* found = Machine::note(library, id);
        return found && found->value("deleted", false);
    });
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(Machine::note(b.pass(), id)->value("deleted", false)) << "no resurrection on B";
        EXPECT_TRUE(Machine::note(a.pass(), id)->value("deleted", false)) << "no resurrection on A";
    }

    // Both sides edit one note while the engine is paused: the engine's conflict file becomes a
    // conflict version, both texts live on both machines, and once resolved the file is gone.
    const std::string both = "C0000000-0000-4000-8000-0000000000FF";
    a.type(both, "Both\nbefore", 1);
    a.pass();
    passUntil(b, "the shared note to arrive on B",
              [&](const json& library) { return hasText(library, both, "Both\nbefore"); });
    a.engine().pauseFolder(folderID, true);
    b.engine().pauseFolder(folderID, true);
    a.type(both, "Both\nwritten on A", 2);
    a.pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    b.type(both, "Both\nwritten on B", 2);
    b.pass();
    a.engine().pauseFolder(folderID, false);
    b.engine().pauseFolder(folderID, false);
    ASSERT_TRUE(within(30, "Syncthing's conflict file to reach both folders",
                       [&] { return !a.conflictFiles().empty() && !b.conflictFiles().empty(); }));
    const auto holdsBoth = [](const json& library) {
        const auto texts = Machine::visibleTexts(library);
        return std::count(texts.begin(), texts.end(), "Both\nwritten on A") == 1 &&
               std::count(texts.begin(), texts.end(), "Both\nwritten on B") == 1;
    };
    json onB;
    within(
        60, "both texts, once each, on both machines and the conflict file gone from both",
        [&] {
            onA = a.pass();
            onB = b.pass();
            return holdsBoth(onA) && holdsBoth(onB) && a.conflictFiles().empty() && b.conflictFiles().empty();
        },
        0.5);
    EXPECT_TRUE(holdsBoth(onA)) << onA.dump(1);
    EXPECT_TRUE(holdsBoth(onB)) << onB.dump(1);
    EXPECT_TRUE(a.conflictFiles().empty() && b.conflictFiles().empty())
        << "A's folder: " << a.listing() << "\nB's folder: " << b.listing();
}

// Two machines that start at the same moment (the engine paused until both have made their first
// pass) both give their first empty note the one name an untitled note has that day, and the engine
// keeps one of the two indexes. Both notes end up on both machines, each with a file of its own.
TEST_F(TwoMachineSync, TwoMachinesStartingAtOnceBothKeepTheirFirstNotes) {
    a.engine().pauseFolder(folderID, true);
    b.engine().pauseFolder(folderID, true);
    const json firstA = a.pass();
    const json firstB = b.pass();
    ASSERT_EQ(firstA["notes"].size(), 1u);
    ASSERT_EQ(firstB["notes"].size(), 1u);
    ASSERT_EQ(firstA["notes"][0]["fileName"], firstB["notes"][0]["fileName"]) << "the name they both chose";
    const std::string idA = firstA["notes"][0]["id"];
    const std::string idB = firstB["notes"][0]["id"];
    a.engine().pauseFolder(folderID, false);
    b.engine().pauseFolder(folderID, false);

    const auto bothNotes = [&](const json& library) {
        const json* mine = Machine::note(library, idA);
        const json* theirs = Machine::note(library, idB);
        return Machine::visibleTexts(library).size() == 2 && mine && theirs &&
               !mine->value("fileMissing", false) && !theirs->value("fileMissing", false) &&
               (*mine)["fileName"] != (*theirs)["fileName"];
    };
    json onA;
    json onB;
    within(
        60, "both first notes, each with a file of its own, on both machines and no conflict file",
        [&] {
            onA = a.pass();
            onB = b.pass();
            return bothNotes(onA) && bothNotes(onB) && a.conflictFiles().empty() && b.conflictFiles().empty();
        },
        0.5);
    EXPECT_TRUE(bothNotes(onA)) << onA.dump(1);
    EXPECT_TRUE(bothNotes(onB)) << onB.dump(1);
    EXPECT_TRUE(a.conflictFiles().empty() && b.conflictFiles().empty())
        << "A's folder: " << a.listing() << "\nB's folder: " << b.listing();
}

// A on the real application, typing into the real page on a private desktop; B on the tool.
TEST_F(TwoMachineSync, TheApplicationSendsWhatIsTypedAndTakesInAnEditMadeOnTheOtherMachine) {
    DesktopSession session({true, true});
    fs::create_directories(session.configHome() / "Zenmirl");
    writeFile(session.configHome() / "Zenmirl/settings.json",
              json{{"syncFolder", a.folder().string()}}.dump());
    const fs::path log = root / "zenmirl.log";
    const pid_t app = session.spawn({ZENMIRL_APP}, log);
    ASSERT_TRUE(within(30, "the panel to show", [&] { return session.windowViewable("Zenmirl"); }))
        << readFileOrEmpty(log);
    // B starts once A's first pass has reached it (see above).
    ASSERT_TRUE(within(30, "the application's index to reach B", [&] {
        return fs::exists(b.folder() / ".zenmirl-index.json");
    })) << readFileOrEmpty(log);
    session.inject({"moveto", "640", "300", "click", "1", "sleep", "200", "type", "typedona"});

    std::string id;
    passUntil(b, "the text typed into the application on A to arrive on B", [&](const json& library) {
        for (const json& candidate : library["notes"]) {
            if (candidate["text"] == "typedona") {
                id = candidate["id"];
                return true;
            }
        }
        return false;
    });
    ASSERT_FALSE(id.empty()) << readFileOrEmpty(log);

    b.type(id, "typedona\nedited on B", 100);
    b.pass();
    const fs::path recovery = session.dataHome() / "Zenmirl/library.json";
    EXPECT_TRUE(within(30, "B's edit to reach the application's library on A", [&] {
        return readFileOrEmpty(recovery).find(R"("text":"typedona\nedited on B")") != std::string::npos;
    })) << readFileOrEmpty(log);

    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << readFileOrEmpty(log);
}

} // namespace
} // namespace zenmirl::e2e
