// The main menu as built at launch, the tab and text context menus the page asks for, and where each
// item's choice ends up: a page call, a delegate command or an action for the focused view.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/AppFixture.hpp"

#include <functional>
#include <optional>

namespace zenmirl::testing {
namespace {

using nlohmann::json;
using platform::Menu;
using platform::MenuItem;
using platform::StandardAction;
namespace Flag = platform::ModifierFlag;

// Has the form of a UUID, which the tab menu demands before it opens.
const std::string noteID = "00000000-0000-0000-0000-000000000001";

// The tests build the menus through a launch or a page message, choose an item by its title and
// look at the traces: scripts run in the page, standard actions sent to the application, or
// changes in the simulated platform. The helpers that look up menus or the page dereference them
// directly, so the launch has to come first.
class Menus : public AppFixture {
protected:
    const Menu& mainMenu() { return *sim.application().mainMenu(); }
    // The index is the position in the menu bar: 0 for the application menu, then 文件, 编辑 and 显示.
    // An index beyond them throws.
    const Menu& submenu(std::size_t index) { return *mainMenu().items().at(index)->submenu(); }

    static std::shared_ptr<MenuItem> item(const Menu& menu, const std::string& title) {
        for (const auto& candidate : menu.items())
            if (candidate->title() == title)
                return candidate;
        // Throwing ends the test with the missing title in the message, where a null result would
        // be dereferenced by the callers.
        throw std::runtime_error("no item " + title);
    }
    // Looks through the submenus in menu-bar order and returns the first match, so a title used in
    // two menus would find only the earlier item.
    std::shared_ptr<MenuItem> mainItem(const std::string& title) {
        for (const auto& top : mainMenu().items())
            for (const auto& candidate : top->submenu()->items())
                if (candidate->title() == title)
                    return candidate;
        throw std::runtime_error("no main-menu item " + title);
    }

    // Titles and enabled states of the popped-up menu; "-" for a separator.
    std::vector<std::pair<std::string, bool>> popped() const {
        // Needs a menu that is up; the tests assert that poppedMenu is not null before they call
        // this.
        std::vector<std::pair<std::string, bool>> shown;
        for (const auto& entry : page().poppedMenu->items())
            shown.emplace_back(entry->isSeparator() ? "-" : entry->title(), entry->isEnabled());
        return shown;
    }
    // The const members need a const page. Declaring it here hides the fixture's page(), which is
    // why the using-declaration below brings that one back for the tests that change the page.
    const platform::sim::SimWebView& page() const { return *sim.webViews().at(0); }
    using AppFixture::page;

    // The page calls made, without the trigger and permission reports that opening any menu sends.
    std::vector<std::string> pageCalls() const {
        // Covers the scripts since the last clearScripts(), in the order they were run.
        std::vector<std::string> made;
        for (const auto& script : page().scripts)
            if (!script.text.starts_with("window.zenMirl.monitoring(") &&
                !script.text.starts_with("window.zenMirl.triggers("))
                made.push_back(script.text);
        return made;
    }

    // What choosing an item should lead to: one page call, or one action for the focused view.
    struct Choice {
        // At most one of script and action is set in the cases below; the one left empty is
        // checked too, as something that must not happen.
        std::string title;
        std::optional<std::string> script;
        std::optional<StandardAction> action;
    };
    // Runs `choose` and checks that exactly the expected call or action came of it.
    void expectOutcome(const Choice& c, const std::function<void()>& choose) {
        SCOPED_TRACE(c.title);
        page().clearScripts();
        // The scripts can be cleared but the sent actions are left to accumulate, so the earlier
        // count is kept and only the growth is compared.
        auto actionsBefore = sim.application().sentActions().size();
        choose();
        settle();
        // Compares the complete list, so a second or unrelated page call fails as well as a
        // missing one.
        EXPECT_EQ(pageCalls(), c.script ? std::vector<std::string>{*c.script} : std::vector<std::string>{});
        const auto& actions = sim.application().sentActions();
        // Asserted and not merely expected, so that back() below is read only when an action has
        // been added.
        ASSERT_EQ(actions.size(), actionsBefore + (c.action ? 1 : 0));
        if (c.action) {
            EXPECT_EQ(actions.back(), *c.action);
        }
    }

    // Chooses the item of the popped-up menu as the platform does: the menu closes, then the action.
    void choose(const std::string& title) { page().closeMenu(&sim.application(), title); }
};

TEST_F(Menus, TheMainMenuHasItsItemsKeysAndSubmenusInOrder) {
    start();
    // One expected item. A row titled "-" stands for a separator, and its other fields are
    // placeholders that are not compared.
    struct Row {
        std::string title;
        std::string key;
        std::uint64_t mask;
        bool enabled;
    };
    // Items without a key carry this mask too. Where two items share a key the mask tells them
    // apart, as with z for undo and redo or f for find and replace.
    const auto cmd = Flag::command;
    const std::vector<std::pair<std::string, std::vector<Row>>> expected = {
        {"",
         {{"检查更新…", "", cmd, true},
          {"打开草稿", "", cmd, true},
          {"开始触发测试（60 秒）", "", cmd, true},
          {"启用顶部触发…", "", cmd, true},
          {"登录时启动", "", cmd, true},
          {"-", "", cmd, true},
          {"退出Zenmirl", "q", cmd, true}}},
        {"文件",
         {{"新建标签", "t", cmd, true},
          {"恢复最近关闭的标签", "", cmd, true},
          {"关闭窗口", "w", cmd, true},
          {"-", "", cmd, true},
          {"选择同步文件夹…", "", cmd, true},
          {"在文件管理器中显示同步文件夹", "", cmd, true},
          {"在文件管理器中显示恢复副本", "", cmd, true}}},
        {"编辑",
         {{"撤销", "z", cmd, true},
          {"重做", "z", 0x120000, true},
          {"-", "", cmd, true},
          {"剪切", "x", cmd, true},
          {"复制", "c", cmd, true},
          {"粘贴", "v", cmd, true},
          {"全选", "a", cmd, true},
          {"-", "", cmd, true},
          {"查找", "f", cmd, true},
          {"替换", "f", 0x180000, true}}},
        {"显示",
         {{"放大字号", "+", cmd, true},
          {"缩小字号", "-", cmd, true},
          {"恢复默认字号", "0", cmd, true},
          {"-", "", cmd, true},
          {"在托盘显示图标", "", cmd, true}}},
    };
    // The sizes are asserted first, here and for each submenu, because the loops index both lists
    // with the same counter.
    ASSERT_EQ(mainMenu().items().size(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        const auto& holder = *mainMenu().items()[m];
        EXPECT_EQ(holder.title(), expected[m].first);
        EXPECT_FALSE(holder.hasAction()) << "a top-level item only holds its menu";
        const Menu& menu = submenu(m);
        EXPECT_EQ(menu.title(), expected[m].first);
        ASSERT_EQ(menu.items().size(), expected[m].second.size()) << expected[m].first;
        for (std::size_t i = 0; i < menu.items().size(); ++i) {
            const auto& shown = *menu.items()[i];
            const auto& row = expected[m].second[i];
            SCOPED_TRACE(expected[m].first + " / " + row.title);
            EXPECT_EQ(shown.isSeparator() ? "-" : shown.title(), row.title);
            if (shown.isSeparator())
                continue;
            EXPECT_EQ(shown.keyEquivalent(), row.key);
            EXPECT_EQ(shown.keyEquivalentModifierMask(), row.mask);
            EXPECT_EQ(shown.isEnabled(), row.enabled);
            // An enabled item must have an action and a disabled one must not, so no item looks
            // usable without doing something.
            EXPECT_EQ(shown.hasAction(), row.enabled);
        }
    }
    // These compare pointers, so the delegate must hold the very items in the menu; changing the
    // state of a copy would not show there.
    EXPECT_EQ(app->statusToggle(), item(submenu(3), "在托盘显示图标"));
    EXPECT_EQ(app->loginToggle(), item(submenu(0), "登录时启动"));
}

TEST_F(Menus, PageCommandsAndStandardActionsOfTheMainMenu) {
    start();
    // The order of the font rows matters because each starts from the size the one before left: 14
    // grows to 15, the reset gives 14, and shrinking gives 13, which is also the value stored at
    // the end. Find and replace lead to the same page call.
    const std::vector<Choice> cases = {
        {"新建标签", "window.zenMirl.newTab()", {}},
        {"撤销", "window.zenMirl.undo()", {}},
        {"重做", "window.zenMirl.redo()", {}},
        {"查找", "window.zenMirl.find(true)", {}},
        {"替换", "window.zenMirl.find(true)", {}},
        {"放大字号", "window.zenMirl.setFontSize(15)", {}},
        {"恢复默认字号", "window.zenMirl.setFontSize(14)", {}},
        {"缩小字号", "window.zenMirl.setFontSize(13)", {}},
        {"剪切", {}, StandardAction::cut},
        {"复制", {}, StandardAction::copy},
        {"粘贴", {}, StandardAction::paste},
        {"全选", {}, StandardAction::selectAll},
        {"退出Zenmirl", {}, StandardAction::terminate},
    };
    for (const auto& c : cases)
        expectOutcome(c, [&] { EXPECT_TRUE(mainItem(c.title)->perform(sim.application())); });
    EXPECT_EQ(sim.defaults().values.at("editorFontSize"), json(13));
    EXPECT_FALSE(sim.application().terminated()) << "quitting goes through the responder chain";
}

// A main-menu item whose command is the delegate's own, and the trace that command leaves.
struct DelegateCommand {
    std::string name;
    std::string title;
    // Must be false before the command and true after it; it gets the platform and the delegate,
    // since some commands leave their trace in one and some in the other.
    std::function<bool(platform::sim::SimPlatform&, AppDelegate&)> happened;
};

class MainMenuCommand : public Menus, public ::testing::WithParamInterface<DelegateCommand> {};

TEST_P(MainMenuCommand, ReachesTheDelegate) {
    // With the permission withheld the request for monitoring is still open, so choosing that item
    // can raise the count of requests from 0 to 1.
    sim.eventTaps().permission = false;
    start();
    const auto& c = GetParam();
    // A trace that is already there would make the final expectation true without the command
    // having done anything.
    ASSERT_FALSE(c.happened(sim, *app));
    mainItem(c.title)->perform(sim.application());
    settle();
    EXPECT_TRUE(c.happened(sim, *app));
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MainMenuCommand,
    ::testing::Values(
        DelegateCommand{"OpenDraft", "打开草稿",
                        [](auto& sim, auto&) { return sim.panels().at(0)->isVisible(); }},
        DelegateCommand{"CheckForUpdates", "检查更新…",
                        [](auto& sim, auto&) { return sim.updaters().at(0)->checks == 1; }},
        DelegateCommand{"TriggerTest", "开始触发测试（60 秒）",
                        [](auto&, auto& app) { return app.summoner().isTriggerTestRunning(); }},
        DelegateCommand{
            "ToggleStatusIcon", "在托盘显示图标",
            [](auto& sim, auto&) { return sim.statusItems().size() == 1 && sim.statusItems()[0]->visible; }},
        DelegateCommand{"LaunchAtLogin", "登录时启动",
                        [](auto& sim, auto&) { return sim.loginItem().entry; }},
        DelegateCommand{"RequestMonitoring", "启用顶部触发…",
                        [](auto& sim, auto&) { return sim.eventTaps().requests == 1; }},
        DelegateCommand{"ReopenTab", "恢复最近关闭的标签",
                        [](auto& sim, auto&) {
                            return !sim.webViews().at(0)->scriptsStartingWith("window.zenMirl.load(").empty();
                        }},
        DelegateCommand{"ChooseFolder", "选择同步文件夹…",
                        [](auto& sim, auto&) { return sim.dialogs().openChooser() != nullptr; }},
        DelegateCommand{"RevealFolder", "在文件管理器中显示同步文件夹",
                        [](auto& sim, auto& app) {
                            return sim.workspace().shownInFileManager ==
                                   std::vector<std::filesystem::path>{app.storage().syncFolder()};
                        }},
        DelegateCommand{"RevealRecovery", "在文件管理器中显示恢复副本",
                        [](auto& sim, auto& app) {
                            return sim.workspace().selectedInFileManager ==
                                   std::vector<std::filesystem::path>{app.storage().recoveryFile()};
                        }}),
    [](const auto& test) { return test.param.name; });

TEST_F(Menus, CloseWindowHidesTheShownPanelAtOnce) {
    start();
    // The panel has to be visible first, otherwise closing it would prove nothing.
    app->openDraft();
    settle();
    ASSERT_TRUE(window().isVisible());
    // Neither settle() nor advance() follows, so the panel must be hidden by the time the command
    // returns, without waiting for an animation.
    mainItem("关闭窗口")->perform(sim.application());
    EXPECT_FALSE(window().isVisible());
}

TEST_F(Menus, CommandsBeforeThePageIsReadyAreDropped) {
    // The launch is made without ready(), so the page has not reported yet and cannot take calls.
    launch({"--background"});
    for (const char* title : {"新建标签", "撤销", "查找", "放大字号"})
        mainItem(title)->perform(sim.application());
    settle();
    EXPECT_TRUE(pageCalls().empty());
    EXPECT_EQ(app->fontSize(), 15) << "the size still changes and is stored";
    EXPECT_EQ(sim.defaults().values.at("editorFontSize"), json(15));
}

TEST_F(Menus, OpeningAMenuHoldsThePanelAndRetriesTheEventTap) {
    sim.eventTaps().permission = false;
    start();
    ASSERT_EQ(sim.eventTaps().live(), nullptr);
    sim.eventTaps().permission = true;
    // Opened and closed directly, without choosing an item, so that only the notifications of the
    // menu are at work.
    Menu& file = *mainMenu().items().at(1)->submenu();
    file.willOpen();
    EXPECT_TRUE(app->presenter().isMenuOpen());
    EXPECT_NE(sim.eventTaps().live(), nullptr) << "a permission granted meanwhile is picked up";
    // One report is expected, carrying the new state of the tap.
    EXPECT_EQ(calls("window.zenMirl.monitoring("),
              std::vector<std::string>{"window.zenMirl.monitoring(true)"});
    file.didClose();
    EXPECT_FALSE(app->presenter().isMenuOpen());

    post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 1}, {"y", 2}});
    EXPECT_TRUE(app->presenter().isMenuOpen()) << "a context menu holds the panel for as long as it is up";
    // Closing without a title stands for dismissing the menu, which must release the panel just as
    // a choice does.
    page().closeMenu();
    EXPECT_FALSE(app->presenter().isMenuOpen());
}

TEST_F(Menus, TheTabMenuNeedsAUUIDAndAPosition) {
    start();
    // Each row spoils one field and keeps the others valid, so a refusal can be put down to that
    // field.
    const std::vector<std::pair<std::string, json>> refused = {
        {"no id", {{"x", 1}, {"y", 2}}},
        {"id not a string", {{"id", 1}, {"x", 1}, {"y", 2}}},
        {"id not a UUID", {{"id", "abc"}, {"x", 1}, {"y", 2}}},
        {"id that would break out of the call", {{"id", noteID + "',1);alert('"}, {"x", 1}, {"y", 2}}},
        {"no x", {{"id", noteID}, {"y", 2}}},
        {"y not a number", {{"id", noteID}, {"x", 1}, {"y", "2"}}},
    };
    // Taken by value because the type is added to the body before it is posted.
    for (auto [name, body] : refused) {
        body["type"] = "tabContextMenu";
        post(body);
        EXPECT_EQ(page().poppedMenu, nullptr) << name;
    }
}

TEST_F(Menus, TheTabMenuEnablesTheFoldItemsOnlyForATabWithFolds) {
    start();
    // Only a boolean true counts as having folds; a missing field and the text "yes" leave both
    // items disabled.
    const std::vector<std::pair<json, bool>> cases = {
        {json::object(), false},
        {{{"hasFolds", false}}, false},
        {{{"hasFolds", "yes"}}, false},
        {{{"hasFolds", true}}, true},
    };
    for (auto [body, enabled] : cases) {
        SCOPED_TRACE(body.dump());
        body.update({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 40.5}, {"y", 12}});
        post(body);
        ASSERT_NE(page().poppedMenu, nullptr);
        EXPECT_EQ(popped(),
                  (std::vector<std::pair<std::string, bool>>{
                      {"在文件管理器中显示", true}, {"折叠所有块", enabled}, {"展开所有块", enabled}}));
        // With automatic enabling off, the states derived from hasFolds are the ones that stay.
        EXPECT_FALSE(page().poppedMenu->autoenablesItems());
        for (const auto& entry : page().poppedMenu->items())
            EXPECT_EQ(entry->representedObject(), json(noteID));
        EXPECT_EQ(page().poppedAt, (platform::Point{40.5, 12}));
        // Takes the menu down, so the not-null check in the next round cannot be met by the menu
        // of this one.
        page().closeMenu();
    }
}

TEST_F(Menus, TabMenuChoicesSendTheFoldCallsForThatNote) {
    start();
    // Both items use the same call; its second argument is true to fold and false to unfold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"折叠所有块", "window.zenMirl.allFolds('" + noteID + "',true)"},
        {"展开所有块", "window.zenMirl.allFolds('" + noteID + "',false)"},
    };
    for (const auto& [title, script] : cases) {
        page().clearScripts();
        // hasFolds has to be true, since otherwise the two items are disabled and choosing them
        // does nothing. The menu is posted anew in each round because a choice closes it.
        post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 1}, {"y", 2}, {"hasFolds", true}});
        choose(title);
        settle();
        EXPECT_EQ(calls("window.zenMirl.allFolds("), std::vector<std::string>{script});
    }
}

TEST_F(Menus, TabMenuRevealShowsTheNoteFile) {
    auto folder = temp.path() / "sync";
    // Set before start(), as the folder is read from the settings during the launch.
    sim.defaults().values["syncFolder"] = folder.string();
    start();
    type(noteID, "Alpha\nbody", 1);
    settle();
    // Brings the two-second timer due, and the settle() after it lets the resulting writes finish,
    // so that the note is on disk with a file name.
    sim.advance(2);
    settle();
    std::filesystem::path file;
    // The application picks the file name, so it is looked up in the stored library. If the note
    // were missing, file would stay empty and the final comparison would fail.
    for (const auto& note : libraryOnDisk().notes)
        if (note.id == noteID)
            file = folder / note.fileName.value();
    post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 1}, {"y", 2}});
    choose("在文件管理器中显示");
    settle();
    EXPECT_EQ(sim.workspace().selectedInFileManager, std::vector<std::filesystem::path>{file});
}

// The tab menu's fold items call the page with the note they were made for; the page's call itself
// lets nothing but a UUID into its script, whoever asks.
TEST_F(Menus, TheFoldCallLetsOnlyAUUIDIntoItsScript) {
    start();
    for (const std::string& id : {std::string(), std::string("abc"), noteID + "',true);window.close();('"}) {
        app->page().allFolds(id, true);
        app->page().allFolds(id, false);
    }
    settle();
    EXPECT_TRUE(pageCalls().empty());
}

TEST_F(Menus, TheEditorMenuFollowsTheFieldsThePageSends) {
    using Shown = std::vector<std::pair<std::string, bool>>;
    // Cut and copy follow hasSelection, while paste and select all are enabled in both lists.
    const Shown edits = {{"剪切", false}, {"复制", false}, {"粘贴", true}, {"全选", true}};
    const Shown selected = {{"剪切", true}, {"复制", true}, {"粘贴", true}, {"全选", true}};
    // Joins the variable upper part and the edit items with a separator between them. The upper
    // part is taken by value because it is extended in place.
    auto shown = [](Shown above, const Shown& below) {
        above.emplace_back("-", true);
        above.insert(above.end(), below.begin(), below.end());
        return above;
    };
    // Missing fields and fields of the wrong type give the same menu: a title of 3 falls back to
    // the standard title, and "true" as text does not enable the item. The item that removes a
    // fold mark exists only when existing is true; otherwise it is left out, not shown disabled.
    const std::vector<std::pair<json, Shown>> cases = {
        {json::object(), shown({{"折叠所选行", false}, {"按状态和层级排序", false}}, edits)},
        {{{"title", "折叠 3 行"}, {"enabled", true}, {"sortTitle", "排序 3 行"}, {"sortEnabled", true}},
         shown({{"折叠 3 行", true}, {"排序 3 行", true}}, edits)},
        {{{"title", 3}, {"enabled", "true"}, {"sortTitle", false}},
         shown({{"折叠所选行", false}, {"按状态和层级排序", false}}, edits)},
        {{{"existing", true}, {"hasSelection", true}},
         shown({{"折叠所选行", false}, {"按状态和层级排序", false}, {"取消折叠标记", true}}, selected)},
        {{{"existing", false}, {"hasSelection", false}},
         shown({{"折叠所选行", false}, {"按状态和层级排序", false}}, edits)},
    };
    start();
    for (auto [body, expected] : cases) {
        SCOPED_TRACE(body.dump());
        body.update({{"type", "editorContextMenu"}, {"x", 5}, {"y", 6}});
        post(body);
        ASSERT_NE(page().poppedMenu, nullptr);
        EXPECT_EQ(popped(), expected);
        EXPECT_FALSE(page().poppedMenu->autoenablesItems());
        // The context menu repeats commands of the main menu but shows no keys for them.
        for (const auto& entry : page().poppedMenu->items())
            EXPECT_EQ(entry->keyEquivalent(), "");
        page().closeMenu();
    }
    post({{"type", "editorContextMenu"}, {"y", 6}});
    // A null coordinate is treated like a missing one.
    post({{"type", "editorContextMenu"}, {"x", 5}, {"y", nullptr}});
    EXPECT_EQ(page().poppedMenu, nullptr) << "no menu without a position";
}

TEST_F(Menus, EditorMenuChoicesReachThePageOrTheFocusedView) {
    start();
    const std::vector<Choice> cases = {
        {"折叠所选行", "window.zenMirl.foldAction()", {}},
        {"取消折叠标记", "window.zenMirl.foldAction(true)", {}},
        {"按状态和层级排序", "window.zenMirl.sortSelection()", {}},
        {"剪切", {}, StandardAction::cut},
        {"复制", {}, StandardAction::copy},
        {"粘贴", {}, StandardAction::paste},
        {"全选", {}, StandardAction::selectAll},
    };
    // Every optional field is set so that all items are present and enabled; without existing, for
    // one, there would be no item to remove the fold mark.
    const json everythingEnabled = {{"type", "editorContextMenu"},
                                    {"x", 5},
                                    {"y", 6},
                                    {"enabled", true},
                                    {"sortEnabled", true},
                                    {"existing", true},
                                    {"hasSelection", true}};
    // Opening the menu belongs to the measured step, so a page call or action caused by the mere
    // opening would fail the case too.
    for (const auto& c : cases)
        expectOutcome(c, [&] {
            post(everythingEnabled);
            choose(c.title);
        });
}

TEST_F(Menus, DisabledContextItemsDoNothingWhenChosen) {
    start();
    post({{"type", "editorContextMenu"}, {"x", 5}, {"y", 6}});
    // Without enabled in the message this item is disabled. The menu still closes, but no page
    // call may follow.
    choose("折叠所选行");
    post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 1}, {"y", 2}});
    // The same for the tab menu, whose fold items are disabled because hasFolds is missing.
    choose("折叠所有块");
    settle();
    EXPECT_TRUE(pageCalls().empty());
}

TEST_F(Menus, ContextMenusOpenAtThePagePositionInEitherOrientation) {
    start();
    // An unflipped view counts y from its bottom edge, whereas the page sends y from the top. The
    // position is therefore mirrored: in a view 600 high, y 6 becomes 594. In a flipped view y
    // passes through unchanged, as the tab menu test shows with 12.
    page().flipped = false;
    double height = page().bounds().height();
    post({{"type", "editorContextMenu"}, {"x", 5}, {"y", 6}});
    EXPECT_EQ(page().poppedAt, (platform::Point{5, height - 6}));
    page().closeMenu();
    post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 7}, {"y", 8}});
    EXPECT_EQ(page().poppedAt, (platform::Point{7, height - 8}));
}

TEST_F(Menus, InTheSmokeTestOnlyTheFoldPreviewOpensTheEditorMenu) {
    std::filesystem::create_directories(sim.paths().selfTestFolder());
    // Both arguments are given, yet the menu stays shut at first: what counts is that the fold
    // preview has been reached, not that it was asked for.
    launch({"--smoke-test", "--fold-preview"});
    const json body = {{"type", "editorContextMenu"}, {"x", 5}, {"y", 6}};
    post(body);
    EXPECT_EQ(page().poppedMenu, nullptr);
    // The self-test runs its checks and ends in the fold preview.
    ready();
    settle();
    sim.advance(1);
    settle();
    // Makes sure the self-test has got as far as the preview, so that the same message as before
    // now meets a different state.
    ASSERT_TRUE(app->isPreviewingFolds());
    post(body);
    ASSERT_NE(page().poppedMenu, nullptr);
    EXPECT_TRUE(app->presenter().isMenuOpen());
    EXPECT_TRUE(sim.eventTaps().taps().empty()) << "the smoke test never starts the tap";
    page().closeMenu();
    EXPECT_FALSE(app->presenter().isMenuOpen());
}

TEST_F(Menus, MenuActionsOutlivingTheDelegateDoNothing) {
    start();
    // Both items are kept by shared pointers, so they survive the delegate, as a menu still on
    // screen could.
    auto chosen = mainItem("新建标签");
    // hasFolds enables the fold item; were it disabled, its silence would say nothing about the
    // missing delegate.
    post({{"type", "tabContextMenu"}, {"id", noteID}, {"x", 1}, {"y", 2}, {"hasFolds", true}});
    auto collapse = item(*page().poppedMenu, "折叠所有块");
    // The application and the fixture each hold the delegate, so both references must go before it
    // is destroyed.
    sim.application().setDelegate({});
    app.reset();
    // The item still has its action and reports that it was performed; the action itself has to
    // notice that the delegate is gone.
    EXPECT_TRUE(chosen->perform(sim.application()));
    EXPECT_TRUE(collapse->perform(sim.application()));
    EXPECT_TRUE(pageCalls().empty());
}

} // namespace
} // namespace zenmirl::testing
