// Two and three users sharing one note library through real Syncthing instances on 127.0.0.1, each
// machine's library driven by zenmirl-store as the application's pass. Each case is what users do
// when machines are offline (folders paused) or busy at the same moment: after reconnecting, every
// line they typed stands in a visible note on every machine, and two passes each bring the machines
// to the same notes.
#include "tests/e2e/SyncCluster.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace zenmirl::e2e {
namespace {

using nlohmann::json;

// The notes every case starts from, made on A and taken in by every machine.
const std::string X = noteID(1);
const std::string Z = noteID(2);
const std::string S = noteID(3);
const std::string textX = "Title X\nbody x";
const std::string textZ = "Title Z\nbody z";
const std::string textS = "Shared\nline one\nline two\nline three";

struct Scenario {
    std::string name{};
    std::size_t machines = 2;
    // What the users do while every folder is paused (or, with `paused` false, at the same moment
    // while online).
    std::function<void(SyncCluster&)> act{};
    bool paused = true;
    // Run after reconnecting and one round of passes, before the two rounds that are judged.
    std::function<void(SyncCluster&)> afterFirstRound{};
    // Lines that must stand whole in a visible note on every machine.
    std::vector<std::string> typed{};
    // Lines of notes deleted on purpose, which no visible note may hold.
    std::vector<std::string> gone{};
    // Texts that must be the text of exactly one visible note on every machine.
    std::vector<std::string> once{};
    // Lines that one visible note must hold, all of them, on every machine.
    std::vector<std::string> oneNote{};
    // No file in any folder that is no live note's file.
    bool noStray = false;
    // No empty visible note on any machine.
    bool noEmpty = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Apart by more than the file systems' and the engine's time resolution, so that which write is
// newer is what the case says.
void later() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    // One machine changes its notes offline while the others keep theirs as they were: only one
    // index changed, as with one laptop on a train.
    all.push_back({.name = "OneMachineOffline_ThreeMachines",
                   .machines = 3,
                   .act =
                       [](SyncCluster& c) {
                           c.online({1, 2});
                           c[0].type(X, "Renamed X on A\nbody x");
                           c[0].type(S, "Shared\nline one\nline two edited on A\nline three");
                           c[0].type(noteID(10), "New on A\nbody y");
                           c[0].trash(Z);
                           c[0].pass();
                       },
                   .typed = {"Renamed X on A", "body x", "line two edited on A", "New on A", "body y"},
                   .gone = {"body z"}});
    // Changes made one after another, each machine having taken in the one before.
    all.push_back({.name = "OneAfterAnother_ThreeMachines",
                   .machines = 3,
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X on A\nbody x");
                           c[0].pass();
                           c.settle();
                           c[1].pass();
                           c[1].type(X, "Renamed X on A\nbody x edited on B");
                           c[1].pass();
                           c.settle();
                           c[2].pass();
                           c[2].trash(Z);
                           c[2].type(noteID(10), "New on C\nbody y");
                           c[2].pass();
                           c.settle();
                       },
                   .paused = false,
                   .typed = {"Renamed X on A", "body x edited on B", "New on C", "body y"},
                   .gone = {"body z"}});
    // The same line of one note edited on two and on three machines: each text stays, in a note of
    // its own.
    all.push_back({.name = "SameLine_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(S, "Shared\nline one edited on A\nline two\nline three");
                           c[0].pass();
                           later();
                           c[1].type(S, "Shared\nline one edited on B\nline two\nline three");
                           c[1].pass();
                       },
                   .typed = {"line one edited on A", "line one edited on B"}});
    all.push_back({.name = "SameLine_ThreeMachines_Offline",
                   .machines = 3,
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(S, "Shared\nline one edited on A\nline two\nline three");
                           c[0].pass();
                           later();
                           c[1].type(S, "Shared\nline one edited on B\nline two\nline three");
                           c[1].pass();
                           later();
                           c[2].type(S, "Shared\nline one edited on C\nline two\nline three");
                           c[2].pass();
                       },
                   .typed = {"line one edited on A", "line one edited on B", "line one edited on C"}});
    // Different lines of one note edited on two machines: one note holds both.
    all.push_back({.name = "DifferentLines_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(S, "Shared\nline one edited on A\nline two\nline three");
                           c[0].pass();
                           later();
                           c[1].type(S, "Shared\nline one\nline two\nline three edited on B");
                           c[1].pass();
                       },
                   .typed = {"line one edited on A", "line three edited on B"},
                   .oneNote = {"Shared", "line one edited on A", "line two", "line three edited on B"}});
    // L1: both machines write the index before the other's arrives.
    all.push_back({.name = "L1_RenameAgainstCreate_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[0].pass();
                           c[1].type(noteID(10), "New on B\nbody y");
                           c[1].pass();
                       },
                   .typed = {"Renamed X", "body x", "New on B", "body y"}});
    all.push_back({.name = "L1_RenameAgainstDelete_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[0].pass();
                           c[1].trash(Z);
                           c[1].pass();
                       },
                   .typed = {"Renamed X", "body x"},
                   .gone = {"body z"}});
    all.push_back({.name = "L1_RenameAgainstRename_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[0].pass();
                           c[1].type(Z, "Renamed Z\nbody z");
                           c[1].pass();
                       },
                   .typed = {"Renamed X", "body x", "Renamed Z", "body z"}});
    all.push_back({.name = "L1_RenameAgainstCreate_AtOnce",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[1].type(noteID(10), "New on B\nbody y");
                           c.passAtOnce({0, 1});
                       },
                   .paused = false,
                   .typed = {"Renamed X", "body x", "New on B", "body y"}});
    all.push_back({.name = "L1_ThreeMachines_Offline",
                   .machines = 3,
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[0].pass();
                           c[1].type(noteID(10), "New on B\nbody y");
                           c[1].pass();
                           c[2].type(Z, "Renamed Z on C\nbody z");
                           c[2].pass();
                       },
                   .typed = {"Renamed X", "body x", "New on B", "body y", "Renamed Z on C", "body z"}});
    // L3: A deletes a note B edits; B's pass before reconnecting, or only after.
    all.push_back({.name = "L3_DeleteAgainstEdit_Offline",
                   .act =
                       [](SyncCluster& c) {
                           c[0].trash(X);
                           c[0].pass();
                           c[1].type(X, "Title X\nbody x edited on B");
                           c[1].pass();
                       },
                   .typed = {"Title X", "body x edited on B"}});
    all.push_back({.name = "L3_DeleteAgainstEdit_PassAfterReconnecting",
                   .act =
                       [](SyncCluster& c) {
                           c[0].trash(X);
                           c[0].pass();
                           c[1].type(X, "Title X\nbody x edited on B");
                       },
                   .typed = {"Title X", "body x edited on B"}});
    // N2: "恢复最近关闭的标签" where a rename went missing brings back no second copy and no stray file.
    all.push_back({.name = "N2_ReopenAfterALostRename",
                   .act =
                       [](SyncCluster& c) {
                           c[0].type(X, "Renamed X\nbody x");
                           c[0].pass();
                           c[1].type(noteID(10), "New on B\nbody y");
                           c[1].pass();
                       },
                   .afterFirstRound =
                       [](SyncCluster& c) {
                           for (std::size_t i = 0; i < c.size(); ++i) {
                               const json library = c[i].library();
                               const json* note = noteByID(library, X);
                               if (note && note->value("fileMissing", false)) {
                                   c[i].run({{{"op", "reopenLast"}}});
                               }
                           }
                       },
                   .typed = {"Renamed X", "New on B"},
                   .once = {"Renamed X\nbody x", "New on B\nbody y"},
                   .noStray = true});
    // N4: a machine that starts for the first time on a folder that already holds notes (every
    // case starts so; this one only looks at that).
    all.push_back({.name = "N4_FirstStartOnAFullFolder",
                   .machines = 3,
                   .act = [](SyncCluster&) {},
                   .typed = {"Title X", "Title Z", "Shared"},
                   .noEmpty = true});

    // A plain text file a user drops into the folder on B becomes one note on every machine.
    all.push_back({.name = "DroppedTextFile",
                   .act =
                       [](SyncCluster& c) {
                           std::ofstream(c[1].folder() / "shopping list.txt")
                               << "Dropped by hand\nplain text";
                           c.settle();
                       },
                   .paused = false,
                   .typed = {"Dropped by hand", "plain text"},
                   .once = {"Dropped by hand\nplain text"},
                   .noStray = true});
    return all;
}

class ManyMachineSync : public ::testing::TestWithParam<Scenario> {};

// A starts first and fills the folder; each other machine starts once the engine has settled, and
// every machine takes in A's notes.
void start(SyncCluster& cluster) {
    const json first = cluster[0].pass();
    const std::vector<json> notes = visibleNotes(first);
    ASSERT_EQ(notes.size(), 1u) << first.dump(1);
    // The empty note of A's first start becomes its first note.
    cluster[0].run({{{"op", "update"}, {"id", notes[0]["id"]}, {"text", "Notes of A"}, {"generation", 1}},
                    {{"op", "update"}, {"id", X}, {"text", textX}, {"generation", 1}},
                    {{"op", "update"}, {"id", Z}, {"text", textZ}, {"generation", 1}},
                    {{"op", "update"}, {"id", S}, {"text", textS}, {"generation", 1}}});
    cluster[0].pass();
    ASSERT_TRUE(cluster.settle());
    for (std::size_t i = 1; i < cluster.size(); ++i) {
        cluster[i].pass();
        ASSERT_TRUE(cluster.settle());
    }
    cluster.round();
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        const json library = cluster[i].library();
        for (const std::string& id : {X, Z, S}) {
            const json* note = noteByID(library, id);
            ASSERT_TRUE(note && !note->value("fileMissing", false))
                << cluster[i].name() << ": " << library.dump(1);
        }
    }
}

TEST_P(ManyMachineSync, EveryTypedLineStaysAndTheMachinesAgree) {
    const Scenario& scenario = GetParam();
    SyncCluster cluster(scenario.machines);
    std::vector<std::size_t> everyone;
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        everyone.push_back(i);
    }
    ASSERT_NO_FATAL_FAILURE(start(cluster));

    if (scenario.paused) {
        cluster.offline(everyone);
    }
    scenario.act(cluster);
    if (scenario.paused) {
        cluster.online(everyone);
    }
    ASSERT_TRUE(cluster.settle());
    if (scenario.afterFirstRound) {
        cluster.round();
        scenario.afterFirstRound(cluster);
    }
    cluster.round();
    const std::vector<json> libraries = cluster.round();

    const Judgement judgement = cluster.judge(libraries, scenario.typed, scenario.oneNote);
    std::vector<std::string> faults = judgement.missing;
    if (!judgement.agree) {
        faults.push_back("the machines show different notes after two passes each");
    }
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const std::string name = cluster[i].name();
        std::multiset<std::string> texts;
        std::set<std::string> lines;
        for (const json& note : visibleNotes(libraries[i])) {
            texts.insert(note["text"].get<std::string>());
            std::istringstream stream(note["text"].get<std::string>());
            for (std::string line; std::getline(stream, line);) {
                lines.insert(line);
            }
        }
        for (const std::string& line : scenario.gone) {
            if (lines.contains(line)) {
                faults.push_back(name + ": the deleted '" + line + "' is back");
            }
        }
        for (const std::string& text : scenario.once) {
            if (texts.count(text) != 1) {
                faults.push_back(name + ": " + json(text).dump() + " shown " +
                                 std::to_string(texts.count(text)) + " times");
            }
        }
        if (!scenario.oneNote.empty() && judgement.notesHolding[i] != 1) {
            faults.push_back(name + ": the lines of one note are in " +
                             std::to_string(judgement.notesHolding[i]) + " notes");
        }
        if (scenario.noEmpty) {
            // An empty note that went to the folder shows on every machine's tab row.
            const auto visible = visibleNotes(libraries[i]);
            const auto empty = std::count_if(visible.begin(), visible.end(), [](const json& note) {
                return note["text"] == "" && note.contains("fileName");
            });
            if (empty > 0) {
                faults.push_back(name + ": an empty note from the folder is shown " + std::to_string(empty) +
                                 " times");
            }
        }
    }
    if (scenario.noStray) {
        faults.insert(faults.end(), judgement.stray.begin(), judgement.stray.end());
    }
    std::string summary;
    for (const std::string& fault : faults) {
        summary += (summary.empty() ? "" : "; ") + fault;
    }
    // One line per run for the tables of the issue.
    std::cout << "RESULT " << scenario.name << " " << (faults.empty() ? "kept" : "LOST: " + summary) << "\n";
    EXPECT_TRUE(faults.empty()) << summary << judgement.report;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyMachineSync, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zenmirl::e2e
