// The setting "登录时启动": an entry, kept by the platform, that starts the application in the
// background when the user logs in. The application menu's item and the settings sheet show whether
// the entry exists: the page from the handshake on and after every change, the menu item also
// whenever a menu opens, since the desktop's session settings may remove or switch off the entry at
// any time. The page alone cannot write an entry: the user confirms it in a native alert.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"

#include <system_error>

namespace zenmirl {

void AppDelegate::setLaunchAtLogin(bool enabled) {
    // The self-test leaves the user's login entry as it found it.
    if (context_.smoke)
        return;
    try {
        platform_.loginItem().setEnabled(enabled);
    } catch (const std::system_error& error) {
        platform::AlertConfiguration alert;
        alert.message = enabled ? "无法设置登录时启动" : "无法取消登录时启动";
        alert.informativeText = error.what();
        alert.buttons = {"好"};
        presenter_->setMenuOpen(true);
        platform_.dialogs().runAlert(
            alert, presenter_->sheetParent(),
            weakly([](AppDelegate& app, std::optional<std::size_t>) { app.presenter_->setMenuOpen(false); }));
    }
    updateLaunchAtLogin();
}

// The page asks for the entry; writing one changes what the system starts, so only the user's
// answer to a native alert, which no page can give, writes it. Removing one asks nothing.
void AppDelegate::confirmLaunchAtLogin(bool enabled) {
    if (!enabled || context_.smoke || platform_.loginItem().enabled()) {
        setLaunchAtLogin(enabled);
        return;
    }
    platform::AlertConfiguration alert;
    alert.message = "要在登录时启动Zenmirl吗？";
    alert.informativeText = "每次登录后，Zenmirl会在后台启动，便笺收起，随时可以召唤。";
    alert.buttons = {"登录时启动", "取消"};
    presenter_->setMenuOpen(true);
    platform_.dialogs().runAlert(alert, presenter_->sheetParent(),
                                 weakly([](AppDelegate& app, std::optional<std::size_t> button) {
                                     app.presenter_->setMenuOpen(false);
                                     if (button == 0)
                                         app.setLaunchAtLogin(true);
                                     else
                                         app.updateLaunchAtLogin();
                                 }));
}

void AppDelegate::toggleLaunchAtLogin() {
    setLaunchAtLogin(!platform_.loginItem().enabled());
}

void AppDelegate::updateLaunchAtLogin() {
    bool enabled = !context_.smoke && platform_.loginItem().enabled();
    if (loginToggle_)
        loginToggle_->setOn(enabled);
    page_->launchAtLogin(enabled);
}

} // namespace zenmirl
