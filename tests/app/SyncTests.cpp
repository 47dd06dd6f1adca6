// The sync pass against a real folder: typing during a pass, overlapping ticks, failures and their
// notice, a folder chosen during a pass; and the file actions reveal and trash.
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "tests/app/AppFixture.hpp"
#include "tests/core/FaultFileSystem.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace zenmirl::testing {
namespace {

using nlohmann::json;

const std::string syncFailed = "已保存在本机；同步文件夹暂不可用，将自动重试。也可用「更多」菜单（⋯）或设置里"
                               "的「选择同步文件夹…」换一个目录。";
const std::string notWritten = "文件尚未写入同步目录，请稍后重试或检查同步文件夹。";
const std::string unavailable = "原文件暂不可用，请检查同步目录或等待云端下载。";
const std::string trashFailed = "未完成删除：文件可能已变化或同步目录不可用。请重新确认文档后再试。";
const std::string second = "00000000-0000-0000-0000-0000000000B2";

class Sync : public AppFixture {
protected:
    // Launched on `folder`, page ready, two notes typed and mirrored by a complete pass.
    void startSynced() {
        sim.defaults().values["syncFolder"] = folder.string();
        launch({"--background"});
        ready();
        settle();
        first = activeID();
        type(first, "Alpha\nfirst body", 1);
        type(second, "Beta\nsecond body", 1);
        settle();
        sim.advance(2);
        settle();
        // Typing has paused: the journal is folded into the recovery file before the test begins.
        sim.advance(2);
        settle();
        page().clearScripts();
    }

    mirl::DraftNote note(const std::string& id) const {
        for (const auto& n : libraryOnDisk().notes)
            if (n.id == id)
                return n;
        throw std::runtime_error("no note " + id);
    }
    std::filesystem::path fileOf(const std::string& id) const { return folder / note(id).fileName.value(); }
    // The texts of the notes the page was sent since the scripts were last cleared.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& n : shownLibrary().notes)
            texts.push_back(n.text);
        return texts;
    }

    // A pass that found the second note edited elsewhere reaches the main thread while a keystroke's
    // write is in flight, and a later keystroke waits in its slot.
    void newsArriveWhileAWriteIsInFlight() {
        mirl::testing::writeFile(fileOf(second), "Beta\nedited elsewhere");
        sim.advance(2);
        ASSERT_TRUE(storage().runOne()) << "the snapshot";
        type(first, "Alpha\nk", 2);
        ASSERT_EQ(cloud().drain(), 1u);
        type(first, "Alpha\nke", 3);
        sim.mainQueue().drain();
    }

    // Runs one task at a time until nothing is left, counting the writes: the atomic replacements
    // of the recovery file (each leaves a new inode under its name) and the journal's appends.
    int recoveryWritesWhileSettling() {
        // A write replaces the recovery file or appends to the journal beside it.
        auto stamp = [this] {
            struct stat recovery {};
            struct stat journal {};
            ::stat(recoveryFile().c_str(), &recovery);
            const bool hasJournal =
                ::stat(recoveryFile().parent_path().append("library.journal").c_str(), &journal) == 0;
            return std::tuple(recovery.st_ino, hasJournal ? journal.st_size : -1,
                              hasJournal ? journal.st_mtim.tv_nsec : 0,
                              hasJournal ? journal.st_mtim.tv_sec : 0);
        };
        int writes = 0;
        for (;;) {
            const auto before = stamp();
            if (storage().runOne())
                writes += stamp() != before;
            else if (!cloud().runOne() && sim.mainQueue().drain() == 0)
                return writes;
        }
    }

    std::filesystem::path folder = temp.path() / "sync";
    std::string first;
};

TEST_F(Sync, APassMirrorsTheLibraryAndTellsThePageOnlyWhenSomethingChanged) {
    startSynced();
    EXPECT_EQ(mirl::testing::readFile(fileOf(first)), "Alpha\nfirst body");
    EXPECT_EQ(mirl::testing::readFile(fileOf(second)), "Beta\nsecond body");
    EXPECT_EQ(libraryOnDisk().syncedFolder, folder.string());
    sim.advance(2);
    settle();
    EXPECT_TRUE(calls("window.zenMirl.load(").empty()) << "an idle pass sends no refresh";
    ASSERT_EQ(sim.mainQueue().timers().size(), 2u);
}

// While the user types, each pass writes the note's file and learns only what the page does not
// show (the text last synced, the file's name): the page hears nothing of it.
TEST_F(Sync, APassThatOnlyMirroredWhatWasTypedSendsThePageNothing) {
    startSynced();
    type(first, "Alpha\nfirst body, typed on", 2);
    settle();
    page().clearScripts();
    sim.advance(2);
    settle();
    EXPECT_EQ(mirl::testing::readFile(fileOf(first)), "Alpha\nfirst body, typed on");
    EXPECT_EQ(note(first).syncedText, "Alpha\nfirst body, typed on") << "the merge is stored";
    EXPECT_TRUE(calls("window.zenMirl.load").empty());
}

// A page that reloads while a pass is on its way (its process died) starts from the library with
// the pass's news, though the reload asked the store for its library before the news were merged.
TEST_F(Sync, APageReloadedDuringAPassStartsFromTheLibraryWithItsNews) {
    startSynced();
    mirl::testing::writeFile(fileOf(second), "Beta\nedited elsewhere");
    sim.advance(2);
    ASSERT_TRUE(storage().runOne()) << "the snapshot";
    ASSERT_EQ(cloud().drain(), 1u);
    page().terminateContentProcess();
    settle();
    page().clearScripts();
    ready();
    bool shown = false;
    for (const auto& n : lastLoadedLibrary().notes)
        shown = shown || (n.id == second && n.text == "Beta\nedited elsewhere");
    EXPECT_TRUE(shown);
}

TEST_F(Sync, TypingDuringAPassIsKeptBesideTheFolderNews) {
    startSynced();
    mirl::testing::writeFile(fileOf(second), "Beta\nedited on another machine");
    sim.advance(2);
    ASSERT_EQ(storage().pending(), 1u);
    ASSERT_TRUE(storage().runOne()) << "the snapshot";
    type(first, "Alpha\ntyped while the folder was read", 2);
    ASSERT_EQ(cloud().drain(), 1u);
    settle();
    EXPECT_EQ(note(first).text, "Alpha\ntyped while the folder was read");
    EXPECT_EQ(note(second).text, "Beta\nedited on another machine");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Beta\nedited on another machine"})
        << "the page hears only the news, not the note it typed into";
}

// News that reach the main thread while a keystroke is written wait with the keys typed meanwhile,
// and everything goes out in the one next write: a pass adds no write of its own while the user types.
TEST_F(Sync, NewsOfAPassGoOutWithTheWaitingKeysInTheOneWriteAfterTheOneInFlight) {
    startSynced();
    newsArriveWhileAWriteIsInFlight();
    EXPECT_EQ(storage().pending(), 1u) << "only the keystroke's write";
    EXPECT_EQ(recoveryWritesWhileSettling(), 2);
    EXPECT_EQ(note(first).text, "Alpha\nke");
    EXPECT_EQ(note(second).text, "Beta\nedited elsewhere");
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{savedCall({{first, 3}})});
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Beta\nedited elsewhere"});
    EXPECT_FALSE(app->storage().isSyncing());
}

TEST_F(Sync, QuittingWithNewsAndKeysWaitingStoresThemAll) {
    startSynced();
    newsArriveWhileAWriteIsInFlight();
    sim.application().terminate();
    EXPECT_EQ(note(first).text, "Alpha\nke");
    EXPECT_EQ(note(second).text, "Beta\nedited elsewhere");
}

// A keystroke still waiting for its write when a pass brings an edit of the same note from elsewhere
// is an edit made here: the typed text stays and the other text becomes a copy. Merged before the
// waiting keystroke, the note would look untouched, take the other text, and then lose it to the
// keystroke without a trace.
TEST_F(Sync, AKeystrokeWaitingForItsWriteIsAnEditTheMergeKeeps) {
    startSynced();
    mirl::testing::writeFile(fileOf(first), "Alpha\nedited elsewhere");
    sim.advance(2);
    ASSERT_TRUE(storage().runOne()) << "the snapshot";
    type(second, "Beta\ntyped", 2);
    type(first, "Alpha\ntyped here", 2);
    ASSERT_EQ(cloud().drain(), 1u);
    settle();
    EXPECT_EQ(note(first).text, "Alpha\ntyped here");
    EXPECT_EQ(note(second).text, "Beta\ntyped");
    std::vector<std::string> texts;
    for (const auto& n : libraryOnDisk().notes)
        texts.push_back(n.text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Alpha\ntyped here", "Beta\ntyped", "Alpha\nedited elsewhere"}));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Alpha\nedited elsewhere"}) << "the copy, as a new tab";
}

// A fresh application per case, for sweeps that need one for each step.
class SyncSweep : public Sync {
public:
    void TestBody() override {}

    // Crashes at `step` of what follows the news, once the news and the waiting keys are staged;
    // false when no crash came. Checks what the recovery file holds against what the page was told.
    bool crashAt(std::size_t step) {
        auto faults = std::make_shared<mirl::testing::FaultFileSystem>();
        sim.files = faults;
        startSynced();
        newsArriveWhileAWriteIsInFlight();
        faults->crashAtStep(step);
        bool crashed = false;
        try {
            settle();
        } catch (const mirl::testing::SimulatedCrash&) {
            crashed = true;
        }
        faults->stopCrashing();
        const mirl::DraftLibrary onDisk = libraryOnDisk();
        const auto has = [&](const std::string& text) {
            for (const auto& n : onDisk.notes)
                if (n.text == text)
                    return true;
            return false;
        };
        if (!calls("window.zenMirl.saved(true)").empty()) {
            EXPECT_TRUE(has("Alpha\nke")) << "reported saved";
        }
        for (const auto& load : calls("window.zenMirl.load")) {
            if (load.find("edited elsewhere") != std::string::npos) {
                EXPECT_TRUE(has("Beta\nedited elsewhere")) << "the page was shown news the file lacks";
            }
        }
        EXPECT_TRUE(has("Alpha\nke") || has("Alpha\nk") || has("Alpha\nfirst body"));
        if (!crashed) {
            EXPECT_TRUE(has("Alpha\nke") && has("Beta\nedited elsewhere"));
        }
        return crashed;
    }

    // The write holding the news and the waiting keys fails at `step`. A large note keeps the
    // writes journal appends: the journal never outgrows the library.
    void failAt(mirl::testing::FaultFileSystem::Step step) {
        auto faults = std::make_shared<mirl::testing::FaultFileSystem>();
        sim.files = faults;
        startSynced();
        type("6F9619FF-8B86-D011-B42D-00C04FC964FF", std::string(20000, 'x'), 1);
        settle();
        sim.advance(2);
        settle();
        sim.advance(2);
        settle();
        page().clearScripts();
        newsArriveWhileAWriteIsInFlight();
        // The keystroke's write in flight is the first from now, the write with the news the second.
        faults->fail(step, EIO, 1);
        settle();
        EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{"window.zenMirl.saved(false)"});
        EXPECT_EQ(notices().back(),
                  noticeCall("本机保存失败，请保留窗口并复制文字。检查存储空间和文件权限。"));
        EXPECT_TRUE(app->presenter().isPinned());
        bool shown = false;
        for (const auto& n : shownLibrary().notes)
            shown = shown || n.text == "Beta\nedited elsewhere";
        EXPECT_TRUE(shown) << "the page still sees what the merge took in";
        EXPECT_FALSE(app->storage().isSyncing()) << "the next tick tries again";
    }
};

// A crash at any step of the writes that hold a keystroke and a pass's news loses at most what the
// page was not yet told is saved, and the page never heard of news the recovery file may lose.
TEST(SyncCrash, ACrashWithKeysAndNewsWaitingLosesOnlyWhatWasNotReportedSaved) {
    std::size_t step = 0;
    for (;; ++step) {
        SCOPED_TRACE(::testing::Message() << "crash at step " << step);
        if (!SyncSweep().crashAt(step))
            break;
    }
    EXPECT_GE(step, 10u) << "both writes were swept";
}

// Whichever step of the write holding the news and the waiting keys fails, the page hears
// saved(false) and the notice, never saved(true), and still sees what the merge took in.
TEST(SyncFaults, AFailedWriteOfKeysAndNewsIsNeverReportedSaved) {
    using Step = mirl::testing::FaultFileSystem::Step;
    // Each step of a journal append; those of a compaction are swept in the store's own tests.
    for (Step step : {Step::append, Step::syncData}) {
        SCOPED_TRACE(static_cast<int>(step));
        SyncSweep().failAt(step);
    }
}

TEST_F(Sync, TwoTicksDuringASlowPassStartOnePass) {
    startSynced();
    sim.advance(2);
    storage().drain();
    ASSERT_EQ(cloud().pending(), 1u);
    sim.advance(2);
    sim.advance(2);
    EXPECT_EQ(storage().pending(), 0u);
    EXPECT_EQ(cloud().pending(), 1u);
    settle();
    EXPECT_FALSE(app->storage().isSyncing());
    sim.advance(2);
    EXPECT_EQ(storage().pending(), 1u) << "the next tick starts a new pass";
}

TEST_F(Sync, AFailingFolderShowsTheNoticeAfterEveryPassUntilAGoodPassClearsIt) {
    startSynced();
    // An index that cannot be read for now (here a folder in its place).
    const auto index = folder / ".zenmirl-index.json";
    std::filesystem::remove(index);
    std::filesystem::create_directories(index / "blocker");
    for (int pass = 1; pass <= 2; ++pass) {
        sim.advance(2);
        settle();
        EXPECT_EQ(notices().size(), static_cast<std::size_t>(pass));
        EXPECT_EQ(notices().back(), noticeCall(syncFailed));
        EXPECT_FALSE(app->storage().isSyncing());
    }
    type(first, "Alpha\nstill saved locally", 2);
    settle();
    EXPECT_EQ(note(first).text, "Alpha\nstill saved locally");

    std::filesystem::remove_all(index);
    sim.advance(2);
    settle();
    EXPECT_EQ(notices().back(), noticeCall(""));
    // Cleared once: the next good pass says nothing.
    std::size_t shown = notices().size();
    sim.advance(2);
    settle();
    EXPECT_EQ(notices().size(), shown);
}

// The pass writes the first note's file and then fails on the second: what it wrote must not look
// like an edit made elsewhere to the next pass, or the tab falls back and a copy takes over.
TEST_F(Sync, APassThatFailsPartWayKeepsItsOwnWritesKnown) {
    startSynced();
    // A record whose name no file system takes makes the pass fail at the second note, after it
    // wrote the first.
    const auto indexFile = folder / std::string(mirl::indexFileName);
    const std::string indexAsSynced = mirl::testing::readFile(indexFile);
    mirl::DraftFileIndex unusable = mirl::decodeIndex(indexAsSynced);
    unusable.notes.at(second).fileName = std::string(300, 'B') + ".txt";
    type(first, "Alpha\nwritten by the failing pass", 2);
    settle();
    mirl::testing::writeFile(indexFile, mirl::encodeIndex(unusable));
    sim.advance(2);
    settle();
    ASSERT_EQ(notices().back(), noticeCall(syncFailed));
    ASSERT_EQ(mirl::testing::readFile(fileOf(first)), "Alpha\nwritten by the failing pass");

    type(first, "Alpha\ntyped after it", 3);
    settle();
    mirl::testing::writeFile(indexFile, indexAsSynced);
    sim.advance(2);
    settle();
    EXPECT_EQ(libraryOnDisk().notes.size(), 2u) << "no conflict copy";
    EXPECT_EQ(activeID(), first);
    EXPECT_EQ(note(first).text, "Alpha\ntyped after it");
    EXPECT_EQ(mirl::testing::readFile(fileOf(first)), "Alpha\ntyped after it");
}

// The merge took in an edit made elsewhere but could not store it: the page must show that text,
// or its next keystroke, sent on top of the old text, writes over the edit.
TEST_F(Sync, AMergeThatCannotBeStoredStillShowsThePageWhatItTookIn) {
    auto files = std::make_shared<mirl::testing::FaultFileSystem>();
    sim.files = files;
    startSynced();
    mirl::testing::writeFile(fileOf(second), "Beta\nedited elsewhere");
    // The merge's write fails, whether it goes to the journal or to the recovery file.
    files->failFirstOf({mirl::testing::FaultFileSystem::Step::append}, ENOSPC);
    std::filesystem::remove(recoveryFile());
    std::filesystem::create_directories(recoveryFile() / "blocker");
    sim.advance(2);
    settle();
    bool shown = false;
    for (const auto& n : shownLibrary().notes)
        shown = shown || (n.id == second && n.text == "Beta\nedited elsewhere");
    EXPECT_TRUE(shown);
    EXPECT_EQ(notices().back(), noticeCall("本机保存失败，请保留窗口并复制文字。检查存储空间和文件权限。"));
    EXPECT_TRUE(app->presenter().isPinned());
}

// A cause that stays until the user acts gets a notice that names the file and says what to do,
// not the one that promises a retry; the first pass after the repair clears it.
TEST_F(Sync, EachLastingCauseHasANoticeNamingItsFileUntilItIsRepaired) {
    startSynced();
    const auto secondFile = fileOf(second);
    const auto index = folder / ".zenmirl-index.json";
    const std::string indexBytes = mirl::testing::readFile(index);
    const auto moved = temp.path() / "moved";
    const auto conflictFile =
        folder / (secondFile.stem().string() + ".sync-conflict-20250301-120000-ABCDE27.txt");
    const auto indexConflict = folder / ".zenmirl-index.sync-conflict-20250301-120000-ABCDE27.json";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> said;
        std::function<void()> repair;
    } cases[] = {
        {"a note file in GBK",
         [&] { mirl::testing::writeFile(secondFile, "Beta\n\xd6\xd0\xce\xc4"); },
         {secondFile.filename().string(), "UTF-8", "其余文档照常同步"},
         [&] { mirl::testing::writeFile(secondFile, "Beta\nsecond body"); }},
        {"a sync engine's conflict file in GBK",
         [&] { mirl::testing::writeFile(conflictFile, "Beta\n\xd6\xd0\xce\xc4"); },
         {"冲突文件「" + conflictFile.filename().string() + "」", "UTF-8", "照常同步"},
         [&] { std::filesystem::remove(conflictFile); }},
        {"a sync engine's conflict file of the index that does not decode",
         [&] { mirl::testing::writeFile(indexConflict, "{\"notes\":"); },
         {"冲突文件「" + indexConflict.filename().string() + "」", "照常同步"},
         [&] { std::filesystem::remove(indexConflict); }},
        {"an index that does not decode",
         [&] { mirl::testing::writeFile(index, "{\"notes\":"); },
         {".zenmirl-index.json", "回收站", "「sync」", "「更多」菜单（⋯）或设置里的「选择同步文件夹…」"},
         [&] { mirl::testing::writeFile(index, indexBytes); }},
        {"a rename whose two names both exist",
         [&] {
             auto changed = json::parse(indexBytes);
             changed["notes"][second]["previousFileName"] = "Old_20250101.txt";
             mirl::testing::writeFile(index, changed.dump());
             mirl::testing::writeFile(folder / "Old_20250101.txt", "old");
         },
         {"「Old_20250101.txt」", "「" + secondFile.filename().string() + "」", "回收站"},
         [&] {
             std::filesystem::remove(folder / "Old_20250101.txt");
             mirl::testing::writeFile(index, indexBytes);
         }},
        {"a folder that went away",
         [&] { std::filesystem::rename(folder, moved); },
         {"「sync」", "不见了", "「更多」菜单（⋯）或设置里的「选择同步文件夹…」"},
         [&] { std::filesystem::rename(moved, folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        sim.advance(2);
        settle();
        ASSERT_FALSE(notices().empty());
        const std::string shown = notices().back();
        EXPECT_NE(shown, noticeCall(syncFailed));
        for (const std::string& part : c.said)
            EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
        EXPECT_EQ(shown.find("文件菜单"), std::string::npos) << "the paper has no menu bar: " << shown;
        c.repair();
        sim.advance(2);
        settle();
        EXPECT_EQ(notices().back(), noticeCall("")) << "cleared by the first good pass";
    }
    type(first, "Alpha\nstill syncing", 2);
    settle();
    sim.advance(2);
    settle();
    EXPECT_EQ(mirl::testing::readFile(fileOf(first)), "Alpha\nstill syncing");
}

// Edits on both sides: the copy with the text typed here becomes the active tab, and the user, who
// types on into it, is told that two versions exist and where.
TEST_F(Sync, ACopyThatBecomesActiveNamesBothNotes) {
    startSynced();
    ASSERT_EQ(activeID(), first);
    type(first, "Alpha\ntyped here", 2);
    settle();
    mirl::testing::writeFile(fileOf(first), "Alpha elsewhere\nedited on another machine");
    sim.advance(2);
    settle();
    ASSERT_NE(activeID(), first);
    EXPECT_EQ(note(activeID()).text, "Alpha\ntyped here");
    ASSERT_FALSE(notices().empty());
    EXPECT_NE(notices().back().find("「Alpha」"), std::string::npos) << notices().back();
    EXPECT_NE(notices().back().find("「Alpha elsewhere」"), std::string::npos) << notices().back();

    sim.advance(2);
    settle();
    EXPECT_EQ(notices().size(), 1u) << "the next good pass does not take the notice away";
}

// A text file the user puts into the sync folder shows up as a tab of its own after the next pass.
TEST_F(Sync, ATextFilePutIntoTheFolderBecomesATab) {
    startSynced();
    mirl::testing::writeFile(folder / "Dropped in.txt", "A list\nfrom the file manager");
    sim.advance(2);
    settle();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"A list\nfrom the file manager"});
    const auto library = libraryOnDisk();
    ASSERT_EQ(library.notes.size(), 3u);
    EXPECT_TRUE(library.notes[2].isVisible());
    EXPECT_TRUE(notices().empty());
}

// Edits of different lines, one typed here and one made elsewhere, become one note: no copy and no
// notice; the file's text before the merge goes to the trash.
TEST_F(Sync, EditsOfDifferentLinesMergeIntoOneNoteAndTheFilesTextGoesToTheTrash) {
    startSynced();
    type(second, "Beta\nsecond body\nthird line\nfourth line", 2);
    settle();
    sim.advance(2);
    settle();
    type(second, "Beta\nsecond body, typed here\nthird line\nfourth line", 3);
    settle();
    const std::string elsewhere = "Beta\nsecond body\nthird line\nfourth line, edited elsewhere";
    mirl::testing::writeFile(fileOf(second), elsewhere);
    page().clearScripts();
    sim.advance(2);
    settle();
    const std::string both = "Beta\nsecond body, typed here\nthird line\nfourth line, edited elsewhere";
    EXPECT_EQ(shownTexts(), std::vector<std::string>{both}) << "the page is sent the merged note";
    EXPECT_EQ(libraryOnDisk().notes.size(), 2u) << "no copy";
    EXPECT_EQ(mirl::testing::readFile(fileOf(second)), both);
    EXPECT_TRUE(notices().empty());
    ASSERT_EQ(sim.workspace().trashed.size(), 1u);
    EXPECT_EQ(sim.workspace().trashed[0].bytes, elsewhere);
    EXPECT_EQ(sim.workspace().trashed[0].path.parent_path(), folder);
}

// The keys typed into a note between the pass that finds it gone and the page hearing of it are
// stored and answered so: the note comes back to the tabs as a local note holding them (a deleted
// one as a new note, since its tombstone deletes its id everywhere), and the next pass writes it.
TEST_F(Sync, TypingIntoANoteThatWentAwayBringsItBackWithTheKeys) {
    startSynced();
    const auto secondFile = fileOf(second);
    std::filesystem::remove(secondFile);
    sim.advance(2);
    settle();
    ASSERT_TRUE(note(second).fileMissing.value_or(false));
    page().clearScripts();
    type(second, "Beta\ntyped into the page that still showed it", 2);
    settle();
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{savedCall({{second, 2}})});
    ASSERT_FALSE(notices().empty());
    EXPECT_NE(notices().back().find("已保存"), std::string::npos) << notices().back();
    EXPECT_FALSE(app->presenter().isPinned());
    EXPECT_EQ(shownPart(lastLoadedLibrary()), shownPart(libraryOnDisk()));
    EXPECT_TRUE(note(second).isVisible());
    sim.advance(2);
    settle();
    EXPECT_EQ(mirl::testing::readFile(secondFile), "Beta\ntyped into the page that still showed it");

    // Deleted on another machine: its tombstone comes in with the index.
    const auto indexFile = folder / std::string(mirl::indexFileName);
    mirl::DraftFileIndex index = mirl::decodeIndex(mirl::testing::readFile(indexFile));
    index.notes.at(second).deleted = true;
    mirl::testing::writeFile(indexFile, mirl::encodeIndex(index));
    sim.advance(2);
    settle();
    ASSERT_TRUE(note(second).deleted.value_or(false));
    page().clearScripts();
    type(second, "Beta\ntyped after the deletion", 3);
    type(second, "Beta\ntyped after the deletion, and on", 4);
    settle();
    const auto library = libraryOnDisk();
    ASSERT_EQ(library.notes.size(), 3u);
    EXPECT_EQ(library.notes.back().text, "Beta\ntyped after the deletion, and on");
    EXPECT_EQ(shownPart(lastLoadedLibrary()), shownPart(library));
}

// A note whose file went away leaves the tabs with a word naming it, and the reopen path brings it
// back as a local note whose file the next pass writes again.
TEST_F(Sync, ANoteWhoseFileWentAwayIsNamedAndCanBeBroughtBack) {
    startSynced();
    const auto secondFile = fileOf(second);
    std::filesystem::remove(secondFile);
    sim.advance(2);
    settle();
    ASSERT_TRUE(note(second).fileMissing.value_or(false));
    ASSERT_FALSE(notices().empty());
    EXPECT_NE(notices().back().find("「Beta」"), std::string::npos) << notices().back();
    EXPECT_NE(notices().back().find("恢复最近关闭的标签"), std::string::npos);

    app->storage().reopenTab();
    settle();
    EXPECT_FALSE(note(second).fileMissing.value_or(false));
    EXPECT_EQ(activeID(), second);
    sim.advance(2);
    settle();
    EXPECT_EQ(mirl::testing::readFile(secondFile), "Beta\nsecond body");
}

// A sync engine's conflict file beside a note becomes a note of its own, and once the library that
// took it in is stored, the file goes to the desktop's trash so the engine removes it elsewhere too.
TEST_F(Sync, AnEnginesConflictFileBecomesANoteAndThenGoesToTheTrash) {
    startSynced();
    const auto original = fileOf(second);
    const auto conflict = folder / (original.stem().string() + ".sync-conflict-20250301-120000-ABCDE27.txt");
    mirl::testing::writeFile(conflict, "Beta\nfrom the other machine");
    sim.advance(2);
    settle();
    bool taken = false;
    for (const auto& n : libraryOnDisk().notes)
        taken = taken || n.text == "Beta\nfrom the other machine";
    EXPECT_TRUE(taken);
    EXPECT_TRUE(sim.workspace().trashed.empty()) << "not before the library that took it in is stored";
    sim.advance(2);
    settle();
    ASSERT_EQ(sim.workspace().trashed.size(), 1u);
    EXPECT_EQ(sim.workspace().trashed[0].path, conflict);
    EXPECT_EQ(sim.workspace().trashed[0].bytes, "Beta\nfrom the other machine");
    EXPECT_EQ(mirl::testing::readFile(original), "Beta\nsecond body");
}

TEST_F(Sync, AFolderChosenDuringAPassDropsThatPassAndTheNextPassUsesIt) {
    auto old = temp.path() / "old";
    auto chosen = temp.path() / "chosen";
    sim.defaults().values["syncFolder"] = old.string();
    launch({"--background"});
    ready();
    storage().runOne();
    sim.mainQueue().drain();
    ASSERT_TRUE(app->storage().isSyncing());
    storage().runOne();
    ASSERT_EQ(cloud().pending(), 1u);

    app->storage().chooseFolder();
    ASSERT_NE(sim.dialogs().openChooser(), nullptr);
    EXPECT_EQ(sim.dialogs().openChooser()->configuration.prompt, "使用此文件夹");
    EXPECT_TRUE(app->presenter().isMenuOpen());
    sim.dialogs().answerChooser(chosen);
    EXPECT_FALSE(app->presenter().isMenuOpen());
    EXPECT_EQ(sim.defaults().values.at("syncFolder"), json(chosen.string()));
    settle();
    EXPECT_FALSE(libraryOnDisk().syncedFolder.has_value()) << "the pass into the old folder was dropped";
    EXPECT_FALSE(libraryOnDisk().notes.at(0).fileName.has_value());

    sim.advance(2);
    settle();
    EXPECT_EQ(libraryOnDisk().syncedFolder, chosen.string());
    EXPECT_TRUE(std::filesystem::exists(chosen / libraryOnDisk().notes.at(0).fileName.value()));
}

TEST_F(Sync, CancellingTheChooserChangesNothingAndAChoiceIsStoredEvenBeforeLoading) {
    launch({"--background"});
    app->storage().chooseFolder();
    sim.dialogs().answerChooser(std::nullopt);
    EXPECT_FALSE(app->presenter().isMenuOpen());
    EXPECT_EQ(sim.defaults().values.count("syncFolder"), 0u);
    EXPECT_EQ(storage().pending(), 1u) << "only the loading";

    post({{"type", "chooseFolder"}});
    sim.dialogs().answerChooser(folder);
    EXPECT_EQ(sim.defaults().values.at("syncFolder"), json(folder.string()));
}

TEST_F(Sync, RevealShowsTheNoteFileOrSaysWhyNot) {
    startSynced();
    post({{"type", "revealDocument"}, {"id", first}});
    settle();
    EXPECT_EQ(sim.workspace().selectedInFileManager, std::vector<std::filesystem::path>{fileOf(first)});
    EXPECT_TRUE(notices().empty());

    std::filesystem::remove(fileOf(second));
    post({{"type", "revealDocument"}, {"id", second}});
    settle();
    EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(unavailable)});

    // A link in the sync folder is never followed, not even to show it.
    auto target = temp.path() / "private.txt";
    mirl::testing::writeFile(target, "secret");
    std::filesystem::remove(fileOf(first));
    std::filesystem::create_symlink(target, fileOf(first));
    post({{"type", "revealDocument"}, {"id", first}});
    post({{"type", "revealDocument"}, {"id", "00000000-0000-0000-0000-00000000FFFF"}});
    settle();
    EXPECT_EQ(notices(), (std::vector<std::string>{noticeCall(unavailable), noticeCall(unavailable),
                                                   noticeCall(notWritten)}));
    EXPECT_EQ(sim.workspace().selectedInFileManager.size(), 1u);
}

TEST_F(Sync, RevealRefusesFileNamesThatCouldLeadOutOfTheFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> fileName;
    };
    const Case cases[] = {
        {"no file name", std::nullopt}, {"a backslash", "a\\b.txt"}, {"a slash", "sub/b.txt"},
        {"the parent", ".."},           {"the folder", "."},         {"empty", ""},
    };
    mirl::DraftLibrary library;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto n = mirl::DraftNote::created("00000000-0000-0000-0000-00000000000" + std::to_string(i),
                                          cases[i].name);
        n.fileName = cases[i].fileName;
        library.notes.push_back(n);
    }
    library.activeID = library.notes[0].id;
    writeRecovery(mirl::encodeLibrary(library));
    // Every pass fails on this folder, so the names stay as written.
    mirl::testing::writeFile(folder, "not a folder");
    sim.defaults().values["syncFolder"] = folder.string();
    launch({"--background"});
    ready();
    settle();
    page().clearScripts();
    for (const auto& n : library.notes) {
        SCOPED_TRACE(n.text);
        post({{"type", "revealDocument"}, {"id", n.id}});
        settle();
        EXPECT_EQ(notices().back(), noticeCall(notWritten));
    }
    EXPECT_TRUE(sim.workspace().selectedInFileManager.empty());
}

TEST_F(Sync, RevealFolderOpensItAndRevealRecoverySelectsTheFile) {
    sim.defaults().values["syncFolder"] = folder.string();
    launch({"--background"});
    app->storage().revealFolder();
    app->storage().revealRecovery();
    sim.defaults().values.erase("syncFolder");
    app->storage().revealFolder();
    EXPECT_EQ(sim.workspace().shownInFileManager,
              (std::vector<std::filesystem::path>{folder, sim.paths().defaultSyncFolder()}));
    EXPECT_EQ(sim.workspace().selectedInFileManager, std::vector<std::filesystem::path>{recoveryFile()});
    EXPECT_EQ(sim.dialogs().openAlert(), nullptr);
}

// Where no file manager answers, each reveal says so and where the item is, instead of doing nothing.
TEST_F(Sync, ARevealThatNoFileManagerAnswersSaysSoWithThePath) {
    startSynced();
    sim.workspace().opensSucceed = false;
    const std::pair<const char*, std::function<void()>> reveals[] = {
        {"folder", [&] { app->storage().revealFolder(); }},
        {"recovery", [&] { app->storage().revealRecovery(); }},
        {"document",
         [&] {
             post({{"type", "revealDocument"}, {"id", second}});
         }},
    };
    const std::filesystem::path places[] = {folder, recoveryFile(), fileOf(second)};
    for (std::size_t i = 0; i < std::size(reveals); ++i) {
        SCOPED_TRACE(reveals[i].first);
        reveals[i].second();
        settle();
        const auto* alert = sim.dialogs().openAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->configuration.message, "无法在文件管理器中显示");
        EXPECT_EQ(alert->configuration.informativeText,
                  "没有文件管理器响应。它的位置是：\n" + places[i].string());
        EXPECT_TRUE(app->presenter().isMenuOpen()) << "the alert holds the panel";
        sim.dialogs().answerAlert(0);
        EXPECT_FALSE(app->presenter().isMenuOpen());
    }
}

TEST_F(Sync, TrashAsksFirstAndOnlyTheSecondButtonDeletes) {
    startSynced();
    auto file = fileOf(second);
    post({{"type", "trashDocument"}, {"id", second}});
    settle();
    const auto* alert = sim.dialogs().openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->configuration.message, "删除这份文档？");
    EXPECT_EQ(alert->configuration.informativeText,
              note(second).fileName.value() + "\n" + folder.string() + "\n\n" +
                  "同步文件将移到回收站，并从Zenmirl中移除。此删除会随同步文件夹“" +
                  folder.filename().string() + "”同步；本机恢复副本保留。");
    EXPECT_EQ(alert->configuration.buttons, (std::vector<std::string>{"取消", "删除文档"}));
    EXPECT_EQ(alert->parent.get(), &window()) << "attached to the panel";
    EXPECT_TRUE(app->presenter().isMenuOpen());

    for (std::optional<std::size_t> keep : {std::optional<std::size_t>(0), std::optional<std::size_t>()}) {
        if (!sim.dialogs().openAlert()) {
            post({{"type", "trashDocument"}, {"id", second}});
            settle();
        }
        sim.dialogs().answerAlert(keep);
        settle();
        EXPECT_FALSE(app->presenter().isMenuOpen());
        EXPECT_FALSE(note(second).deleted.value_or(false));
        EXPECT_TRUE(std::filesystem::exists(file));
    }

    post({{"type", "trashDocument"}, {"id", second}});
    settle();
    sim.dialogs().answerAlert(1);
    settle();
    EXPECT_TRUE(note(second).deleted.value_or(false));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(sim.workspace().trashed.size(), 1u);
    EXPECT_EQ(sim.workspace().trashed[0].path, file);
    EXPECT_EQ(sim.workspace().trashed[0].bytes, "Beta\nsecond body");
    EXPECT_EQ(lastLoadedLibrary(), libraryOnDisk());
    EXPECT_TRUE(notices().empty());
}

TEST_F(Sync, TrashThatFailsOrMeetsAChangedNoteKeepsTheNoteWithTheNotice) {
    startSynced();
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"the trash refuses", [&] { sim.workspace().trashFailure = std::errc::permission_denied; }},
        {"the note changed while the alert was open",
         [&] {
             sim.workspace().trashFailure.reset();
             type(second, "Beta\nchanged while asked", 2);
             settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page().clearScripts();
        post({{"type", "trashDocument"}, {"id", second}});
        settle();
        c.meanwhile();
        sim.dialogs().answerAlert(1);
        settle();
        EXPECT_EQ(notices(), std::vector<std::string>{noticeCall(trashFailed)});
        EXPECT_FALSE(note(second).deleted.value_or(false));
        EXPECT_TRUE(sim.workspace().trashed.empty());
    }
}

TEST_F(Sync, FileActionsWaitForTheLibrary) {
    launch({"--background"});
    post({{"type", "revealDocument"}, {"id", "00000000-0000-0000-0000-000000000001"}});
    post({{"type", "trashDocument"}, {"id", "00000000-0000-0000-0000-000000000001"}});
    app->storage().sync();
    EXPECT_EQ(storage().pending(), 1u) << "only the loading";
    EXPECT_FALSE(app->storage().isSyncing());
}

} // namespace
} // namespace zenmirl::testing
