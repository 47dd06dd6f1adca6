// The change path on this machine: loading at launch in either order with the page's handshake,
// changes on the storage queue with their saved signals, failed writes, an unreadable recovery file,
// and quitting right after typing.
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/Journal.hpp"
#include "tests/app/AppFixture.hpp"
#include "tests/core/FaultFileSystem.hpp"

#include <cerrno>

namespace zenmirl::testing {
namespace {

// The tests compare notices as whole strings through noticeCall, so a notice reworded in the
// application has to be reworded here too.
const std::string saveFailed = "本机保存失败，请保留窗口并复制文字。检查存储空间和文件权限。";
// Sent when loading fails after the page has said it is ready. A page that says ready after the
// failure gets readFailedAtReady instead, so the order of the two events decides which text a test
// expects.
const std::string loadFailed = "无法读取恢复副本，已暂停保存。纸上写明了它的位置和处理办法。";
const std::string readFailedAtReady =
    "无法读取现有草稿。为保护原件，已暂停保存；纸上写明了本机恢复副本的位置和处理办法。";
// Compared as part of the exact script text, so key order and the absence of spaces matter.
const std::string emptyLibrary = R"({"notes":[],"activeID":""})";

class Storage : public AppFixture {};

TEST_F(Storage, PageReadyBeforeLoadingGetsTheEmptyLibraryThenTheLoadedOne) {
    launch();
    ready();
    ASSERT_EQ(calls("window.zenMirl.load("),
              std::vector<std::string>{"window.zenMirl.load(" + emptyLibrary + ")"});
    // Runs the loading alone; its result reaches the page once the main queue is drained. A
    // settle() here would also carry the first sync pass through, and isSyncing() below would no
    // longer be true.
    storage().runOne();
    sim.mainQueue().drain();
    auto loads = calls("window.zenMirl.load(");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1], "window.zenMirl.load(" + recoveryBytes() + ")");
    EXPECT_TRUE(app->storage().isReady());
    EXPECT_TRUE(app->storage().isSyncing()) << "loading starts the first sync pass at once";
}

TEST_F(Storage, LoadingBeforeThePageIsReadyHandsTheCurrentLibraryOverAtTheHandshake) {
    launch();
    // Both the loading and the first sync pass finish here with no page to tell, which is why the
    // handshake below brings one load and not two.
    settle();
    EXPECT_TRUE(calls("window.zenMirl.load(").empty()) << "page calls before ready are dropped";
    ready();
    EXPECT_EQ(calls("window.zenMirl.load(").size(), 1u);
    EXPECT_EQ(shownLibrary(), shownPart(libraryOnDisk())) << "the library as the first sync pass left it";
}

TEST_F(Storage, AChangeBeforeLoadingIsReportedAsNotStoredAndThePageThenGetsTheLoadedLibrary) {
    launch();
    ready();
    // There is no library yet to take an id from, so a made-up one serves. The checks follow
    // without running a queue, because the refusal does not wait for the loading.
    type("00000000-0000-0000-0000-00000000000A", "typed too early", 1);
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
    EXPECT_EQ(notices(),
              std::vector<std::string>{noticeCall("文档还在读取中，刚才的输入没有保存。请稍候再输入。")});
    settle();
    // The refused text must not slip in later, once the library it was typed ahead of has been
    // loaded.
    EXPECT_EQ(recoveryBytes().find("typed too early"), std::string::npos);
    EXPECT_EQ(shownLibrary(), shownPart(libraryOnDisk()));
}

// Keystrokes that come while a write is in flight wait in one slot per note and go out together in
// the next write; saved(true) comes once the write holding the last of them is durable.
TEST_F(Storage, ChangesWhileAWriteIsInFlightWaitInOneSlotPerNoteAndGoOutInTheNextWrite) {
    launch();
    ready();
    settle();
    const std::string id = activeID();
    const std::string other = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    type(id, "first", 1);
    type(id, "second", 2);
    type(other, "elsewhere", 1);
    type(id, "third", 3);
    EXPECT_EQ(storage().pending(), 1u) << "one write in flight, the rest waits";
    storage().runOne();
    sim.mainQueue().drain();
    EXPECT_TRUE(calls("window.zenMirl.saved(").empty()) << "later changes are not stored yet";
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "first");
    EXPECT_EQ(storage().pending(), 1u) << "the waiting changes go out in one write";
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{savedCall({{id, 3}, {other, 1}})})
        << "with the generation of each note that the page's next merged text builds on";
    const auto onDisk = libraryOnDisk();
    EXPECT_EQ(onDisk.notes.at(0).text, "third");
    EXPECT_EQ(onDisk.notes.at(0).generation, 3);
    ASSERT_EQ(onDisk.notes.size(), 2u);
    EXPECT_EQ(onDisk.notes.at(1).text, "elsewhere");
}

TEST_F(Storage, AWaitingChangeWhoseWriteFailsIsNeverReportedSaved) {
    auto files = std::make_shared<mirl::testing::FaultFileSystem>();
    sim.files = files;
    launch({"--background"});
    ready();
    settle();
    const std::string id = activeID();
    page().clearScripts();
    type(id, "stored", 1);
    type(id, "lost with the failed write", 2);
    storage().runOne();
    // The next write fails.
    files->failFirstOf(
        {mirl::testing::FaultFileSystem::Step::append, mirl::testing::FaultFileSystem::Step::write}, EIO);
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
}

TEST_F(Storage, AFailedWriteAnswersSavedFalseWithTheNoticeAndPinsThePanelUntilAGoodChange) {
    auto files = std::make_shared<mirl::testing::FaultFileSystem>();
    sim.files = files;
    launch({"--background"});
    ready();
    settle();
    std::string id = activeID();
    using Step = mirl::testing::FaultFileSystem::Step;
    // The next write fails, whether it appends to the journal or replaces the recovery file.
    files->failFirstOf({Step::append, Step::write}, ENOSPC);
    page().clearScripts();
    type(id, "kept in memory", 1);
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(saveFailed)});
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_EQ(calls("window.zenMirl.setPinned("), std::vector<std::string>{"window.zenMirl.setPinned(true)"});

    page().clearScripts();
    type(id, "kept in memory, then stored", 2);
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{savedCall({{id, 2}})});
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "kept in memory, then stored");
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall("")}) << "the failure notice no longer holds";
}

TEST_F(Storage, TheStoreWritesThroughThePlatformsFileSystem) {
    auto files = std::make_shared<mirl::testing::FaultFileSystem>();
    sim.files = files;
    launch({"--background"});
    ready();
    settle();
    files->failFirstOf(
        {mirl::testing::FaultFileSystem::Step::append, mirl::testing::FaultFileSystem::Step::write}, ENOSPC);
    page().clearScripts();
    type(activeID(), "no room on the disk", 1);
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(saveFailed)});
}

TEST_F(Storage, AnUnreadableRecoveryFileIsNeverWrittenAndThePanelOpensEvenInTheBackground) {
    // The text breaks off inside a string, so it cannot be parsed as JSON.
    const std::string unreadable = R"({"notes":[{"id":"not json)";
    writeRecovery(unreadable);
    launch({"--background"});
    settle();
    EXPECT_TRUE(app->storage().readFailed());
    EXPECT_FALSE(app->storage().isReady());
    EXPECT_TRUE(window().isVisible()) << "the user must see the notice";
    ready();
    settle();
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(readFailedAtReady)});
    // The path goes through a JSON dump, so that quotes or backslashes in it cannot break the
    // script.
    EXPECT_EQ(calls("window.zenMirl.libraryUnreadable("),
              std::vector<std::string>{"window.zenMirl.libraryUnreadable(" +
                                       nlohmann::json(recoveryFile().string()).dump() + ")"})
        << "the page shows the file's full path instead of waiting for the library";

    page().clearScripts();
    type("00000000-0000-0000-0000-00000000000A", "typing after the failure", 1);
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
    // Reopening and closing also change the library, so they are further ways in which a write
    // could replace the unread file.
    post({{"type", "reopenTab"}});
    post({{"type", "closeTab"}, {"id", "00000000-0000-0000-0000-00000000000A"}});
    settle();
    // Leaves time for several sync ticks; the quit that follows must not write anything either,
    // though quitting normally stores what is waiting.
    sim.advance(10);
    settle();
    sim.application().terminate();
    EXPECT_EQ(recoveryBytes(), unreadable);
    for (const std::string& answer : calls("window.zenMirl.saved("))
        EXPECT_EQ(answer, "window.zenMirl.saved(false)");
    EXPECT_EQ(storage().pending(), 0u);
    EXPECT_EQ(cloud().pending(), 0u) << "no sync pass runs on an unread library";
}

// Settings that could not be read may have named another sync folder: nothing is mirrored into the
// default folder until the user chooses one, and the page says where the old file was kept.
TEST_F(Storage, UnreadableSettingsKeptAsideStopSyncUntilAFolderIsChosen) {
    sim.defaults().keptAside = temp.path() / "settings.json.unreadable";
    launch({"--background"});
    ready();
    settle();
    sim.advance(4);
    settle();
    ASSERT_FALSE(notices().empty());
    EXPECT_NE(notices().front().find("「settings.json.unreadable」"), std::string::npos) << notices().front();
    EXPECT_NE(notices().front().find("「更多」菜单（⋯）或设置里的「选择同步文件夹…」"), std::string::npos)
        << notices().front();
    EXPECT_FALSE(std::filesystem::exists(sim.paths().defaultSyncFolder()));

    const auto chosen = temp.path() / "chosen";
    app->storage().chooseFolder();
    sim.dialogs().answerChooser(chosen);
    settle();
    sim.advance(2);
    settle();
    EXPECT_EQ(libraryOnDisk().syncedFolder, chosen.string());
}

TEST_F(Storage, TheLoadFailureNoticeReachesAPageThatIsAlreadyReady) {
    // Valid JSON, but an array where the library is an object, so this fails at a later point than
    // text that breaks off.
    writeRecovery("[]");
    launch();
    ready();
    settle();
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(loadFailed)});
    EXPECT_EQ(calls("window.zenMirl.libraryUnreadable(").size(), 1u);
    EXPECT_TRUE(window().isVisible());

    // A page that comes back after its content process died says the same, and takes keys again.
    page().terminateContentProcess();
    settle();
    page().clearScripts();
    ready();
    settle();
    // By this handshake the failure is already known, so the text is the one for a page that
    // becomes ready afterwards.
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(readFailedAtReady)});
    EXPECT_EQ(calls("window.zenMirl.libraryUnreadable(").size(), 1u);
    EXPECT_FALSE(page().holdingKeys);
}

// The ways out the page offers: the file shown in the file manager, and quitting.
TEST_F(Storage, TheUnreadableLibrarysWaysOutRevealTheFileAndQuit) {
    writeRecovery("[]");
    launch();
    ready();
    settle();
    post({{"type", "revealRecovery"}});
    EXPECT_EQ(sim.workspace().selectedInFileManager, std::vector<std::filesystem::path>{recoveryFile()});
    post({{"type", "quit"}});
    EXPECT_TRUE(sim.application().terminated());
}

TEST_F(Storage, QuittingRightAfterTypingLeavesTheLastChangeOnDisk) {
    launch();
    ready();
    settle();
    std::string id = activeID();
    // Change numbers need not be consecutive: 7 is accepted as this note's first change.
    type(id, "the last words", 7);
    ASSERT_EQ(storage().pending(), 1u);
    // No settle() follows, so the quit itself has to run the queued write before it returns.
    sim.application().terminate();
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "the last words");
    EXPECT_EQ(cloud().pending(), 0u);
}

TEST_F(Storage, QuittingWhileAWriteIsInFlightStillStoresTheChangeWaitingBehindIt) {
    launch();
    ready();
    settle();
    std::string id = activeID();
    type(id, "first", 7);
    type(id, "first and last", 8);
    ASSERT_EQ(storage().pending(), 1u) << "the second change waits for the first write";
    // Emptying the storage queue is not enough here: it holds the write of "first", while "first
    // and last" is still in its slot. Quitting has to write the slots out as well, or the file
    // would end with "first".
    sim.application().terminate();
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "first and last");
}

// saved(true) tells the page that every change it sent is durable. A tab action that takes a
// keystroke waiting behind the write in flight carries it in a write of its own: the first write's
// answer must not say saved while that one is still on its way, nor the keystroke be lost to it.
TEST_F(Storage, ATabActionTakingAWaitingKeystrokeDuringAWriteIsAnsweredSavedOnlyOnceItIsDurable) {
    launch({"--background"});
    ready();
    settle();
    const std::string id = activeID();
    const std::string other = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    type(other, "a second tab", 1);
    settle();
    page().clearScripts();
    type(id, "one", 1);
    type(id, "one two", 2);
    post({{"type", "select"}, {"id", other}});
    ASSERT_EQ(storage().pending(), 2u) << "the write in flight, and the tab action with the waiting key";
    std::string lastTyped = "one two";
    // Every saved(true) must find the text typed last in what the next process would read.
    std::size_t answered = 0;
    auto step = [&] {
        const bool ran = storage().runOne();
        sim.mainQueue().drain();
        const auto saved = calls("window.zenMirl.saved(true");
        for (; answered < saved.size(); ++answered)
            EXPECT_EQ(libraryOnDisk().notes.at(0).text, lastTyped)
                << "saved(true) before the write holding it";
        return ran;
    };
    ASSERT_TRUE(step());
    EXPECT_TRUE(calls("window.zenMirl.saved(").empty()) << "the waiting key is still on its way";
    while (step()) {
    }
    EXPECT_EQ(calls("window.zenMirl.saved(").size(), 1u);
    EXPECT_EQ(calls("window.zenMirl.saved(true").size(), 1u);
    EXPECT_EQ(libraryOnDisk().activeID, other);
}

// Typing goes to the journal; a pause of two seconds folds it into the recovery file, and quitting
// leaves the recovery file alone holding everything, as an older version reads it. While nothing
// changes, nothing is written.
TEST_F(Storage, APauseAndQuittingFoldTheJournalIntoTheRecoveryFileAndIdleWritesNothing) {
    launch({"--background"});
    ready();
    settle();
    const std::string id = activeID();
    // A library far larger than a keystroke's record, so that the journal does not outgrow it.
    type("6F9619FF-8B86-D011-B42D-00C04FC964FF", std::string(20000, 'x'), 1);
    for (int i = 0; i < 3; ++i) {
        sim.advance(2);
        settle();
    }
    const auto journal = recoveryFile().parent_path() / "library.journal";
    auto journalSize = [&] {
        return std::filesystem::exists(journal) ? std::filesystem::file_size(journal) : 0;
    };
    const std::string before = recoveryBytes();
    type(id, "typed", 1);
    settle();
    type(id, "typed on", 2);
    settle();
    EXPECT_EQ(recoveryBytes(), before) << "keystrokes append to the journal";
    EXPECT_GT(journalSize(), 0u);
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "typed on");
    sim.advance(1.5);
    settle();
    EXPECT_GT(journalSize(), 0u) << "not yet a pause";
    sim.advance(0.5);
    settle();
    // Folded in; the sync pass of the same moment may have journaled its news since.
    EXPECT_EQ(mirl::decodeLibrary(recoveryBytes()).notes.at(0).text, "typed on");

    // Idle: once the pass has mirrored the text and its news are folded in too, timers tick and
    // passes run, and neither file changes.
    for (int i = 0; i < 3; ++i) {
        sim.advance(2);
        settle();
    }
    EXPECT_EQ(journalSize(), 0u);
    const auto stamp = [&] {
        return std::pair(std::filesystem::last_write_time(recoveryFile()),
                         std::filesystem::exists(journal) ? std::filesystem::last_write_time(journal)
                                                          : std::filesystem::file_time_type());
    };
    const auto idle = stamp();
    for (int i = 0; i < 5; ++i) {
        sim.advance(2);
        settle();
    }
    EXPECT_EQ(stamp(), idle) << "nothing changed, nothing written";

    type(id, "typed on, then quit", 3);
    settle();
    EXPECT_GT(journalSize(), 0u);
    sim.application().terminate();
    EXPECT_EQ(journalSize(), 0u);
    EXPECT_EQ(mirl::decodeLibrary(recoveryBytes()).notes.at(0).text, "typed on, then quit")
        << "the recovery file alone holds it";
}

// A journal damaged in the middle, with records after the damage: what comes before it is
// replayed, the journal is renamed aside (never deleted) and the paper says where it is.
TEST_F(Storage, ADamagedJournalIsKeptAsideAndThePaperSaysWhere) {
    const std::string id = "00000000-0000-0000-0000-00000000000A";
    mirl::DraftLibrary library;
    library.notes = {mirl::DraftNote::created(id, "recovered", std::chrono::system_clock::now())};
    library.activeID = id;
    writeRecovery(mirl::encodeLibrary(library));
    const std::string recovery = mirl::encodeLibrary(library);
    const auto folder = sim.paths().applicationSupportFolders().front() / "Zenmirl";
    std::string_view recoveryView = recovery;
    std::string journal =
        mirl::journalStart(mirl::fingerprintOf(std::span<const std::string_view>(&recoveryView, 1)));
    for (int generation = 1; generation <= 3; ++generation) {
        library.notes[0].text = "replayed " + std::to_string(generation);
        library.notes[0].generation = generation;
        const std::string json = mirl::encodeNote(library.notes[0]);
        const mirl::JournalNote record{0, id, json};
        mirl::appendJournalWrite(journal, static_cast<std::uint64_t>(generation),
                                 std::span<const mirl::JournalNote>(&record, 1), std::nullopt);
    }
    // A byte of the second write's text damaged.
    journal[journal.find("replayed 2") + 3] ^= 0x20;
    mirl::testing::writeFile(folder / "library.journal", journal);
    launch({"--background"});
    settle();
    ready();
    settle();
    EXPECT_TRUE(app->storage().isReady());
    EXPECT_EQ(libraryOnDisk().notes.at(0).text, "replayed 1");
    const auto aside = folder / "library.journal.damaged";
    EXPECT_EQ(mirl::testing::readFile(aside), journal);
    ASSERT_FALSE(notices().empty());
    EXPECT_NE(notices().back().find(aside.string()), std::string::npos) << notices().back();
}

TEST_F(Storage, ReopenTabWithNothingToReopenStillAnswersAndReloadsThePage) {
    launch();
    ready();
    settle();
    // Drops the load sent around the handshake, so that the exact comparisons below see just the
    // answer to reopenTab.
    page().clearScripts();
    post({{"type", "reopenTab"}});
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(true)"});
    std::string json = recoveryBytes();
    // One script both reloads and activates, taking the active id from the same JSON it loads, so
    // the tab it selects belongs to the library just handed over.
    EXPECT_EQ(calls("window.zenMirl.load("),
              std::vector<std::string>{"window.zenMirl.load(" + json + ", true); window.zenMirl.activate((" +
                                       json + ").activeID)"});
}

TEST_F(Storage, AClosedTabComesBackWithReopen) {
    launch();
    ready();
    settle();
    std::string id = activeID();
    post({{"type", "closeTab"}, {"id", id}});
    settle();
    // Closing keeps the note in its place with its text and marks it closed, which is what lets
    // reopening bring it back.
    ASSERT_TRUE(libraryOnDisk().notes.at(0).closed);
    post({{"type", "reopenTab"}});
    settle();
    EXPECT_FALSE(libraryOnDisk().notes.at(0).closed);
    // Earlier loads are still in the list because the scripts were not cleared, so the last one is
    // compared.
    EXPECT_EQ(calls("window.zenMirl.load(").back(), "window.zenMirl.load(" + recoveryBytes() +
                                                        ", true); window.zenMirl.activate((" +
                                                        recoveryBytes() + ").activeID)");
}

} // namespace
} // namespace zenmirl::testing
