#include "core/StoreError.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <cstdio>
#include <set>

namespace mirl::testing {
namespace {

const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
const std::string idE = "EEEEEEEE-0000-4000-8000-000000000005";
const std::string idF = "FFFFFFFF-0000-4000-8000-000000000006";
const std::string idG = "AAAAAAAA-1111-4000-8000-000000000007";
const std::string idH = "AAAAAAAA-2222-4000-8000-000000000008";
const std::string idI = "AAAAAAAA-3333-4000-8000-000000000009";

// A pass that touches every kind of file work: a rename for a new title, an outside edit, edits on
// both sides, a new note, a note from another machine, a pending rename, a conflict version, an
// adopted id-named file and a vanished file.
class SyncFaults : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        files = makeFiles();
        environment.files = files;
    }

    // The passes trust the stamps of files left alone, so that the faults also meet the stamp cache.
    std::shared_ptr<FaultFileSystem> makeFiles() const {
        auto made = std::make_shared<FaultFileSystem>();
        made->restamp = stampsLongSettled();
        made->threads = threaded;
        return made;
    }

    // `settledFirst`: an idle pass after the first one, so that the cache knows every file and the
    // folder as settled when the scenario's changes come.
    DraftStore scenario(bool settledFirst) {
        std::vector<DraftNote> notes = {note(idA, "Alpha\n1"),   note(idB, "Beta\n1"), note(idC, "Gamma\n1"),
                                        note(idF, "Foxtrot\n1"), note(idG, "Golf\n1"), note(idI, "India\n1")};
        // Enough files changed outside that the threaded pass reads them ahead.
        for (int i = 0; threaded && i < 16; ++i) {
            char id[37];
            std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", 0xF0000000u + i, i);
            notes.push_back(note(id, "Filler " + std::to_string(i) + "\n1"));
        }
        DraftStore live = store(std::move(notes));
        pass(live);
        if (settledFirst) {
            EXPECT_FALSE(pass(live));
        }
        live.update(idA, "Apex\n2", 1, std::nullopt);
        live.update(idC, "Gamma\nlocal side", 1, std::nullopt);
        live.update(idD, "Delta", 0, std::nullopt);
        live.update(idH, "Hotel", 0, std::nullopt);
        write(folder / "Beta_20250301.txt", "Beta\nedited elsewhere");
        for (int i = 0; threaded && i < 16; ++i) {
            const std::string name = "Filler " + std::to_string(i) + "_20250301.txt";
            write(folder / name, "Filler " + std::to_string(i) + "\nedited elsewhere");
            texts.insert("Filler " + std::to_string(i) + "\nedited elsewhere");
        }
        write(folder / "Gamma_20250301.txt", "Gamma\nfile side");
        write(folder / "Echo_20240101.txt", "Echo");
        write(folder / (idH + ".txt"), "Hotel");
        fs::remove(folder / "India_20250301.txt");
        fs::rename(folder / "Foxtrot_20250301.txt", folder / "Foxy_20250301.txt");
        DraftFileIndex changed = index();
        changed.notes[idE] = {"Echo_20240101.txt", "20240101", {}, {}};
        changed.notes[idF] = {"Foxtrot_20250301.txt", "20250301", "Foxy_20250301.txt", {}};
        writeIndex(changed);
        cloud->versions["Golf_20250301.txt"] = {{"v1", "Golf\nother machine"}};
        for (const DraftNote& n : live.library().notes) {
            // B's old text was replaced elsewhere on purpose; taking the edit in is not a loss.
            if (n.id != idB && !n.text.starts_with("Filler ")) {
                texts.insert(n.text);
            }
        }
        texts.insert({"Beta\nedited elsewhere", "Gamma\nfile side", "Echo", "Golf\nother machine"});
        return live;
    }

    // The application's pass: sync a detached copy, then merge it into the live store.
    static bool pass(DraftStore& live) {
        const DraftLibrary baseline = live.library();
        DraftStore copy = live.snapshot();
        const bool changed = copy.sync().changed;
        if (changed && copy.folder == live.folder) {
            live.merge(copy.library(), baseline);
        }
        return changed;
    }

    // Passes until one changes nothing, and one more that meets the folder settled.
    static void settle(DraftStore& live) {
        for (int round = 0; round < 4 && pass(live); ++round) {
        }
        EXPECT_FALSE(pass(live)) << "the folder settles";
        EXPECT_FALSE(pass(live)) << "and stays settled";
    }

    void expectNoTextLost(const DraftStore& live) {
        std::set<std::string> found;
        for (const DraftNote& n : live.library().notes) {
            found.insert(n.text);
        }
        for (const auto& [name, bytes] : folderContents()) {
            found.insert(bytes);
        }
        for (const std::string& text : texts) {
            EXPECT_TRUE(found.contains(text)) << text;
        }
    }

    // Every note stays visible except India, whose file the scenario removed, and each visible
    // note has its own file holding its text, named by a record without a pending rename. A note
    // lost from sight (a file renamed behind its record's back looks missing) is a failure.
    void expectConsistent(const DraftStore& live) {
        const DraftFileIndex current = index();
        EXPECT_TRUE(validIndex(current));
        for (const DraftNote& n : live.library().notes) {
            EXPECT_EQ(n.isVisible(), n.id != idI) << n.text;
            if (!n.isVisible()) {
                continue;
            }
            SCOPED_TRACE(n.text);
            ASSERT_TRUE(n.fileName.has_value());
            ASSERT_TRUE(current.notes.contains(n.id));
            const DraftFileRecord& record = current.notes.at(n.id);
            EXPECT_EQ(record.fileName, *n.fileName);
            EXPECT_FALSE(record.previousFileName.has_value());
            EXPECT_EQ(read(folder / *n.fileName), n.text);
            EXPECT_EQ(n.syncedText, n.text);
        }
        for (const DraftNote& n : live.library().notes) {
            if (n.isVisible() || n.closed) {
                EXPECT_TRUE(current.notes.contains(n.id)) << n.text;
            }
        }
        // Never a note file that no record claims: the next pass would take it for a stranger's.
        std::set<std::string> claimed;
        for (const auto& [id, record] : current.notes) {
            claimed.insert(record.fileName);
        }
        for (const auto& [name, bytes] : folderContents()) {
            EXPECT_TRUE(!name.ends_with(".txt") || claimed.contains(name)) << name << " holds " << bytes;
        }
        EXPECT_EQ(readLibrary(*posixFileSystem(), root / "library.json"), live.library());
    }

    // The steps of a clean pass over the scenario, each with how many steps of its kind came before.
    std::vector<std::pair<FaultFileSystem::Step, std::size_t>> stepsOfAPass(bool settledFirst) {
        DraftStore live = scenario(settledFirst);
        const std::size_t start = files->history().size();
        if (threaded) {
            live.sync();
        } else {
            DraftStore copy = live.snapshot();
            copy.sync();
        }
        std::vector<std::pair<FaultFileSystem::Step, std::size_t>> steps;
        std::map<FaultFileSystem::Step, std::size_t> seen;
        for (std::size_t i = start; i < files->history().size(); ++i) {
            FaultFileSystem::Step step = files->history()[i];
            steps.emplace_back(step, seen[step]++);
        }
        return steps;
    }

    void reset() {
        fs::remove_all(root);
        fs::create_directories(root);
        cloud->versions.clear();
        texts.clear();
        files = makeFiles();
        environment.files = files;
    }

    // The live store's own pass, on a file system it may use from several threads: its reads ahead
    // and its moves beside the write of the recovery file.
    bool threaded = false;
    std::shared_ptr<FaultFileSystem> files;
    std::set<std::string> texts;
};

TEST_F(SyncFaults, AFailureAtAnyStepOfAPassLosesNoText) {
    for (bool settledFirst : {false, true}) {
        SCOPED_TRACE(settledFirst ? "settled first" : "straight after the first pass");
        reset();
        const auto steps = stepsOfAPass(settledFirst);
        ASSERT_GT(steps.size(), 20u);
        for (std::size_t at = 0; at < steps.size(); ++at) {
            SCOPED_TRACE("failure at step " + std::to_string(at));
            reset();
            DraftStore live = scenario(settledFirst);
            files->fail(steps[at].first, EIO, steps[at].second);
            DraftStore copy = live.snapshot();
            // A failed read of the index before a save only means the index is written anew.
            try {
                copy.sync();
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::io_error);
            }
            ASSERT_NO_THROW(settle(live));
            expectNoTextLost(live);
            expectConsistent(live);
        }
    }
}

TEST_F(SyncFaults, ACrashAtAnyStepOfAPassIsRepairedByTheNextPass) {
    for (bool settledFirst : {false, true}) {
        SCOPED_TRACE(settledFirst ? "settled first" : "straight after the first pass");
        reset();
        const auto steps = stepsOfAPass(settledFirst);
        for (std::size_t at = 0; at < steps.size(); ++at) {
            SCOPED_TRACE("crash at step " + std::to_string(at));
            reset();
            {
                DraftStore live = scenario(settledFirst);
                files->crashAtStep(at);
                DraftStore copy = live.snapshot();
                EXPECT_THROW(copy.sync(), SimulatedCrash);
                files->stopCrashing();
            }
            DraftStore restarted(root / "library.json", folder, environment);
            restarted.load(std::nullopt);
            ASSERT_NO_THROW(settle(restarted));
            expectNoTextLost(restarted);
            expectConsistent(restarted);
        }
    }
}

// The threaded pass: a crash at any step, whichever thread takes it, stops every thread there, and
// the next pass repairs what it left. A move that runs before the index with its pending rename is
// durable leaves a file no record names, and its note looks missing.
TEST_F(SyncFaults, ACrashAtAnyStepOfTheLiveStoresThreadedPassIsRepairedByTheNextPass) {
    threaded = true;
    reset();
    const auto steps = stepsOfAPass(false);
    ASSERT_GT(files->count(FaultFileSystem::Step::renameNoReplace), 0u) << "the pass moves files";
    for (std::size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE("crash at step " + std::to_string(at));
        reset();
        {
            DraftStore live = scenario(false);
            files->crashAtStep(at);
            EXPECT_THROW(live.sync(), SimulatedCrash);
            files->stopCrashing();
        }
        DraftStore restarted(root / "library.json", folder, environment);
        restarted.load(std::nullopt);
        ASSERT_NO_THROW(settle(restarted));
        expectNoTextLost(restarted);
        expectConsistent(restarted);
    }
}

TEST_F(SyncFaults, AFailureAtAnyStepOfTheLiveStoresThreadedPassLosesNoText) {
    threaded = true;
    reset();
    const auto steps = stepsOfAPass(false);
    for (std::size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE("failure at step " + std::to_string(at));
        reset();
        DraftStore live = scenario(false);
        files->fail(steps[at].first, EIO, steps[at].second);
        try {
            live.sync();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::io_error);
        }
        ASSERT_NO_THROW(settle(live));
        expectNoTextLost(live);
        expectConsistent(live);
    }
}

} // namespace
} // namespace mirl::testing
