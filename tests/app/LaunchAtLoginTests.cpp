// The setting "登录时启动": the settings sheet and the application menu write or remove the login
// entry through the platform, and both show whether the entry exists, also after it went away
// behind the application's back or could not be written.
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/AppFixture.hpp"

namespace zenmirl::testing {
namespace {

using nlohmann::json;

class LaunchAtLogin : public AppFixture {
protected:
    platform::sim::SimLoginItem& entry() { return sim.loginItem(); }
    std::vector<std::string> shown() const { return calls("window.zenMirl.launchAtLogin("); }
    // The sheet's request as the user makes it: the page's message, then the native alert that
    // asks before an entry is written, answered with its first button.
    void request(bool value) {
        post({{"type", "launchAtLogin"}, {"value", value}});
        settle();
        if (value) {
            const auto* alert = sim.dialogs().openAlert();
            ASSERT_NE(alert, nullptr) << "an entry is written only after the user confirms it";
            EXPECT_EQ(alert->configuration.message, "要在登录时启动Zenmirl吗？");
            sim.dialogs().answerAlert(0);
            settle();
        }
    }
};

class LaunchAtLoginShown : public LaunchAtLogin, public ::testing::WithParamInterface<bool> {};

// Runs once without and once with an existing entry. The entry is planted before the launch, and
// the menu item has to match it before the page is ready; the page gets exactly one call, at its
// handshake.
TEST_P(LaunchAtLoginShown, ThePageAndTheMenuShowWhetherAnEntryExistsAtTheHandshake) {
    entry().entry = GetParam();
    launch({"--background"});
    EXPECT_EQ(app->loginToggle()->isOn(), GetParam());
    ready();
    settle();
    EXPECT_EQ(shown(), std::vector<std::string>{std::string("window.zenMirl.launchAtLogin(") +
                                                (GetParam() ? "true" : "false") + ")"});
    EXPECT_TRUE(entry().requests.empty()) << "showing the setting writes nothing";
}

INSTANTIATE_TEST_SUITE_P(LaunchAtLogin, LaunchAtLoginShown, ::testing::Bool());

TEST_F(LaunchAtLogin, TheSheetAndTheMenuWriteAndRemoveTheEntryAndShowTheOutcome) {
    start();
    request(true);
    EXPECT_TRUE(entry().entry);
    EXPECT_TRUE(app->loginToggle()->isOn());
    EXPECT_EQ(shown().back(), "window.zenMirl.launchAtLogin(true)");

    // The menu item carries no value of its own. With the entry present after request(true),
    // choosing it removes the entry.
    ASSERT_TRUE(app->loginToggle()->perform(sim.application()));
    settle();
    EXPECT_FALSE(entry().entry);
    EXPECT_FALSE(app->loginToggle()->isOn());
    EXPECT_EQ(shown().back(), "window.zenMirl.launchAtLogin(false)");
    // The writes are recorded in order, so this list also shows that neither path wrote twice.
    EXPECT_EQ(entry().requests, (std::vector<bool>{true, false}));

    // A value of the wrong type and a missing value are both ignored, which leaves the two earlier
    // writes as the whole record.
    post({{"type", "launchAtLogin"}, {"value", "yes"}});
    post({{"type", "launchAtLogin"}});
    settle();
    EXPECT_EQ(entry().requests, (std::vector<bool>{true, false})) << "only a boolean is a request";
}

// A page that posts the request by itself (its own script, or a document that is not the editor)
// writes nothing until the user answers the native alert; declined or dismissed, the sheet shows
// the entry as it is.
TEST_F(LaunchAtLogin, APageMessageAloneWritesNoEntry) {
    start();
    for (std::optional<std::size_t> answer : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
        post({{"type", "launchAtLogin"}, {"value", true}});
        settle();
        EXPECT_FALSE(entry().entry);
        EXPECT_TRUE(entry().requests.empty());
        EXPECT_TRUE(app->presenter().isMenuOpen()) << "the paper stays while the alert is up";
        ASSERT_TRUE(sim.dialogs().answerAlert(answer));
        settle();
        EXPECT_FALSE(entry().entry);
        EXPECT_TRUE(entry().requests.empty());
        EXPECT_FALSE(app->presenter().isMenuOpen());
        EXPECT_EQ(shown().back(), "window.zenMirl.launchAtLogin(false)");
    }
}

TEST_F(LaunchAtLogin, AnEntryRemovedElsewhereShowsAsOffWhenTheMenuOpens) {
    entry().entry = true;
    start();
    // Nothing announces this change to the delegate, so the item can only be right if opening a
    // menu reads the entry again.
    entry().entry = false;
    app->menuWillOpen(*sim.application().mainMenu());
    EXPECT_FALSE(app->loginToggle()->isOn());
    EXPECT_TRUE(shown().empty()) << "every menu opens this way, the editor's too: the page is not told";
}

TEST_F(LaunchAtLogin, AnEntryThatCannotBeWrittenIsSaidAndTheSettingShowsWhatIsThere) {
    start();
    // The write itself is made to fail, so the requested true must not reach the menu or the page:
    // both go back to the entry, which is still absent.
    entry().failure = std::make_error_code(std::errc::read_only_file_system);
    request(true);
    EXPECT_FALSE(entry().entry);
    EXPECT_FALSE(app->loginToggle()->isOn());
    EXPECT_EQ(shown().back(), "window.zenMirl.launchAtLogin(false)");
    const auto* alert = sim.dialogs().openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->configuration.message, "无法设置登录时启动");
    EXPECT_NE(alert->configuration.informativeText.find("autostart entry"), std::string::npos);
    EXPECT_TRUE(app->presenter().isMenuOpen()) << "the paper stays while the alert is up";
    sim.dialogs().answerAlert(0);
    EXPECT_FALSE(app->presenter().isMenuOpen());
}

TEST_F(LaunchAtLogin, TheSelfTestLeavesTheEntryAlone) {
    // An entry has to exist here, since both calls below would otherwise have nothing to remove
    // and the test would pass without proving anything.
    entry().entry = true;
    launch({"--smoke-test"});
    app->toggleLaunchAtLogin();
    app->setLaunchAtLogin(false);
    EXPECT_TRUE(entry().entry);
    EXPECT_TRUE(entry().requests.empty());
}

} // namespace
} // namespace zenmirl::testing
