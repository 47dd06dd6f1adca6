// The status item with its short menu, and the software-update commands. The icon is made the first
// time it is shown and only hidden afterwards; the application menu's toggle, the stored setting and
// the page always follow the last request.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/PageLiterals.hpp"
#include "Zenmirl/UpdateController.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

namespace zenmirl {

namespace {

using platform::MenuItem;

constexpr platform::Size iconSize{18, 18};

std::shared_ptr<MenuItem> commandItem(AppDelegate& self, const char* title, void (AppDelegate::*command)()) {
    auto item = std::make_shared<MenuItem>(title);
    item->setAction(self.weakly([command](AppDelegate& app, MenuItem&) { (app.*command)(); }));
    return item;
}

std::shared_ptr<platform::Menu> statusMenu(AppDelegate& self) {
    auto menu = std::make_shared<platform::Menu>();
    menu->setDelegate(self.weak_from_this());
    menu->addItem(commandItem(self, "打开Zenmirl", &AppDelegate::openDraft));
    menu->addItem(commandItem(self, "显示顶部触发位置", &AppDelegate::showGuide));
    menu->addItem(commandItem(self, "启用顶部触发…", &AppDelegate::requestMonitoring));
    menu->addItem(MenuItem::separator());
    menu->addItem(commandItem(self, "隐藏托盘图标", &AppDelegate::toggleStatusIcon));
    auto quit = std::make_shared<MenuItem>("退出Zenmirl");
    quit->setStandardAction(platform::StandardAction::terminate);
    menu->addItem(std::move(quit));
    return menu;
}

// The icon file among the resources; absent when it is not there.
std::optional<std::filesystem::path> iconFile(platform::Application& application) {
    auto folder = application.resourcesFolder();
    if (!folder)
        return std::nullopt;
    auto file = *folder / "StatusIcon.png";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

} // namespace

void AppDelegate::updateStatusIcon(bool visible) {
    if (statusToggle)
        statusToggle->setOn(visible);
    if (ready)
        js(std::string("window.zenMirl.statusIcon(") + boolText(visible) + "," +
           boolText(platform.workspace().hasStatusArea()) + ")");
    if (!visible && !statusItem)
        return;
    if (!statusItem) {
        statusItem = platform.makeStatusItem();
        statusItem->setImage(iconFile(platform.application()), iconSize, true);
        statusItem->setToolTip("Zenmirl");
        statusItem->setMenu(statusMenu(*this));
    }
    statusItem->setVisible(visible);
}

void AppDelegate::toggleStatusIcon() {
    bool visible = !statusToggle || !statusToggle->isOn();
    if (!smoke)
        platform.defaults().set("showStatusIcon", visible);
    updateStatusIcon(visible);
}

void AppDelegate::updateSoftwareSettings() {
    std::string version = platform.application().shortVersionString().value_or("?");
    bool automatic = updates ? updates->controller->automaticallyChecksForUpdates() : true;
    bool packageManager = updates && updates->controller->updatesFromPackageManager();
    if (ready)
        js("window.zenMirl.updateSettings(" + stringLiteral(version) + "," + boolText(automatic) + "," +
           boolText(packageManager) + ")");
}

void AppDelegate::checkForUpdates() {
    if (updates)
        updates->controller->checkForUpdates();
}

void AppDelegate::setAutomaticUpdates(bool value) {
    if (updates)
        updates->controller->setAutomaticallyChecksForUpdates(value);
    updateSoftwareSettings();
}

} // namespace zenmirl
