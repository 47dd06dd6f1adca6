#include "core/ConflictFileDrive.hpp"
#include "core/DraftJson.hpp"
#include "core/PosixFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <set>

namespace mirl::testing {
namespace {

using Contents = std::map<std::string, std::string>;

// Every entry of a folder with its bytes (files only: the engine carries nothing else here).
Contents contentsOf(const fs::path& folder) {
    Contents contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            contents[entry.path().filename().string()] = readFile(entry.path());
        }
    }
    return contents;
}

// A sync engine between machines' folders that works as Syncthing does, on the real file system:
// it carries each file changed on one side to the others; a file changed on two sides keeps the
// winner's version under its name and the other as NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT;
// a file deleted on one side and changed on another is restored with the change.
class Engine {
public:
    explicit Engine(std::vector<fs::path> folders) : folders_(std::move(folders)) {
        for (const fs::path& folder : folders_) {
            fs::create_directories(folder);
        }
    }

    // Carries every change since the last carry; between two changes of one file, that of the
    // folder `winner` wins.
    void carry(std::size_t winner) {
        std::vector<Contents> now;
        for (const fs::path& folder : folders_) {
            now.push_back(contentsOf(folder));
        }
        std::set<std::string> names;
        for (const Contents& side : now) {
            for (const auto& [name, bytes] : side) {
                names.insert(name);
            }
        }
        for (const auto& [name, bytes] : synced_) {
            names.insert(name);
        }
        Contents merged;
        for (const std::string& name : names) {
            const auto before = synced_.find(name);
            std::vector<std::pair<std::size_t, std::optional<std::string>>> changes;
            for (std::size_t side = 0; side < now.size(); ++side) {
                const auto found = now[side].find(name);
                std::optional<std::string> current =
                    found == now[side].end() ? std::nullopt : std::optional(found->second);
                std::optional<std::string> was =
                    before == synced_.end() ? std::nullopt : std::optional(before->second);
                if (current != was) {
                    changes.emplace_back(side, current);
                }
            }
            if (changes.empty()) {
                if (before != synced_.end()) {
                    merged[name] = before->second;
                }
                continue;
            }
            // Modified beats deleted; between modifications the winner's side.
            std::vector<std::pair<std::size_t, std::string>> modified;
            for (const auto& [side, bytes] : changes) {
                if (bytes) {
                    modified.emplace_back(side, *bytes);
                }
            }
            if (modified.empty()) {
                continue;
            }
            std::stable_sort(modified.begin(), modified.end(), [&](const auto& a, const auto& b) {
                return (a.first == winner) > (b.first == winner);
            });
            merged[name] = modified.front().second;
            for (std::size_t i = 1; i < modified.size(); ++i) {
                if (modified[i].second != modified.front().second) {
                    merged[conflictName(name, modified[i].first)] = modified[i].second;
                }
            }
        }
        for (std::size_t side = 0; side < folders_.size(); ++side) {
            for (const auto& [name, bytes] : now[side]) {
                if (!merged.contains(name)) {
                    fs::remove(folders_[side] / name);
                }
            }
            for (const auto& [name, bytes] : merged) {
                auto found = now[side].find(name);
                if (found == now[side].end() || found->second != bytes) {
                    writeFile(folders_[side] / name, bytes);
                }
            }
        }
        synced_ = std::move(merged);
    }

    static std::string conflictName(const std::string& name, std::size_t side) {
        const std::size_t dot = name.rfind('.');
        const std::string device(7, static_cast<char>('A' + side));
        return name.substr(0, dot) + ".sync-conflict-20250301-120000-" + device + name.substr(dot);
    }

private:
    std::vector<fs::path> folders_;
    Contents synced_;
};

// Two or three machines, each with its store, its folder, its trash, and the engine between them.
class ManyMachines : public SyncTest {
protected:
    struct Machine {
        fs::path folder;
        fs::path trash;
        std::unique_ptr<DraftStore> store;
        SyncResult last;
    };

    void start(std::size_t count) {
        std::vector<fs::path> folders;
        for (std::size_t i = 0; i < count; ++i) {
            Machine made;
            const std::string name(1, static_cast<char>('A' + i));
            made.folder = root / ("Sync" + name);
            made.trash = root / ("Trash" + name);
            DraftStoreEnvironment env = environment;
            env.cloud = std::make_shared<ConflictFileDrive>(posixFileSystem(),
                                                            [trash = made.trash](const fs::path& file) {
                                                                fs::create_directories(trash);
                                                                fs::rename(file, trash / file.filename());
                                                            });
            writeFile(root / (name + ".json"), encodeLibrary(DraftLibrary{}));
            made.store = std::make_unique<DraftStore>(root / (name + ".json"), made.folder, env);
            made.store->load(std::nullopt);
            folders.push_back(made.folder);
            machines.push_back(std::move(made));
        }
        engine.emplace(folders);
    }

    DraftStore& on(std::size_t machine) { return *machines[machine].store; }
    // The first machine passes as the application does (a detached copy syncs and is merged into
    // the live store), the others as the store tool does (the live store syncs, its moves beside the
    // write of its recovery file).
    void pass(std::size_t machine) {
        DraftStore& live = on(machine);
        if (machine != 0) {
            machines[machine].last = live.sync();
            return;
        }
        const DraftLibrary baseline = live.library();
        DraftStore copy = live.snapshot();
        machines[machine].last = copy.sync();
        if (machines[machine].last.changed) {
            live.merge(copy.library(), baseline);
        }
    }

    // Online: every machine passes, and the engine carries what each wrote, a few rounds.
    void settle(std::size_t winner) {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < machines.size(); ++i) {
                pass(i);
            }
            engine->carry(winner);
        }
        for (std::size_t i = 0; i < machines.size(); ++i) {
            pass(i);
        }
    }

    // A note with this id made on `machine` and carried everywhere.
    void noteEverywhere(const std::string& id, const std::string& text) {
        on(0).update(id, text, 0, std::nullopt);
        settle(0);
    }

    static std::string visibleText(const DraftStore& store, const std::string& line) {
        for (const DraftNote& n : store.library().notes) {
            if (n.isVisible() && n.text.find(line) != std::string::npos) {
                return n.text;
            }
        }
        return "";
    }

    // Every line typed anywhere is in a visible note on every machine, each note's text once; the
    // folders agree and hold no note file that no record names.
    void expectEverywhere(const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < machines.size(); ++i) {
            SCOPED_TRACE("machine " + std::to_string(i));
            const DraftStore& s = on(i);
            for (const std::string& line : lines) {
                EXPECT_NE(visibleText(s, line), "") << line;
            }
            std::multiset<std::string> texts;
            for (const DraftNote& n : s.library().notes) {
                if (n.isVisible()) {
                    texts.insert(n.text);
                    EXPECT_FALSE(n.fileMissing.value_or(false)) << n.text;
                }
            }
            // Every machine's first start makes an empty untitled note; those are alike by nature.
            for (const std::string& text : texts) {
                EXPECT_TRUE(text.empty() || texts.count(text) == 1u) << "shown twice: " << text;
            }
            const DraftFileIndex index =
                decodeIndex(readFile(machines[i].folder / std::string(indexFileName)));
            std::set<std::string> named;
            for (const auto& [id, record] : index.notes) {
                named.insert(record.fileName);
            }
            for (const auto& [name, bytes] : contentsOf(machines[i].folder)) {
                EXPECT_TRUE(!name.ends_with(".txt") || named.contains(name)) << name << " holds " << bytes;
            }
            EXPECT_EQ(contentsOf(machines[i].folder), contentsOf(machines[0].folder));
        }
    }

    std::vector<Machine> machines;
    std::optional<Engine> engine;
};

// L1: each machine writes the index before the other's arrives (A renames a note, B creates one),
// so the engine keeps one index and the other as its conflict file.
TEST_F(ManyMachines, ARenameAndANewNoteMadeOfflineOnTwoMachinesBothSurvive) {
    for (std::size_t winner : {0, 1}) {
        SCOPED_TRACE("the engine keeps machine " + std::to_string(winner) + "'s index");
        machines.clear();
        fs::remove_all(root);
        fs::create_directories(root);
        start(2);
        noteEverywhere(idA, "Old title\nbody");
        on(0).update(idA, "New title\nbody", 1, std::nullopt);
        pass(0);
        on(1).update(idB, "Yankee", 0, std::nullopt);
        pass(1);
        engine->carry(winner);
        settle(winner);
        expectEverywhere({"New title\nbody", "Yankee"});
        EXPECT_EQ(noteWithID(on(1), idA).fileName, "New title_20250301.txt");
    }
}

// L2: A changes a note's first line (its file is renamed) while B edits its body, and B's pass
// writes before A's rename arrives: the engine restores B's changed file under the old name.
TEST_F(ManyMachines, AnEditUnderTheNameBeforeARenameIsTakenInAndTheStaleFileLeaves) {
    for (std::size_t winner : {0, 1}) {
        SCOPED_TRACE("the engine prefers machine " + std::to_string(winner));
        machines.clear();
        fs::remove_all(root);
        fs::create_directories(root);
        start(2);
        noteEverywhere(idA, "Old title\nbody");
        on(0).update(idA, "New title\nbody", 1, std::nullopt);
        pass(0);
        on(1).update(idA, "Old title\nbody edited on B", noteWithID(on(1), idA).generation + 1, std::nullopt);
        pass(1);
        engine->carry(winner);
        settle(winner);
        expectEverywhere({"New title", "body edited on B"});
        // The stale file left the folder (every file left is one a record names, see above; the note
        // made from its text may have taken its name since).
        EXPECT_TRUE(fs::exists(machines[1].trash / "Old title_20250301.txt"))
            << "to the trash of the machine that took it in";
    }
}

// L3: A deletes a note while B edits it offline; the engine restores B's changed file over the
// deletion, and so does the library: the note stays on both machines with B's edit.
TEST_F(ManyMachines, ANoteDeletedOnOneMachineWhileEditedOnAnotherStaysWithTheEdit) {
    for (bool passedFirst : {true, false}) {
        SCOPED_TRACE(passedFirst ? "B's pass wrote the edit before the deletion came"
                                 : "the deletion came before B's pass");
        machines.clear();
        fs::remove_all(root);
        fs::create_directories(root);
        start(2);
        noteEverywhere(idA, "Doomed\nfirst");
        const DraftNote doomed = noteWithID(on(0), idA);
        on(0).trash(idA, doomed.generation, doomed.fileName, [&](const fs::path& file) {
            fs::create_directories(machines[0].trash);
            fs::rename(file, machines[0].trash / file.filename());
        });
        ASSERT_TRUE(noteWithID(on(0), idA).deleted.value_or(false));
        on(1).update(idA, "Doomed\nedited on B", noteWithID(on(1), idA).generation + 1, std::nullopt);
        if (passedFirst) {
            pass(1);
        }
        engine->carry(0);
        settle(0);
        expectEverywhere({"Doomed\nedited on B"});
        EXPECT_TRUE(noteWithID(on(0), idA).isVisible()) << "back on the machine that deleted it";
    }
    // Where nobody changed it, the deletion holds everywhere.
    machines.clear();
    fs::remove_all(root);
    fs::create_directories(root);
    start(2);
    noteEverywhere(idA, "Doomed");
    const DraftNote doomed = noteWithID(on(0), idA);
    on(0).trash(idA, doomed.generation, doomed.fileName, [&](const fs::path& file) { fs::remove(file); });
    engine->carry(0);
    settle(0);
    EXPECT_TRUE(noteWithID(on(1), idA).deleted.value_or(false));
    EXPECT_TRUE(noteWithID(on(0), idA).deleted.value_or(false));
}

} // namespace
} // namespace mirl::testing
