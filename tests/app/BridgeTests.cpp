// The editor bridge: which page messages are accepted, what malformed ones leave alone, the ready
// handshake's choices, the navigation policy and the recovery after the content process died.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/AppFixture.hpp"

#include <limits>

namespace zenmirl::testing {
namespace {

using nlohmann::json;

// This start() hides the fixture's, which is not virtual, and adds reading the note's id. The id
// can be read only after the fixture's start() has drained the queues, because the recovery file
// is read from disk.
class Bridge : public AppFixture {
protected:
    // A launched application whose page is ready and whose library is loaded and synced once.
    void start(std::vector<std::string> arguments = {"--background"}) {
        AppFixture::start(std::move(arguments));
        id = activeID();
    }

    // The note that was active at the end of start(); it stays empty in tests that call launch()
    // directly.
    std::string id;
};

TEST_F(Bridge, MalformedMessagesChangeNothing) {
    start();
    const std::string other = "00000000-0000-0000-0000-0000000000B2";
    struct Case {
        const char* name;
        json body;
    };
    const Case cases[] = {
        {"a body that is no object", json::array({"changed", id})},
        {"a string body", "changed"},
        {"a null body", nullptr},
        {"no type", {{"id", id}, {"text", "x"}, {"generation", 1}}},
        {"a type that is no string", {{"type", 7}, {"id", id}}},
        {"an unknown type", {{"type", "explode"}, {"id", id}}},
        {"changed without id", {{"type", "changed"}, {"text", "x"}, {"generation", 1}}},
        {"changed with a numeric id", {{"type", "changed"}, {"id", 5}, {"text", "x"}, {"generation", 1}}},
        {"changed without text", {{"type", "changed"}, {"id", id}, {"generation", 1}}},
        {"changed with an array text",
         {{"type", "changed"}, {"id", id}, {"text", json::array()}, {"generation", 1}}},
        {"changed without generation", {{"type", "changed"}, {"id", id}, {"text", "x"}}},
        {"changed with a fractional generation",
         {{"type", "changed"}, {"id", id}, {"text", "x"}, {"generation", 1.5}}},
        {"changed with a boolean generation",
         {{"type", "changed"}, {"id", id}, {"text", "x"}, {"generation", true}}},
        {"changed with a string generation",
         {{"type", "changed"}, {"id", id}, {"text", "x"}, {"generation", "1"}}},
        {"changed with a generation beyond 64 bits",
         {{"type", "changed"},
          {"id", id},
          {"text", "x"},
          {"generation", std::numeric_limits<std::uint64_t>::max()}}},
        {"changed with a huge float generation",
         {{"type", "changed"}, {"id", id}, {"text", "x"}, {"generation", 1e300}}},
        {"folds with undecodable folds",
         {{"type", "folds"},
          {"id", id},
          {"generation", 0},
          {"folds", json::array({{{"from", "a"}, {"to", 2}}})}}},
        {"folds with a fold that is no object",
         {{"type", "folds"}, {"id", id}, {"generation", 0}, {"folds", {1, 2}}}},
        {"folds without folds", {{"type", "folds"}, {"id", id}, {"generation", 0}}},
        {"folds without generation", {{"type", "folds"}, {"id", id}, {"folds", json::array()}}},
        {"select without id", {{"type", "select"}}},
        {"select with an object id", {{"type", "select"}, {"id", {{"id", other}}}}},
        {"closeTab with a null id", {{"type", "closeTab"}, {"id", nullptr}}},
        {"reorderTabs without ids", {{"type", "reorderTabs"}}},
        {"reorderTabs with a number among the ids", {{"type", "reorderTabs"}, {"ids", {other, 3}}}},
        {"reorderTabs with a string for ids", {{"type", "reorderTabs"}, {"ids", other}}},
        {"revealDocument without id", {{"type", "revealDocument"}}},
        {"trashDocument with a numeric id", {{"type", "trashDocument"}, {"id", 1}}},
        {"shortcut with group 3", {{"type", "shortcut"}, {"group", 3}, {"value", false}}},
        {"shortcut with group -1", {{"type", "shortcut"}, {"group", -1}, {"value", false}}},
        {"shortcut without value", {{"type", "shortcut"}, {"group", 1}}},
        {"animationSettings with hideMs 10001",
         {{"type", "animationSettings"}, {"disabled", true}, {"showMs", 100}, {"hideMs", 10001}}},
        {"animationSettings with hideMs -1",
         {{"type", "animationSettings"}, {"disabled", true}, {"showMs", 100}, {"hideMs", -1}}},
        {"animationSettings without disabled",
         {{"type", "animationSettings"}, {"showMs", 100}, {"hideMs", 100}}},
        {"animationSettings with a string duration",
         {{"type", "animationSettings"}, {"disabled", false}, {"showMs", "100"}, {"hideMs", 100}}},
        {"guideState with step 8",
         {{"type", "guideState"}, {"state", {{"step", 8}, {"done", true}, {"demoID", "d"}}}}},
        {"guideState without done", {{"type", "guideState"}, {"state", {{"step", 1}, {"demoID", "d"}}}}},
        {"guideState without demoID", {{"type", "guideState"}, {"state", {{"step", 1}, {"done", false}}}}},
        {"guideState with a state that is no object", {{"type", "guideState"}, {"state", "done"}}},
        {"guidePractice with another kind", {{"type", "guidePractice"}, {"kind", "mouse"}}},
        {"guidePractice without kind", {{"type", "guidePractice"}}},
    };
    std::string before = mirl::encodeLibrary(libraryOnDisk());
    auto settingsBefore = sim.defaults().values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        post(c.body);
        EXPECT_EQ(storage().pending(), 0u) << "nothing reaches the store";
        EXPECT_EQ(sim.dialogs().alertsShown + sim.dialogs().choosersShown, 0);
    }
    settle();
    EXPECT_EQ(mirl::encodeLibrary(libraryOnDisk()), before);
    EXPECT_EQ(sim.defaults().values, settingsBefore);
    EXPECT_EQ(app->presenter().showAnimationMs(), 200);
    EXPECT_EQ(app->presenter().hideAnimationMs(), 200);
    EXPECT_FALSE(app->presenter().animationsDisabled());
    EXPECT_FALSE(app->presenter().isGuideActive());
    EXPECT_TRUE(page().scripts.empty()) << "nothing is reported back";
}

TEST_F(Bridge, LargeAndDeeplyNestedMessagesAreHandledByTheirFieldsAlone) {
    start();
    json deep = json::object();
    for (int level = 0; level < 2000; ++level)
        deep = json{{"inner", deep}, {"type", "changed"}};
    std::string big(4 << 20, 'x');
    post({{"type", "changed"},
          {"id", id},
          {"text", big},
          {"generation", 3},
          {"extra", deep},
          {"folds", deep}});
    post({{"type", std::string(1 << 20, 'r')}});
    post(deep);
    settle();
    auto note = libraryOnDisk().notes.at(0);
    EXPECT_EQ(note.text.size(), big.size());
    EXPECT_FALSE(note.folds.has_value());
    EXPECT_EQ(calls("window.zenMirl.saved("), std::vector<std::string>{savedCall({{id, 3}})})
        << "the nested body is a changed message without its fields";
}

// The changed bodies are complete and would be stored if they came from the main frame under the
// usual handler name. Each post alters just one of those two conditions, so each is tested by
// itself.
TEST_F(Bridge, MessagesFromAnEmbeddedFrameOrAnotherHandlerAreIgnored) {
    start();
    page().post({{"type", "changed"}, {"id", id}, {"text", "from a frame"}, {"generation", 1}}, false);
    page().post({{"type", "changed"}, {"id", id}, {"text", "other handler"}, {"generation", 1}}, true,
                "other");
    page().post({{"type", "chooseFolder"}}, false);
    EXPECT_EQ(storage().pending(), 0u);
    EXPECT_EQ(sim.dialogs().choosersShown, 0);
}

// Bad folds never block the text: the note is stored with no folds at all. One bad entry discards
// the whole list, including the good entries beside it.
TEST_F(Bridge, ChangedStoresTextGenerationAndOnlyDecodableFolds) {
    start();
    struct Case {
        const char* name;
        json folds;
        std::optional<std::vector<mirl::DraftFold>> stored;
    };
    // The order of the first two cases matters. The first stores a fold and the second expects
    // none, which shows that undecodable folds clear the stored ones instead of leaving them.
    const Case cases[] = {
        {"decodable folds", json::array({{{"from", 1}, {"to", 4}, {"collapsed", true}}}),
         std::vector<mirl::DraftFold>{{1, 4, true}}},
        {"folds as a string", "1-4", std::nullopt},
        {"a fold with a missing field", json::array({{{"from", 1}}}), std::nullopt},
        {"one bad fold among good ones", json::array({{{"from", 1}, {"to", 4}, {"collapsed", true}}, 3}),
         std::nullopt},
    };
    // Raised before each post, so the cases use 11 to 14 and each message is newer than the note
    // already on disk.
    std::int64_t generation = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++generation;
        post({{"type", "changed"},
              {"id", id},
              {"text", c.name},
              {"generation", generation},
              {"folds", c.folds}});
        settle();
        auto note = libraryOnDisk().notes.at(0);
        // The case's name doubles as the text, which proves that the note read back came from this
        // case and not from the one before.
        EXPECT_EQ(note.text, c.name);
        EXPECT_EQ(note.generation, generation);
        EXPECT_EQ(note.folds, c.stored);
    }
}

TEST_F(Bridge, TabMessagesReachTheStore) {
    start();
    const std::string second = "00000000-0000-0000-0000-0000000000B2";
    type(second, "second tab", 1);
    post({{"type", "select"}, {"id", second}});
    post({{"type", "reorderTabs"}, {"ids", {second, id}}});
    post({{"type", "folds"},
          {"id", second},
          {"generation", 1},
          {"folds", json::array({{{"from", 0}, {"to", 3}, {"collapsed", false}}})}});
    settle();
    auto library = libraryOnDisk();
    ASSERT_EQ(library.notes.size(), 2u);
    EXPECT_EQ(library.activeID, second);
    EXPECT_EQ(library.notes[0].id, second);
    EXPECT_EQ(library.notes[0].folds, (std::vector<mirl::DraftFold>{{0, 3, false}}));
    post({{"type", "closeTab"}, {"id", second}});
    settle();
    EXPECT_TRUE(libraryOnDisk().notes[0].closed);
    EXPECT_EQ(calls("window.zenMirl.saved(true").size(), 5u);
}

TEST_F(Bridge, PinAndComposingFollowTheirValueAndAMissingValueIsFalse) {
    start();
    // Moves the clock away from the launch time, so that lastInside can equal the current uptime
    // only if pinning refreshed it.
    sim.advance(3);
    post({{"type", "pin"}, {"value", true}});
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_EQ(app->presenter().lastInside(), sim.clock().uptime());
    post({{"type", "pin"}});
    EXPECT_FALSE(app->presenter().isPinned());
    post({{"type", "pin"}, {"value", false}});
    EXPECT_EQ(calls("window.zenMirl.setPinned("),
              (std::vector<std::string>{"window.zenMirl.setPinned(true)", "window.zenMirl.setPinned(false)",
                                        "window.zenMirl.setPinned(false)"}))
        << "every assignment is told, also one that keeps the value";
    post({{"type", "composing"}, {"value", true}});
    EXPECT_TRUE(app->presenter().isComposing());
    // A string is not taken as true. The flag was true just before, so this also shows that a
    // value of the wrong type resets it.
    post({{"type", "composing"}, {"value", "yes"}});
    EXPECT_FALSE(app->presenter().isComposing());
}

TEST_F(Bridge, AnimationSettingsAreKeptStoredAndSentBack) {
    start();
    // 0 and 10000 are the two ends of the accepted range; the malformed cases use -1 and 10001,
    // one step outside it. The call sent back has the order disabled, show, hide.
    post({{"type", "animationSettings"}, {"disabled", true}, {"showMs", 0}, {"hideMs", 10000}});
    EXPECT_TRUE(app->presenter().animationsDisabled());
    EXPECT_EQ(app->presenter().showAnimationMs(), 0);
    EXPECT_EQ(app->presenter().hideAnimationMs(), 10000);
    EXPECT_EQ(sim.defaults().values.at("showAnimationMs"), json(0));
    EXPECT_EQ(sim.defaults().values.at("hideAnimationMs"), json(10000));
    EXPECT_EQ(sim.defaults().values.at("animationsDisabled"), json(true));
    EXPECT_EQ(calls("window.zenMirl.animationSettings("),
              std::vector<std::string>{"window.zenMirl.animationSettings(true,0,10000)"});
}

// The limit counts characters, not bytes. Each one here takes three bytes in UTF-8, so 100
// characters are 300 bytes and the kept 64 are 192. A cut at 64 bytes would leave 21 characters
// and a broken one.
TEST_F(Bridge, GuideStateKeepsProgressWithTheDemoIDCutAtSixtyFourCharacters) {
    start();
    std::string demo;
    for (int i = 0; i < 100; ++i)
        demo += "文";
    post({{"type", "guideState"}, {"state", {{"step", 7}, {"done", true}, {"demoID", demo}}}});
    EXPECT_FALSE(app->presenter().isGuideActive());
    std::string cut;
    for (int i = 0; i < 64; ++i)
        cut += "文";
    // The message has no waiting field, yet the stored state holds it as false. Step 7 is accepted
    // here, while step 8 is among the malformed cases.
    EXPECT_EQ(sim.defaults().values.at("onboarding"),
              (json{{"step", 7}, {"done", true}, {"demoID", cut}, {"waiting", false}}));
    // The guide counts as active only while it is neither done nor waiting. The last two messages
    // differ in waiting alone.
    post({{"type", "guideState"}, {"state", {{"step", 2}, {"done", false}, {"demoID", "d"}}}});
    EXPECT_TRUE(app->presenter().isGuideActive());
    post({{"type", "guideState"},
          {"state", {{"step", 2}, {"done", false}, {"demoID", "d"}, {"waiting", true}}}});
    EXPECT_FALSE(app->presenter().isGuideActive());
}

TEST_F(Bridge, HideAndGuidePracticeHideAtOnceOtherKindsDoNot) {
    // The empty list replaces the default --background, making this an ordinary launch.
    start({});
    struct Case {
        json body;
        bool hides;
    };
    const Case cases[] = {
        {{{"type", "hide"}}, true},
        {{{"type", "guidePractice"}, {"kind", "shortcut"}}, true},
        {{{"type", "guidePractice"}, {"kind", "edge"}}, true},
        {{{"type", "guidePractice"}, {"kind", "Edge"}}, false},
        {{{"type", "guidePractice"}, {"kind", 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.dump());
        // The panel is opened again for every case because the previous one may have hidden it.
        // Without the assertion after it, a panel that never opened would pass as hidden.
        app->openDraft();
        ASSERT_TRUE(window().isVisible());
        post(c.body);
        // No queue is drained between the post and this check, so the hiding must happen while the
        // message is handled. Kinds are compared exactly: "Edge" does not count as "edge".
        EXPECT_EQ(window().isVisible(), !c.hides);
    }
}

// The bundled page is the only document the view may show: any other, a file among the notes that
// a sync engine brought included, would be handed every note. A link the user clicks goes to the
// browser; one that a script follows goes nowhere.
TEST_F(Bridge, OnlyTheBundledPageIsShownAndAClickedLinkOpensInTheBrowser) {
    start();
    const std::string bundled = "file://" + page().loadedFile.value().string();
    struct Case {
        std::optional<std::string> url;
        bool mainFrame;
        bool userGesture;
        platform::NavigationPolicy policy;
        bool opened;
    };
    using enum platform::NavigationPolicy;
    const Case cases[] = {
        {bundled, true, false, allow, false},
        {bundled + "#top", true, false, allow, false},
        {bundled, false, false, cancel, false},
        {"file://" + (temp.path() / "Notes" / "evil.html").string(), true, true, cancel, false},
        {"file:///usr/share/zenmirl/Editor/index.html", true, false, cancel, false},
        {"https://example.com/", true, true, cancel, true},
        {"mailto:someone@example.com", true, true, cancel, true},
        {"https://example.com/", true, false, cancel, false},
        {"https://example.com/", false, true, cancel, false},
        {"javascript:alert(1)", true, true, cancel, false},
        {"about:blank", true, false, cancel, false},
        {"data:text/html,hi", true, true, cancel, false},
        {"", true, false, cancel, false},
        {std::nullopt, true, false, cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("(no URL)"));
        const auto before = sim.workspace().openedURLs.size();
        EXPECT_EQ(page().navigate(c.url, c.mainFrame, c.userGesture), c.policy);
        ASSERT_EQ(sim.workspace().openedURLs.size(), before + (c.opened ? 1 : 0));
        if (c.opened) {
            EXPECT_EQ(sim.workspace().openedURLs.back(), *c.url);
        }
    }
}

TEST_F(Bridge, PageCallsFailuresAreLoggedAndCallsBeforeReadyAreDropped) {
    launch({"--background"});
    settle();
    // The page has not reported ready, so this call is discarded and not kept for later; the
    // single log line at the end confirms that.
    app->page().notice("dropped");
    EXPECT_TRUE(page().scripts.empty());
    // Staged before the handshake. The result has no value and an error text, which is how a
    // script that threw is reported. The answer arrives on the main queue, so the log is read only
    // after settle().
    page().answer("window.zenMirl.notice(", {std::nullopt, std::string("TypeError: no notice")});
    ready();
    app->page().notice("fails");
    settle();
    EXPECT_EQ(sim.application().logLines(),
              std::vector<std::string>{"Editor bridge error: TypeError: no notice"});
}

TEST_F(Bridge, TheContentProcessDyingTwiceReloadsWithTheCurrentLibraryEachTime) {
    start();
    for (const char* text : {"before the first crash", "before the second crash"}) {
        SCOPED_TRACE(text);
        type(id, text, std::string_view(text).size());
        settle();
        int reloads = page().reloads;
        page().terminateContentProcess();
        EXPECT_FALSE(app->page().isReady());
        app->page().notice("not sent while the page is gone");
        settle();
        EXPECT_EQ(page().reloads, reloads + 1);
        page().clearScripts();
        ready();
        EXPECT_EQ(
            calls("window.zenMirl.load("),
            std::vector<std::string>{"window.zenMirl.load(" + mirl::encodeLibrary(libraryOnDisk()) + ")"});
        EXPECT_EQ(lastLoadedLibrary().notes.at(0).text, text);
        EXPECT_FALSE(page().holdingKeys) << "keys reach the page again";
        settle();
        ASSERT_EQ(notices().size(), 1u);
        EXPECT_NE(notices()[0].find("光标回到原处"), std::string::npos);
    }
    page().clearScripts();
    page().reload();
    ready();
    settle();
    EXPECT_TRUE(notices().empty()) << "only after the process died";
    EXPECT_TRUE(calls("window.zenMirl.resume(").empty());
}

// The page gets back each note's caret as it last reported it and what was typed while it was
// gone; the notice says what was kept and names what was not.
TEST_F(Bridge, AfterTheContentProcessDiedThePageGetsTheCaretsAndTheHeldKeys) {
    // No note has this id, yet its caret is expected back: positions are kept by id without
    // checking the library.
    const std::string other = "00000000-0000-4000-8000-0000000000B2";
    // held is what the view collected while the page was gone: the text, a count of other key
    // presses, and whether an input method was composing. pageAnswer is what resume() returns:
    // true when the text was taken, false when no note could take it, null when nothing came back.
    // said and unsaid are phrases the notice must and must not contain.
    struct Case {
        const char* name;
        platform::HeldInput held;
        bool composing;
        json pageAnswer;
        std::vector<std::string> said;
        std::vector<std::string> unsaid;
        int deaths = 1;
    };
    const Case cases[] = {
        {"nothing typed", {}, false, nullptr, {"光标回到原处"}, {"没有保存", "按键", "输入法"}},
        {"text typed and taken",
         {"ab\n", 0, false},
         false,
         true,
         {"已补在光标处并保存"},
         {"没有保存", "按键"}},
        {"text typed but no note to take it",
         {"ab", 0, false},
         false,
         false,
         {"键入的文字没有保存"},
         {"已补"}},
        {"a page that answers nothing", {"ab", 0, false}, false, nullptr, {"键入的文字没有保存"}, {"已补"}},
        {"shortcuts pressed", {"", 3, false}, false, nullptr, {"另有 3 次按键"}, {"键入的文字"}},
        {"composing in the page", {}, true, nullptr, {"输入法中尚未确认的文字没有保存"}, {}},
        {"composing while the page was gone", {"a", 0, true}, false, true, {"已补", "输入法"}, {}},
        {"composing in the page, which died again before it was back",
         {},
         true,
         nullptr,
         {"输入法中尚未确认的文字没有保存"},
         {},
         2},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last valid report for a note wins, so 2 to 5 is replaced by 3 to 3 two lines below.
        // The refused reports for the other note must leave its 1 to 1 untouched.
        post({{"type", "caret"}, {"id", id}, {"anchor", 2}, {"head", 5}});
        post({{"type", "caret"}, {"id", other}, {"anchor", 1}, {"head", 1}});
        post({{"type", "caret"}, {"id", id}, {"anchor", 3}, {"head", 3}});
        // Reports that break a rule are not kept.
        post({{"type", "caret"}, {"id", "not a uuid"}, {"anchor", 1}, {"head", 1}});
        post({{"type", "caret"}, {"id", other}, {"anchor", -1}, {"head", 1}});
        post({{"type", "caret"}, {"id", other}, {"anchor", 1.5}, {"head", 1}});
        post({{"type", "composing"}, {"value", c.composing}});
        // With two deaths, the page dies again after the reload but before it reports ready. The
        // note about unconfirmed input must survive that second death.
        for (int death = 0; death < c.deaths; ++death) {
            page().terminateContentProcess();
            settle();
        }
        EXPECT_TRUE(page().holdingKeys);
        page().held = c.held;
        settle();
        // Later stagings win, so each case overrides the answer of the one before. It must be in
        // place before ready(), which leads to the resume call.
        page().answer("window.zenMirl.resume(", {c.pageAnswer, std::nullopt});
        page().clearScripts();
        int taken = page().heldInputTaken;
        ready();
        settle();
        // The held input is taken exactly once per handshake, also when nothing was typed.
        EXPECT_EQ(page().heldInputTaken, taken + 1);
        // The expected argument is built with the same JSON library, which sorts object keys, so
        // the order of the two ids does not matter. Dumping the text also escapes it: the line
        // break in the first typed case becomes a backslash and an n.
        json carets = {{id, {3, 3}}, {other, {1, 1}}};
        EXPECT_EQ(calls("window.zenMirl.resume("),
                  std::vector<std::string>{"window.zenMirl.resume(" + carets.dump() + ", " +
                                           json(c.held.text).dump() + ")"});
        ASSERT_EQ(notices().size(), 1u);
        for (const std::string& phrase : c.said)
            EXPECT_NE(notices()[0].find(phrase), std::string::npos) << phrase << "\n" << notices()[0];
        for (const std::string& phrase : c.unsaid)
            EXPECT_EQ(notices()[0].find(phrase), std::string::npos) << phrase << "\n" << notices()[0];
    }
}

// launch() leaves the library still loading, and no queue is drained before the count is read. The
// reload therefore cannot depend on the storage queue finishing first.
TEST_F(Bridge, TheContentProcessDyingBeforeLoadingReloadsAtOnce) {
    launch();
    page().terminateContentProcess();
    EXPECT_EQ(page().reloads, 1);
}

TEST_F(Bridge, BackgroundLaunchKeepsThePanelHiddenAndLeavesHasLaunchedUnwritten) {
    launch({"--background"});
    ready();
    // Draining after the handshake gives a delayed opening its chance to happen before the panel
    // is checked.
    settle();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(sim.defaults().values.count("hasLaunched"), 0u);
}

TEST_F(Bridge, AReopenRequestBeforeThePageIsReadyOpensThePanelAtTheHandshake) {
    // The background launch would keep the panel hidden by itself, so its opening below can only
    // come from the remembered request.
    launch({"--background"});
    EXPECT_TRUE(sim.application().reopen());
    EXPECT_TRUE(app->hasPendingReopen());
    EXPECT_FALSE(window().isVisible());
    ready();
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(app->hasPendingReopen());
    EXPECT_EQ(sim.defaults().values.at("hasLaunched"), json(true));
}

TEST_F(Bridge, AReopenRequestAfterTheHandshakeOpensThePanelAtOnce) {
    start();
    ASSERT_FALSE(window().isVisible());
    EXPECT_TRUE(sim.application().reopen());
    // Read without draining a queue: once the page is ready, the request is carried out directly
    // and nothing is left pending.
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(app->hasPendingReopen());
}

TEST_F(Bridge, AnOrdinaryLaunchOpensThePanelAtTheHandshakeAndTellsThePageEverything) {
    launch();
    ready();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(sim.defaults().values.at("hasLaunched"), json(true));
    // The whole call is used as the prefix, so these check the exact arguments and that each was
    // sent once. Nothing was drained after ready(), so the calls belong to the handshake and do
    // not wait for the library.
    for (const char* call :
         {"window.zenMirl.animationSettings(false,200,200)", "window.zenMirl.shortcuts([0, 1])",
          "window.zenMirl.setFontSize(14)", "window.zenMirl.monitoring(true)"})
        EXPECT_EQ(calls(call).size(), 1u) << call;
}

TEST_F(Bridge, CopyAndPasteFocusTheTextThenSendTheAction) {
    start();
    // Shows the panel first, so that the key state checked after the copy message is the result of
    // that message.
    window().orderFrontRegardless();
    post({{"type", "copy"}});
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_TRUE(sim.application().sentActions().empty()) << "the action waits for the page's focus call";
    // Delivers the answer to the focus call, which releases the copy action. Draining before the
    // paste is posted keeps the two apart, giving one focus call for each action.
    settle();
    post({{"type", "paste"}});
    settle();
    EXPECT_EQ(calls("window.zenMirl.focus()").size(), 2u);
    EXPECT_EQ(sim.application().sentActions(),
              (std::vector<platform::StandardAction>{platform::StandardAction::copy,
                                                     platform::StandardAction::paste}));
}

TEST_F(Bridge, SmokeModeReadsAndWritesNoSettingAndOpensNoStorage) {
    // A stored size that differs from the default: if smoke mode read the settings, the font size
    // would be 20 and not the 14 expected below.
    sim.defaults().values["editorFontSize"] = 20;
    launch({"--smoke-test"});
    ready();
    post({{"type", "pin"}, {"value", true}});
    post({{"type", "animationSettings"}, {"disabled", true}, {"showMs", 10}, {"hideMs", 10}});
    post({{"type", "statusIcon"}, {"value", true}});
    post({{"type", "guideState"}, {"state", {{"step", 1}, {"done", false}, {"demoID", "d"}}}});
    post({{"type", "shortcut"}, {"group", 1}, {"value", false}});
    post({{"type", "changed"},
          {"id", "00000000-0000-0000-0000-000000000001"},
          {"text", "x"},
          {"generation", 1}});
    settle();
    // Lets five seconds pass and drains again, so that a delayed write or timer would show up in
    // the checks.
    sim.advance(5);
    settle();
    EXPECT_TRUE(sim.defaults().reads.empty());
    EXPECT_TRUE(sim.defaults().writes.empty());
    EXPECT_EQ(app->fontSize(), 14);
    // The page gets a fixed library with one empty note, and only once; the changed message before
    // it causes no second load.
    EXPECT_EQ(
        calls("window.zenMirl.load("),
        std::vector<std::string>{
            R"(window.zenMirl.load({"notes":[{"id":"00000000-0000-0000-0000-000000000001","text":"","generation":0}],"activeID":"00000000-0000-0000-0000-000000000001"}))"});
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "home"));
    EXPECT_TRUE(sim.eventTaps().taps().empty());
    EXPECT_TRUE(sim.mainQueue().timers().empty());
    EXPECT_FALSE(sim.screens().hasChangeHandler());
    EXPECT_FALSE(sim.workspace().hasSleepHandlers());
}

} // namespace
} // namespace zenmirl::testing
