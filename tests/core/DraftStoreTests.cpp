#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/StoreError.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/support/Files.hpp"

#include <gtest/gtest.h>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;
using Step = FaultFileSystem::Step;

// The ids need the shape of a UUID, since update() passes over others. They differ in their first
// letter, so a failed comparison of orders is easy to read.
const std::string A = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string B = "BBBBBBBB-0000-0000-0000-000000000002";
const std::string C = "CCCCCCCC-0000-0000-0000-000000000003";

// 1 March 2025 12:00 UTC; the tests run in UTC so that it is that day.
const auto today = std::chrono::system_clock::time_point(std::chrono::seconds(1740830400));

// Takes its day from the fixed clock, so two notes made from the same id and text encode to the
// same bytes.
DraftNote note(const std::string& id, const std::string& text) {
    DraftNote made = DraftNote::created(id, text, today);
    return made;
}

// Uses the encoder that the store's output is compared with. The active id goes in unchecked, so a
// test can name a closed or absent note and see what load() makes of it.
std::string libraryJSON(std::vector<DraftNote> notes, std::string active) {
    DraftLibrary library;
    library.notes = std::move(notes);
    library.activeID = std::move(active);
    return encodeLibrary(library);
}

class DraftStoreTest : public ::testing::Test {
protected:
    // A day such as "20250301" comes from local time, so the zone has to be set before a store
    // works one out. tzset() makes the C library take up the changed variable; the setting stays
    // for the rest of the process.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // Hands the same file system object to each store of a test. Without a folder argument the
    // store has no sync folder.
    DraftStore makeStore(std::optional<fs::path> folder = std::nullopt) {
        return DraftStore(recovery, std::move(folder), {.files = files, .now = [] { return today; }});
    }

    // A store loaded from a recovery file holding these notes.
    DraftStore loadedWith(std::vector<DraftNote> notes, std::string active) {
        fs::create_directories(recovery.parent_path());
        writeFile(recovery, libraryJSON(std::move(notes), std::move(active)));
        fs::remove(recovery.parent_path() / "library.journal");
        DraftStore store = makeStore();
        store.load(std::nullopt);
        return store;
    }

    // Durable writes: a recovery file swapped in, or a journal append synced.
    std::size_t writes() const { return files->count(Step::rename) + files->count(Step::syncData); }
    // The library as the next process to read it finds it, recovery file and journal together.
    std::string onDisk() const { return encodeLibrary(readLibrary(*posixFileSystem(), recovery)); }
    std::vector<std::string> ids(const DraftStore& store) const {
        std::vector<std::string> out;
        for (const DraftNote& n : store.library().notes)
            out.push_back(n.id);
        return out;
    }

    TempFolder temp;
    // Built from temp, so it must stay declared after it: members are initialised in order of
    // declaration. The folders in between do not exist at first, as on a first start.
    fs::path recovery = temp / "data/Zenmirl/library.json";
    // Shared with the stores, so a test can arm a failure or read the log while a store is using
    // it.
    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

// The store encodes again only the notes that changed since its last write, and trusts its own
// record of them only between keystrokes: whatever changed, and however (a text of the same
// length, a field beside the text, the notes' order, a library read afresh, a merge or a sync
// pass between keystrokes, a write that failed), the recovery file and the page's JSON hold what a
// full encoding of the library holds after every step.
TEST_F(DraftStoreTest, EveryWriteHoldsTheLibraryAsAFullEncodingWouldAfterAnyChange) {
    const fs::path folder = temp / "sync";
    fs::create_directories(folder);
    fs::create_directories(recovery.parent_path());
    writeFile(recovery, libraryJSON({note(A, "alpha"), note(B, "beta"), note(C, "gamma")}, A));
    DraftStore store = makeStore(folder);
    store.load(std::nullopt);
    store.persist();
    const DraftLibrary baseline = store.library();
    const std::string D = "DDDDDDDD-0000-0000-0000-000000000004";
    std::int64_t generation = 10;
    auto type = [&](const std::string& id, const std::string& text) {
        return [&, id, text] { store.update(id, text, ++generation, std::nullopt); };
    };
    // What a pass brings: another text for `id` (of the generation the live note has, so that it
    // replaces the text in place), with its file.
    auto news = [&](const std::string& id, const std::string& text) {
        DraftLibrary synced = store.library();
        for (DraftNote& n : synced.notes) {
            if (n.id == id) {
                n.text = text;
                n.syncedText = text;
                n.fileName = text + "_20250301.txt";
            }
        }
        return synced;
    };
    auto merge = [&](const std::string& id, const std::string& text) {
        return [&, id, text] { store.merge(news(id, text), store.library()); };
    };
    struct Action {
        std::function<void()> run;
        // Whether the recovery file is written (else it keeps what it held).
        bool writes = true;
    };
    struct Case {
        const char* name;
        std::vector<Action> steps;
    };
    const Case cases[] = {
        {"a text of the same length", {{type(B, "betA")}}},
        {"folds alone", {{[&] {
             store.updateFolds(B, generation, {{1, 2, true}});
         }}}},
        {"a new note", {{[&] { store.update(D, "delta", 1, {}); }}}},
        {"the order", {{[&] {
             store.reorder({C, A});
         }}}},
        {"closing", {{[&] { store.close(A); }}}},
        {"the active note", {{[&] { store.select(B); }}}},
        {"reopening", {{[&] { store.reopenLast(); }}}},
        {"a merge that changes a text in place", {{merge(C, "GAMMA")}}},
        {"several changes in one write", {{[&] {
             store.update({{A, "alpha!", 5, std::nullopt}, {C, "gamma!", 6, std::vector<DraftFold>{}}});
         }}}},
        {"a library read afresh", {{[&] {
             writeFile(recovery, encodeLibrary(baseline));
             store.load(std::nullopt);
             store.persist();
         }}}},
        {"keystrokes in one note, another, then the first again",
         {{type(A, "a")}, {type(A, "ab")}, {type(B, "b")}, {type(A, "abc")}, {type(C, "")}, {type(C, "c")}}},
        {"a keystroke after a merge", {{merge(C, "GAMMA2")}, {type(C, "GAMMA2!")}}},
        {"a merge of the typed note between two keystrokes",
         {{type(B, "beta1")}, {merge(B, "BETA")}, {type(B, "BETA2")}}},
        {"a merge of another note between two keystrokes",
         {{type(A, "alpha1")}, {merge(C, "GAMMA3")}, {type(A, "alpha12")}}},
        {"keystrokes and a merge in one write",
         {{type(A, "alpha2")},
          {[&] {
              const DraftLibrary synced = news(A, "ALPHA");
              const DraftLibrary base = store.library();
              store.update({{A, "alpha23", ++generation, std::nullopt}}, DraftStore::Write::later);
              store.merge(synced, base, DraftStore::Write::later);
              store.update({{B, "beta23", ++generation, std::nullopt}}, DraftStore::Write::later);
              store.persist();
          }},
          {type(A, "alpha234")}}},
        {"a keystroke beside each local change",
         {{type(A, "x")},
          {[&] { store.reorder({B}); }},
          {type(A, "xy")},
          {[&] { store.close(C); }},
          {type(B, "y")},
          {[&] { store.select(A); }},
          {type(B, "yz")},
          {[&] { store.reopenLast(); }},
          {type(C, "z")},
          {[&] {
              store.updateFolds(C, generation, {{0, 1, false}});
          }},
          {type(C, "zz")}}},
        {"a new note typed into", {{type(D, "d")}, {type(D, "dd")}, {type(A, "xyz")}}},
        {"a failed write, then a keystroke in the same note",
         {{[&] {
               files->failFirstOf({Step::write, Step::append}, EIO);
               EXPECT_THROW(type(A, "lost?")(), std::system_error);
           },
           false},
          {type(A, "kept")}}},
        {"a failed write, then a keystroke in another note",
         {{[&] {
               files->failFirstOf({Step::write, Step::append}, EIO);
               EXPECT_THROW(type(B, "waits")(), std::system_error);
           },
           false},
          {type(C, "goes with it")}}},
        {"a snapshot between keystrokes",
         {{type(A, "before")},
          {[&] {
              DraftStore copy = store.snapshot();
              copy.update(B, "in the copy", ++generation, std::nullopt);
              EXPECT_EQ(copy.json(), encodeLibrary(copy.library()));
              store.update(A, "beside the copy", ++generation, std::nullopt);
              EXPECT_EQ(copy.json(), encodeLibrary(copy.library()));
          }},
          {type(A, "after")}}},
        {"a sync pass between keystrokes",
         {{type(A, "synced soon")}, {[&] { store.sync(); }}, {type(A, "synced soon!")}}},
        {"a deletion between keystrokes",
         {{type(A, "stays")},
          {[&] {
              store.sync();
              // A note whose file only the passes named.
              const DraftNote& trashed =
                  *std::find_if(store.library().notes.begin(), store.library().notes.end(),
                                [&](const DraftNote& n) { return n.id == D; });
              store.trash(trashed.id, trashed.generation, trashed.fileName,
                          [](const fs::path& file) { fs::remove(file); });
          }},
          {type(A, "stays!")}}},
        {"a library read afresh between keystrokes",
         {{type(A, "old")},
          {[&] {
              writeFile(recovery, encodeLibrary(baseline));
              store.load(std::nullopt);
              store.persist();
          }},
          {type(A, "new")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lastWritten = onDisk();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            c.steps[i].run();
            const std::string full = encodeLibrary(store.library());
            if (c.steps[i].writes)
                lastWritten = full;
            EXPECT_EQ(onDisk(), lastWritten);
            EXPECT_EQ(store.json(), full);
            EXPECT_EQ(store.snapshot().json(), full);
        }
    }
}

TEST_F(DraftStoreTest, CreationTouchesNoFile) {
    DraftStore store = makeStore();
    // An empty log means that not even a check for the recovery file is made before load().
    EXPECT_TRUE(files->history().empty());
    EXPECT_EQ(store.library(), DraftLibrary());
}

TEST_F(DraftStoreTest, FirstStartMakesOneEmptyActiveNoteOfToday) {
    DraftStore store = makeStore();
    // A path to a draft that does not exist is no error: the start goes on as if no path had been
    // given.
    store.load(temp / "absent/draft.txt");
    ASSERT_EQ(store.library().notes.size(), 1u);
    const DraftNote& first = store.library().notes[0];
    EXPECT_EQ(first.text, "");
    EXPECT_EQ(first.createdDay, "20250301");
    EXPECT_EQ(store.library().activeID, first.id);
    // 32 hexadecimal digits and four hyphens make 36 characters. The next check finds no
    // lower-case digit, so new ids are made in upper case.
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, FirstStartTakesTheLegacyDraftAndLeavesItInPlace) {
    fs::path legacy = temp / "draft.txt";
    writeFile(legacy, "old note\nsecond line");
    DraftStore store = makeStore();
    store.load(legacy);
    ASSERT_EQ(store.library().notes.size(), 1u);
    EXPECT_EQ(store.library().notes[0].text, "old note\nsecond line");
    EXPECT_EQ(readFile(legacy), "old note\nsecond line");
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, UnreadableLegacyDraftWritesNothing) {
    fs::path notUTF8 = temp / "draft.txt";
    writeFile(notUTF8, "caf\xe9");
    fs::path folder = temp / "a-folder";
    fs::create_directories(folder);
    struct Case {
        fs::path legacy;
        int error;
    } cases[] = {{notUTF8, EILSEQ}, {folder, EISDIR}};
    for (const Case& c : cases) {
        DraftStore store = makeStore();
        try {
            store.load(c.legacy);
            ADD_FAILURE() << c.legacy;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::error_code(c.error, std::generic_category()));
        }
        EXPECT_EQ(store.library(), DraftLibrary());
        EXPECT_FALSE(fs::exists(recovery));
    }
}

TEST_F(DraftStoreTest, AllClosedGetsANewActiveNoteAndIsRewritten) {
    DraftNote closed = note(A, "kept");
    closed.closed = true;
    DraftNote missing = note(B, "gone");
    missing.fileMissing = true;
    // One note is closed and the other has lost its file, so neither can be shown, although the
    // active id names the first. The store keeps both and appends a third as the active one.
    DraftStore store = loadedWith({closed, missing}, A);
    ASSERT_EQ(store.library().notes.size(), 3u);
    const DraftNote& added = store.library().notes[2];
    EXPECT_EQ(added.text, "");
    EXPECT_TRUE(added.isVisible());
    EXPECT_EQ(store.library().activeID, added.id);
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, BadDayRefusesTheFileAndWritesNothing) {
    for (const std::string day : {"2025-03-01", "2025031", "202503011", "２０２５０３０１", "2025030x"}) {
        DraftNote bad = note(A, "text");
        bad.createdDay = day;
        const std::string bytes = libraryJSON({bad}, A);
        fs::create_directories(recovery.parent_path());
        writeFile(recovery, bytes);
        DraftStore store = makeStore();
        try {
            store.load(std::nullopt);
            ADD_FAILURE() << day;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), make_error_code(StoreError::fileReadCorruptFile)) << day;
        }
        EXPECT_EQ(store.library().notes.at(0).createdDay, day);
        EXPECT_EQ(readFile(recovery), bytes);
    }
    EXPECT_EQ(writes(), 0u);
}

TEST_F(DraftStoreTest, UnreadableRecoveryFileLeavesLibraryAndFileAlone) {
    struct Case {
        std::string bytes;
        std::error_code code;
    } cases[] = {
        {"{not json", make_error_code(DecodeError::invalid)},
        {R"({"activeID":"","notes":[]})", make_error_code(DecodeError::invalid)},
        {"", make_error_code(DecodeError::invalid)},
    };
    fs::create_directories(recovery.parent_path());
    for (const Case& c : cases) {
        writeFile(recovery, c.bytes);
        DraftStore store = makeStore();
        try {
            store.load(std::nullopt);
            ADD_FAILURE() << c.bytes;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.code) << c.bytes;
        }
        EXPECT_EQ(store.library(), DraftLibrary());
        EXPECT_EQ(readFile(recovery), c.bytes);
    }
    files->fail(Step::readFile, EIO);
    DraftStore store = makeStore();
    EXPECT_THROW(store.load(std::nullopt), std::system_error);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(DraftStoreTest, RecoveryPathThatCannotBeCheckedIsNotTakenForAFirstStart) {
    // The recovery file really is absent here. A store that took the failed check for "not there"
    // would make a first note and write it, and the count would not be zero.
    files->fail(Step::exists, EACCES);
    DraftStore store = makeStore();
    EXPECT_THROW(store.load(std::nullopt), std::system_error);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(DraftStoreTest, NotesWithoutADayTakeTheBestKnownCreationDate) {
    fs::path folder = temp / "sync";
    DraftNote fromOldFile = note(A, "a"), fromRecovery = note(B, "b"), withDay = note(C, "c");
    fromOldFile.createdDay.reset();
    fromRecovery.createdDay.reset();
    withDay.createdDay = "20200101";
    fs::create_directories(recovery.parent_path());
    writeFile(recovery, libraryJSON({fromOldFile, fromRecovery, withDay}, A));
    auto day = [](std::int64_t seconds) {
        return std::optional(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    };
    files->creationDates[folder / (A + ".txt")] = day(1600000000);
    files->creationDates[recovery] = day(1700000000);

    DraftStore store = makeStore(folder);
    store.load(std::nullopt);
    EXPECT_EQ(store.library().notes[0].createdDay, "20200913");
    EXPECT_EQ(store.library().notes[1].createdDay, "20231114");
    EXPECT_EQ(store.library().notes[2].createdDay, "20200101");
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, WithoutAnyCreationDateTodayStandsIn) {
    DraftNote undated = note(A, "a");
    undated.createdDay.reset();
    // An entry without a value says that the date is unknown. It has to be set before the load,
    // which is when the day is chosen.
    files->creationDates[recovery] = std::nullopt;
    DraftStore store = loadedWith({undated}, A);
    EXPECT_EQ(store.library().notes[0].createdDay, "20250301");
}

TEST_F(DraftStoreTest, UpdateStoresTextGenerationAndFolds) {
    DraftNote first = note(A, "a");
    first.generation = 5;
    first.folds = std::vector<DraftFold>{{1, 2, true}};
    DraftStore store = loadedWith({first, note(B, "b")}, B);

    // Generation 3 is below the note's 5 and is still taken: update() does not compare them.
    // Passing no folds clears the old ones.
    store.update(A, "lower", 3, std::nullopt);
    // Refers into the store's list, so it is used only up to the next update(), which appends a
    // note and may move the others.
    const DraftNote& updated = store.library().notes[0];
    EXPECT_EQ(updated.text, "lower");
    EXPECT_EQ(updated.generation, 3);
    EXPECT_FALSE(updated.folds.has_value());
    EXPECT_EQ(onDisk(), store.json());

    // Lower-case digits are valid and the id is kept as given. An unknown id adds a note at the
    // end with today's day and leaves the active note as it was.
    const std::string lowerCase = "cccccccc-0000-0000-0000-00000000000f";
    store.update(lowerCase, "new", 1, std::vector<DraftFold>{{0, 1, false}});
    EXPECT_EQ(ids(store), (std::vector<std::string>{A, B, lowerCase}));
    EXPECT_EQ(store.library().activeID, B);
    EXPECT_EQ(store.library().notes[2].folds, (std::vector<DraftFold>{{0, 1, false}}));
    EXPECT_EQ(store.library().notes[2].createdDay, "20250301");
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, UpdateIgnoresOnlyUnknownIdsThatAreNoUUID) {
    // Only a hand-edited recovery file has a note with such an id; the page types into it as into any.
    DraftStore store = loadedWith({note("hand-made", "h"), note(C, "c")}, C);
    const DraftLibrary before = store.library();
    const std::size_t writesBefore = writes();
    for (const std::string& id : {std::string("not-a-uuid"), std::string(""), A + "0",
                                  std::string("GGGGGGGG-0000-0000-0000-000000000001")})
        store.update(id, "typed", 9, std::nullopt);
    EXPECT_EQ(store.library(), before);
    EXPECT_EQ(writes(), writesBefore);

    store.update("hand-made", "typed", 9, std::nullopt);
    EXPECT_EQ(store.library().notes[0].text, "typed");
    EXPECT_EQ(onDisk(), store.json());
}

// A pass marks a note gone while the page still shows it, and the keys typed until the page hears
// of it come as changes: each is kept, in the note itself when only its file went away, else in
// one new note that takes every change typed into the deleted one.
TEST_F(DraftStoreTest, AChangeToANoteThatIsGoneComesBackAsALocalNote) {
    DraftNote deleted = note(A, "deleted");
    deleted.deleted = true;
    deleted.fileName = "deleted_20250301.txt";
    DraftNote missing = note(B, "missing");
    missing.fileMissing = true;
    missing.syncedText = "missing";
    missing.fileName = "missing_20250301.txt";
    DraftStore store = loadedWith({deleted, missing, note(C, "c")}, A);
    store.update(A, "deleted, typed", 9, std::nullopt);
    store.update({{B, "missing, typed", 4, std::nullopt}, {A, "deleted, typed on", 10, std::nullopt}});
    EXPECT_EQ(onDisk(), store.json());

    const std::vector<DraftNote>& notes = store.library().notes;
    ASSERT_EQ(notes.size(), 4u) << "one note for every change to the deleted note";
    EXPECT_EQ(notes[0], deleted) << "a deleted note stays as it was: its tombstone deletes it everywhere";
    EXPECT_EQ(notes[3].text, "deleted, typed on");
    EXPECT_EQ(notes[3].generation, 10);
    EXPECT_FALSE(notes[3].fileName || notes[3].syncedText || notes[3].deleted || notes[3].closed);
    EXPECT_EQ(store.library().activeID, notes[3].id) << "it takes the deleted note's place as the active one";

    EXPECT_EQ(notes[1].text, "missing, typed");
    EXPECT_EQ(notes[1].generation, 4);
    EXPECT_TRUE(notes[1].isVisible());
    EXPECT_FALSE(notes[1].syncedText.has_value()) << "the next pass writes its file anew";
    EXPECT_EQ(notes[1].fileName, missing.fileName);
}

TEST_F(DraftStoreTest, UpdateFoldsOnlyForTheSameGeneration) {
    DraftNote first = note(A, "a");
    first.generation = 2;
    DraftStore store = loadedWith({first}, A);
    const std::size_t writesBefore = writes();

    // The note is at generation 2, so folds for generation 1 belong to another text. The second
    // call names an unknown note; neither call writes.
    store.updateFolds(A, 1, {{0, 5, true}});
    store.updateFolds(B, 2, {{0, 5, true}});
    EXPECT_FALSE(store.library().notes[0].folds.has_value());
    EXPECT_EQ(writes(), writesBefore);

    // An empty list is stored as a value of its own: it says there are no folds, where no value
    // says nothing about them.
    store.updateFolds(A, 2, {});
    EXPECT_EQ(store.library().notes[0].folds, std::vector<DraftFold>{});
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, ReorderPutsNamedNotesFirstAndLosesNone) {
    DraftStore store = loadedWith({note(A, "a"), note(B, "b"), note(C, "c")}, C);
    // The second B and the unknown "X" are skipped, and C, which is not named, follows at the end:
    // B, A, C. An empty list therefore changes nothing.
    store.reorder({B, B, "X", A});
    EXPECT_EQ(ids(store), (std::vector<std::string>{B, A, C}));
    EXPECT_EQ(store.library().activeID, C);
    EXPECT_EQ(onDisk(), store.json());
    store.reorder({});
    EXPECT_EQ(ids(store), (std::vector<std::string>{B, A, C}));
}

TEST_F(DraftStoreTest, ReorderKeepsNotesThatShareAnId) {
    DraftStore store = loadedWith({note(A, "a1"), note(B, "b"), note(A, "a2")}, A);
    // One mention of A places both notes with that id, in the order they had. Looking up a single
    // note for each id would lose "a2".
    store.reorder({B, A});
    std::vector<std::string> texts;
    for (const DraftNote& n : store.library().notes)
        texts.push_back(n.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"b", "a1", "a2"}));
}

// A change costs what it changes: closing a note that is not there changes nothing and writes
// nothing, while making an unknown id active is a change like any other.
TEST_F(DraftStoreTest, SelectAndCloseTakeUnknownIdsAndWriteWhatTheyChange) {
    DraftStore store = loadedWith({note(A, "a"), note(B, "b")}, A);
    std::size_t count = writes();
    store.close("unknown");
    EXPECT_EQ(writes(), count);
    store.close(A);
    EXPECT_EQ(writes(), ++count);
    EXPECT_TRUE(store.library().notes[0].closed);
    EXPECT_EQ(store.library().activeID, A);
    store.select("unknown");
    EXPECT_EQ(writes(), ++count);
    EXPECT_EQ(store.library().activeID, "unknown");
    EXPECT_EQ(onDisk(), store.json());
}

TEST_F(DraftStoreTest, ReopenLastTakesClosedTabsFirstThenANoteWhoseFileWentAwayNeverADeletedOne) {
    DraftNote early = note(A, "a"), missing = note(B, "b"), deleted = note(C, "c");
    early.closed = missing.closed = deleted.closed = true;
    missing.fileMissing = true;
    deleted.deleted = true;
    const std::string D = "DDDDDDDD-0000-0000-0000-000000000004";
    // Three notes are closed, but A is the only one that is neither missing its file nor deleted,
    // so it comes back first, then B, and C not at all.
    DraftStore store = loadedWith({early, note(D, "open"), missing, deleted}, D);

    store.reopenLast();
    EXPECT_FALSE(store.library().notes[0].closed);
    EXPECT_EQ(store.library().activeID, A);
    EXPECT_EQ(ids(store)[0], A);
    EXPECT_EQ(onDisk(), store.json());

    store.reopenLast();
    EXPECT_EQ(store.library().activeID, B);
    EXPECT_FALSE(store.library().notes[2].fileMissing.has_value());
    EXPECT_FALSE(store.library().notes[2].closed);
    EXPECT_FALSE(store.library().notes[2].syncedText.has_value()) << "the next pass writes its file anew";
    EXPECT_EQ(onDisk(), store.json());

    // Only the deleted note is left to reopen, so the call does nothing and does not write.
    const std::size_t count = writes();
    store.reopenLast();
    EXPECT_EQ(writes(), count);
    EXPECT_EQ(store.library().activeID, B);
}

TEST_F(DraftStoreTest, DetachedCopyNeverWritesAndSharesNothing) {
    DraftStore store = loadedWith({note(A, "a")}, A);
    store.folder = temp / "sync";
    const std::string saved = onDisk();
    DraftStore copy = store.snapshot();
    EXPECT_EQ(copy.library(), store.library());
    EXPECT_EQ(copy.folder, store.folder);
    // The copy knows the same recovery path, so it stays off the disk by being detached and not
    // for want of a path.
    EXPECT_EQ(copy.recoveryURL(), store.recoveryURL());

    copy.update(A, "copy", 1, std::nullopt);
    copy.persist();
    EXPECT_EQ(onDisk(), saved);
    EXPECT_EQ(store.library().notes[0].text, "a");
    store.update(A, "live", 2, std::nullopt);
    EXPECT_EQ(copy.library().notes[0].text, "copy");
}

// A failed journal append leaves the next write to the recovery file, whose failures in turn leave
// the old file whole; every one throws, keeps the change in memory and leaves no temporary.
TEST_F(DraftStoreTest, NoSpaceLeavesWhatWasDurableAndTheChangeInMemory) {
    // Large enough that a keystroke's record is far smaller than the library.
    DraftStore store = loadedWith({note(A, "a"), note(B, std::string(4000, 'b'))}, A);
    const std::string saved = onDisk();
    const std::string recoveryBefore = readFile(recovery);
    std::int64_t generation = 0;
    for (Step step : {Step::append, Step::createTemporary, Step::write, Step::syncFile, Step::rename}) {
        files->fail(step, step == Step::syncFile ? EIO : ENOSPC);
        try {
            store.update(A, "typed", ++generation, std::nullopt);
            ADD_FAILURE() << static_cast<int>(step);
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().category(), std::generic_category());
        }
        EXPECT_EQ(store.library().notes[0].text, "typed");
        EXPECT_EQ(onDisk(), saved);
        EXPECT_EQ(readFile(recovery), recoveryBefore);
        for (const auto& entry : fs::directory_iterator(recovery.parent_path()))
            EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << entry.path();
    }
    store.update(A, "later", ++generation, std::nullopt);
    EXPECT_EQ(onDisk(), store.json());
    files->fail(Step::syncData, EIO);
    EXPECT_THROW(store.update(A, "not synced", ++generation, std::nullopt), std::system_error);
    store.update(A, "synced", ++generation, std::nullopt);
    EXPECT_EQ(onDisk(), store.json());
}

// A user who keeps the library elsewhere (on another disk, in a backed-up folder) and links it
// here keeps the link: the file it ends at takes the writes, through a chain of links and a
// relative one too, and the next start reads it back.
TEST_F(DraftStoreTest, ALinkedRecoveryFileIsWrittenThroughAndStaysALink) {
    const fs::path kept = temp / "elsewhere/library.json";
    fs::create_directories(kept.parent_path());
    writeFile(kept, libraryJSON({note(A, "a")}, A));
    fs::create_directories(recovery.parent_path());
    fs::create_symlink("../elsewhere/library.json", temp / "data/middle.json");
    fs::create_symlink(temp / "data/middle.json", recovery);
    {
        DraftStore store = makeStore();
        store.load(std::nullopt);
        store.update(A, "typed", 1, std::nullopt);
        store.compact();
    }
    EXPECT_TRUE(fs::is_symlink(recovery));
    EXPECT_TRUE(fs::is_symlink(temp / "data/middle.json"));
    EXPECT_EQ(decodeLibrary(readFile(kept)).notes.at(0).text, "typed");
    DraftStore again = makeStore();
    again.load(std::nullopt);
    EXPECT_EQ(again.library().notes.at(0).text, "typed");

    fs::remove(recovery);
    fs::create_symlink("library.json", recovery);
    DraftStore looped = makeStore();
    EXPECT_THROW(looped.load(std::nullopt), std::system_error) << "a link to itself is no library";
}

TEST_F(DraftStoreTest, MissingFolderThatCannotBeMadeFailsTheWrite) {
    DraftStore store = loadedWith({note(A, "a")}, A);
    fs::remove_all(recovery.parent_path());
    writeFile(recovery.parent_path(), "a file where the folder should be");
    try {
        store.update(A, "typed", 1, std::nullopt);
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(ENOTDIR, std::generic_category()));
    }
    EXPECT_EQ(store.library().notes[0].text, "typed");
}

TEST_F(DraftStoreTest, CrashAtAnyStepOfPersistLeavesOldOrNewFile) {
    std::string oldBytes, newBytes;
    std::size_t steps = 0;
    {
        DraftStore probe = loadedWith({note(A, "old")}, A);
        oldBytes = onDisk();
        const std::size_t start = files->history().size();
        probe.update(A, "new", 1, std::nullopt);
        newBytes = onDisk();
        steps = files->history().size() - start;
    }
    ASSERT_GE(steps, 5u);

    for (std::size_t n = 0; n <= steps; ++n) {
        writeFile(recovery, oldBytes);
        {
            DraftStore store = makeStore();
            store.load(std::nullopt);
            files->crashAtStep(n);
            try {
                store.update(A, "new", 1, std::nullopt);
            } catch (const SimulatedCrash&) {
            }
            files->stopCrashing();
        }
        const std::string after = onDisk();
        EXPECT_TRUE(after == oldBytes || after == newBytes) << "crash at step " << n;
        DraftStore reader = makeStore();
        EXPECT_NO_THROW(reader.load(std::nullopt)) << "crash at step " << n;
    }
}

TEST_F(DraftStoreTest, ANotesFileInTheSyncFolderIsAPlainNoteFileNameOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> fileName;
        bool deleted;
        bool found;
    };
    // Names with a path part, a backslash, a leading dot, another extension or a NUL are refused,
    // so the result stays directly in the sync folder. The NUL case gives its length of 7 because
    // the literal would otherwise end after "a".
    const Case cases[] = {
        {"a note file", "Notes.txt", false, true},
        {"no file yet", std::nullopt, false, false},
        {"a deleted note", "Notes.txt", true, false},
        {"up and out", "../outside.txt", false, false},
        {"into a folder", "inside/Notes.txt", false, false},
        {"a backslash", "a\\b.txt", false, false},
        {"hidden", ".index.txt", false, false},
        {"not a text file", "Notes.md", false, false},
        {"a NUL", std::string("a\0b.txt", 7), false, false},
    };
    fs::path folder = temp / "sync";
    for (const Case& c : cases) {
        DraftNote first = note(A, "text");
        first.fileName = c.fileName;
        if (c.deleted)
            first.deleted = true;
        // The second note is open and active, so the library has a note to show even when the
        // first is deleted.
        DraftStore store = loadedWith({first, note(B, "other")}, B);
        // Set after loading and not created on disk: noteFile() goes by the name and does not ask
        // whether the file exists.
        store.folder = folder;
        auto file = store.noteFile(A);
        EXPECT_EQ(file.has_value(), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(*file, folder / *c.fileName) << c.name;
        }
    }
    DraftNote named = note(A, "text");
    named.fileName = "Notes.txt";
    // The name is a valid one here, so the missing sync folder is what leaves the note without a
    // file.
    DraftStore withoutFolder = loadedWith({named}, A);
    EXPECT_FALSE(withoutFolder.noteFile(A)) << "no sync folder";
    EXPECT_FALSE(withoutFolder.noteFile(C)) << "an unknown note";
}

} // namespace
} // namespace mirl::testing
