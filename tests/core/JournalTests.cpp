// The journal beside the recovery file: its checksum, its reader over torn and damaged bytes, and
// the store's use of it across crashes and failed writes at every step.
#include "core/Crc32c.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/Journal.hpp"
#include "core/StoreError.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/support/Files.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;
using Step = FaultFileSystem::Step;

const std::string A = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string B = "BBBBBBBB-0000-0000-0000-000000000002";
const std::string C = "CCCCCCCC-0000-0000-0000-000000000003";
const std::string D = "DDDDDDDD-0000-0000-0000-000000000004";
const auto today = std::chrono::system_clock::time_point(std::chrono::seconds(1740830400));

TEST(Crc32c, MatchesTheStandardCheckValuesByInstructionAndByTable) {
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    // RFC 3720 B.4 and the usual check value.
    const Case cases[] = {
        {"123456789", 0xE3069283},
        {std::string(32, '\0'), 0x8A9136AA},
        {std::string(32, '\xFF'), 0x62A8AB43},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc32c(c.bytes), c.crc) << c.bytes.size();
        EXPECT_EQ(crc32cByTable(c.bytes), c.crc) << c.bytes.size();
    }
    // Pieces continue one another, and both ways agree on every length and alignment.
    std::mt19937 random(7);
    std::string bytes(1000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    for (std::size_t length = 0; length < 80; ++length) {
        for (std::size_t cut = 0; cut <= length; cut += 7) {
            const std::string_view whole = std::string_view(bytes).substr(3, length);
            const std::uint32_t expected = crc32cByTable(whole);
            ASSERT_EQ(crc32c(whole), expected) << length;
            ASSERT_EQ(crc32c(whole.substr(cut), crc32c(whole.substr(0, cut))), expected)
                << length << " " << cut;
            ASSERT_EQ(crc32cByTable(whole.substr(cut), crc32cByTable(whole.substr(0, cut))), expected);
        }
    }
}

DraftNote note(const std::string& id, const std::string& text) {
    return DraftNote::created(id, text, today);
}

DraftLibrary libraryOf(std::vector<DraftNote> notes, std::string active) {
    DraftLibrary library;
    library.notes = std::move(notes);
    library.activeID = std::move(active);
    return library;
}

// A journal of three writes over a recovery file of two notes: a text, a new note with the
// active note, and the first text again.
struct Written {
    std::string recovery;
    std::string journal;
    // The library after each write, from none to all three.
    std::vector<DraftLibrary> after;
    // Where each write ends.
    std::vector<std::size_t> ends;
};

Written threeWrites() {
    Written w;
    DraftLibrary library = libraryOf({note(A, "a"), note(B, "b")}, A);
    w.recovery = encodeLibrary(library);
    std::string_view recovery = w.recovery;
    w.journal = journalStart(fingerprintOf(std::span<const std::string_view>(&recovery, 1)));
    w.after.push_back(library);
    w.ends.push_back(w.journal.size());
    auto write = [&](std::uint64_t sequence, std::vector<std::size_t> positions, bool fields) {
        std::vector<std::string> jsons;
        for (std::size_t p : positions)
            jsons.push_back(encodeNote(library.notes[p]));
        std::vector<JournalNote> notes;
        for (std::size_t i = 0; i < positions.size(); ++i)
            notes.push_back(
                {static_cast<std::uint32_t>(positions[i]), library.notes[positions[i]].id, jsons[i]});
        DraftLibrary noNotes = library;
        noNotes.notes.clear();
        const std::string fieldsJSON = encodeLibrary(noNotes);
        appendJournalWrite(w.journal, sequence, notes,
                           fields ? std::optional<std::string_view>(fieldsJSON) : std::nullopt);
        w.after.push_back(library);
        w.ends.push_back(w.journal.size());
    };
    library.notes[0].text = "ab";
    library.notes[0].generation = 2;
    write(1, {0}, false);
    library.notes.push_back(note(C, "c"));
    library.notes[1].text = "b!";
    library.activeID = C;
    write(2, {1, 2}, true);
    library.notes[0].text = "abc";
    write(3, {0}, false);
    return w;
}

DraftLibrary replayed(const Written& w, std::string_view journal) {
    std::string_view recovery = w.recovery;
    const JournalRead read =
        readJournal(journal, fingerprintOf(std::span<const std::string_view>(&recovery, 1)));
    EXPECT_FALSE(read.damaged);
    DraftLibrary library = decodeLibrary(w.recovery);
    replayJournal(library, read, "library.journal");
    return library;
}

// Cut anywhere (a crash in the middle of an append), the journal gives the writes that are whole
// and nothing of the torn one, and never counts the cut as damage.
TEST(JournalReader, ACutAtAnyByteReplaysTheWholeWritesOnly) {
    const Written w = threeWrites();
    for (std::size_t cut = 0; cut <= w.journal.size(); ++cut) {
        std::size_t whole = 0;
        while (whole + 1 < w.ends.size() && w.ends[whole + 1] <= cut)
            ++whole;
        const DraftLibrary expected = cut < w.ends[0] ? w.after[0] : w.after[whole];
        ASSERT_EQ(replayed(w, std::string_view(w.journal).substr(0, cut)), expected) << "cut at " << cut;
    }
    // A tail of zeros, as a file system may leave after a crash, is a torn tail too.
    EXPECT_EQ(replayed(w, w.journal + std::string(4096, '\0')), w.after.back());
}

TEST(JournalReader, DamageWithRecordsAfterItIsToldAndStaleOrForeignJournalsReplayNothing) {
    const Written w = threeWrites();
    std::string_view recovery = w.recovery;
    const RecoveryFingerprint fingerprint = fingerprintOf(std::span<const std::string_view>(&recovery, 1));
    // A byte flipped inside the second write: the first is replayed, and what follows is kept.
    std::string damaged = w.journal;
    damaged[w.ends[1] + 20] ^= 0x40;
    JournalRead read = readJournal(damaged, fingerprint);
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(read.writes, 1u);
    EXPECT_EQ(read.wholeLength, w.ends[1]);
    // The same flip in the last write, with nothing whole after it, is a torn tail.
    std::string lastDamaged = w.journal;
    lastDamaged[w.ends[2] + 20] ^= 0x40;
    read = readJournal(lastDamaged, fingerprint);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.writes, 2u);
    // A write replayed twice, or out of its order, is damage, not a change to apply again.
    std::string repeated = w.journal + w.journal.substr(w.ends[2], w.ends[3] - w.ends[2]);
    read = readJournal(repeated, fingerprint);
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(read.writes, 3u);
    // A journal begun for another recovery file (the one replaced by a compaction) holds nothing
    // for this one.
    const std::string other = encodeLibrary(w.after.back());
    std::string_view otherView = other;
    read = readJournal(w.journal, fingerprintOf(std::span<const std::string_view>(&otherView, 1)));
    EXPECT_EQ(read.state, JournalRead::State::stale);
    EXPECT_TRUE(read.notes.empty());
    // Records that do not fit the library they claim to extend are refused, not guessed at.
    DraftLibrary another = libraryOf({note(A, "a"), note(D, "d")}, A);
    read = readJournal(w.journal, fingerprint);
    EXPECT_THROW(replayJournal(another, read, "library.journal"), std::system_error);
    EXPECT_EQ(another, libraryOf({note(A, "a"), note(D, "d")}, A)) << "left as it was";
}

class JournalStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        fs::create_directories(recovery.parent_path());
    }
    DraftStore makeStore(std::shared_ptr<FileSystem> with = nullptr) {
        return DraftStore(recovery, std::nullopt,
                          {.files = with ? with : files, .now = [] { return today; }});
    }
    // What the next process to load the library finds.
    DraftLibrary reloaded() {
        DraftStore reader = makeStore(std::make_shared<PosixFileSystem>());
        reader.load(std::nullopt);
        return reader.library();
    }
    // What a reader that holds no lock finds while the store lives.
    DraftLibrary readBack() { return readLibrary(*files, recovery); }
    void writeRecovery(const DraftLibrary& library) { writeFile(recovery, encodeLibrary(library)); }
    std::uint64_t journalSize() const { return fs::exists(journal) ? fs::file_size(journal) : 0; }

    TempFolder temp;
    fs::path recovery = temp / "Zenmirl/library.json";
    fs::path journal = temp / "Zenmirl/library.journal";
    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

// A keystroke appends its note to the journal and fdatasyncs it, leaving the recovery file as
// it was; compacting (as the application does at a pause and at quit) leaves the recovery file
// whole, in the format an older version reads, beside an empty journal.
TEST_F(JournalStore, AKeystrokeAppendsOneNoteAndCompactionLeavesTheRecoveryFileWhole) {
    writeRecovery(libraryOf({note(A, std::string(5000, 'a')), note(B, "b")}, A));
    const std::string before = readFile(recovery);
    DraftStore store = makeStore();
    store.load(std::nullopt);
    const std::size_t renames = files->count(Step::rename);
    store.update(A, "typed", 1, std::nullopt);
    store.update(A, "typed!", 2, std::nullopt);
    EXPECT_EQ(readFile(recovery), before);
    EXPECT_EQ(files->count(Step::rename), renames);
    EXPECT_EQ(files->count(Step::syncData), 2u);
    EXPECT_LT(journalSize(), 1000u) << "the changed note, not the library";
    EXPECT_EQ(readBack(), store.library());

    EXPECT_TRUE(store.compactionPending());
    store.compact();
    EXPECT_FALSE(store.compactionPending());
    EXPECT_EQ(journalSize(), 0u);
    EXPECT_EQ(decodeLibrary(readFile(recovery)), store.library()) << "the recovery file alone holds it";
    const std::size_t steps = files->history().size();
    store.compact();
    store.persist();
    EXPECT_EQ(files->history().size(), steps) << "nothing to fold, nothing written";
    // Every kind of change goes through the journal, and one that moves notes through a compaction.
    store.select(B);
    store.close(A);
    store.update(C, "new note", 1, std::nullopt);
    store.updateFolds(C, 1, {{0, 1, true}});
    EXPECT_EQ(readBack(), store.library());
    const std::size_t beforeReorder = files->count(Step::rename);
    store.reorder({C, B, A});
    EXPECT_EQ(files->count(Step::rename), beforeReorder + 1);
    EXPECT_EQ(journalSize(), 0u);
    store.reopenLast();
    EXPECT_EQ(readBack(), store.library());
}

TEST_F(JournalStore, AJournalThatOutgrowsTheLibraryIsFoldedIntoIt) {
    writeRecovery(libraryOf({note(A, "a"), note(B, std::string(3000, 'b'))}, A));
    DraftStore store = makeStore();
    store.load(std::nullopt);
    std::uint64_t largest = 0;
    for (int i = 1; i <= 60; ++i) {
        store.update(A, std::string(static_cast<std::size_t>(i) * 10, 'x'), i, std::nullopt);
        largest = std::max(largest, journalSize());
    }
    EXPECT_GE(files->count(Step::rename), 1u);
    EXPECT_LE(largest, fs::file_size(recovery) + 1000);
    EXPECT_EQ(readBack(), store.library());
}

// The operations of a session: keystrokes in two notes, a new note, the active note, a close, a
// reorder (a compaction), more keystrokes and a compaction.
std::vector<std::function<void(DraftStore&)>> session() {
    std::vector<std::function<void(DraftStore&)>> steps;
    for (int i = 1; i <= 3; ++i)
        steps.push_back([i](DraftStore& s) { s.update(A, "a" + std::to_string(i), i, std::nullopt); });
    steps.push_back([](DraftStore& s) { s.update(D, "d", 1, std::nullopt); });
    steps.push_back([](DraftStore& s) {
        s.update({{A, "a4", 4, std::nullopt}, {B, "b1", 1, std::nullopt}});
    });
    steps.push_back([](DraftStore& s) { s.select(D); });
    steps.push_back([](DraftStore& s) { s.close(B); });
    steps.push_back([](DraftStore& s) { s.reorder({D, A}); });
    steps.push_back([](DraftStore& s) { s.update(A, "a5", 5, std::nullopt); });
    steps.push_back([](DraftStore& s) { s.compact(); });
    steps.push_back([](DraftStore& s) { s.update(D, "d2", 2, std::nullopt); });
    return steps;
}

// A crash at every step of appending, compacting and replaying: the next load has every change
// that returned (was acknowledged), in order, and at most the one in flight besides; a journal
// left stale by a crash between the recovery file's replacement and the journal's emptying is
// never applied again. A load that crashes leaves what the one after it needs.
TEST_F(JournalStore, ACrashAtAnyStepLosesNothingAcknowledgedAndAppliesNothingTwice) {
    const DraftLibrary start = libraryOf({note(A, "a"), note(B, "b"), note(C, "c")}, A);
    const auto steps = session();
    // The library after each acknowledged step, from a run without faults.
    std::vector<DraftLibrary> states;
    std::size_t totalSteps = 0;
    {
        writeRecovery(start);
        fs::remove(journal);
        DraftStore store = makeStore();
        const std::size_t first = files->history().size();
        store.load(std::nullopt);
        states.push_back(store.library());
        for (const auto& step : steps) {
            step(store);
            states.push_back(store.library());
        }
        totalSteps = files->history().size() - first;
    }
    ASSERT_GT(totalSteps, 30u);
    for (std::size_t tear : {std::size_t(0), std::size_t(30)}) {
        files->tornAppend = tear;
        for (std::size_t n = 0; n < totalSteps; ++n) {
            SCOPED_TRACE("crash at step " + std::to_string(n) + ", torn " + std::to_string(tear));
            writeRecovery(start);
            fs::remove(journal);
            std::size_t acknowledged = 0;
            bool loaded = false;
            {
                DraftStore store = makeStore();
                files->crashAtStep(n);
                try {
                    store.load(std::nullopt);
                    loaded = true;
                    for (const auto& step : steps) {
                        step(store);
                        ++acknowledged;
                    }
                } catch (const SimulatedCrash&) {
                }
                files->stopCrashing();
            }
            // The next process, crashing in its load at every step, then one that does not.
            const DraftLibrary after = reloaded();
            if (!loaded) {
                EXPECT_EQ(after, states[0]);
                continue;
            }
            const bool asAcknowledged = after == states[acknowledged];
            const bool withInFlight = acknowledged + 1 < states.size() && after == states[acknowledged + 1];
            EXPECT_TRUE(asAcknowledged || withInFlight) << acknowledged << " acknowledged";
        }
    }
    files->tornAppend = 0;
    // Crashes inside a load that replays: the load after them still finds every change.
    writeRecovery(start);
    fs::remove(journal);
    DraftLibrary expected;
    {
        DraftStore store = makeStore();
        store.load(std::nullopt);
        for (std::size_t i = 0; i < 7; ++i)
            steps[i](store);
        expected = store.library();
    }
    const std::string recoveryBytes = readFile(recovery), journalBytes = readFile(journal);
    for (std::size_t n = 0; n < 20; ++n) {
        SCOPED_TRACE("crash in the replaying load at step " + std::to_string(n));
        writeFile(recovery, recoveryBytes);
        writeFile(journal, journalBytes);
        {
            DraftStore store = makeStore();
            files->crashAtStep(n);
            try {
                store.load(std::nullopt);
                store.update(C, "after the load", 9, std::nullopt);
            } catch (const SimulatedCrash&) {
            }
            files->stopCrashing();
        }
        DraftLibrary after = reloaded();
        if (after.notes.size() > 2 && after.notes[2].text == "after the load") {
            after.notes[2].text = "c";
            after.notes[2].generation = 0;
        }
        EXPECT_EQ(after, expected);
    }
}

// A write that fails at any step (no room, an I/O error, a write cut short) throws, keeps the
// change in memory and loses nothing durable; the next write makes everything durable again.
TEST_F(JournalStore, AFailureAtAnyStepThrowsAndTheNextWriteMakesEverythingDurable) {
    const DraftLibrary start = libraryOf({note(A, "a"), note(B, "b"), note(C, "c")}, A);
    const auto steps = session();
    std::size_t totalSteps = 0;
    {
        writeRecovery(start);
        DraftStore store = makeStore();
        store.load(std::nullopt);
        const std::size_t first = files->history().size();
        for (const auto& step : steps)
            step(store);
        totalSteps = files->history().size() - first;
    }
    for (std::size_t tear : {std::size_t(0), std::size_t(25)}) {
        files->tornAppend = tear;
        for (std::size_t n = 0; n < totalSteps; ++n) {
            SCOPED_TRACE("failure at step " + std::to_string(n) + ", torn " + std::to_string(tear));
            writeRecovery(start);
            fs::remove(journal);
            DraftLibrary durable;
            {
                DraftStore store = makeStore();
                store.load(std::nullopt);
                files->failAtStep(n, n % 2 ? EIO : ENOSPC);
                for (const auto& step : steps) {
                    try {
                        step(store);
                    } catch (const std::system_error& error) {
                        EXPECT_EQ(error.code().category(), std::generic_category());
                    }
                }
                files->stopFailing();
                store.update(C, "one more", 7, std::nullopt);
                EXPECT_EQ(readLibrary(*files, recovery), store.library());
                durable = store.library();
            }
            EXPECT_EQ(reloaded(), durable);
        }
    }
}

} // namespace
} // namespace mirl::testing
