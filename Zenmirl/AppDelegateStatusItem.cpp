// The status item with its short menu, and the software-update commands. The icon is made the first
// time it is shown and only hidden afterwards; the application menu's toggle, the stored setting and
// the page always follow the last request.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/MenuAction.hpp"
#include "Zenmirl/common/UpdateController.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <nlohmann/json.hpp>

namespace zenmirl {

namespace {

using platform::MenuItem;

constexpr platform::Size iconSize{18, 18};

std::shared_ptr<MenuItem> actionItem(const char* title, std::function<void(MenuItem&)> action) {
    auto item = std::make_shared<MenuItem>(title);
    item->setAction(std::move(action));
    return item;
}

std::shared_ptr<platform::Menu> statusMenu(AppDelegate& self) {
    auto menu = std::make_shared<platform::Menu>();
    menu->setDelegate(self.weak_from_this());
    menu->addItem(actionItem("打开Zenmirl", call(self, &AppDelegate::openDraft)));
    menu->addItem(actionItem("显示顶部触发位置", call(self.summoner(), &Summoner::showGuide)));
    menu->addItem(actionItem("启用顶部触发…", call(self.summoner(), &Summoner::requestMonitoring)));
    menu->addItem(MenuItem::separator());
    menu->addItem(actionItem("隐藏托盘图标", call(self, &AppDelegate::toggleStatusIcon)));
    auto quit = std::make_shared<MenuItem>("退出Zenmirl");
    quit->setStandardAction(platform::StandardAction::terminate);
    menu->addItem(std::move(quit));
    return menu;
}

// The icon file among the resources; absent when it is not there.
std::optional<std::filesystem::path> iconFile(const AppContext& app) {
    auto folder = app.platform.application().resourcesFolder();
    if (!folder)
        return std::nullopt;
    auto file = *folder / "StatusIcon.png";
    if (!entryExists(*app.files, file, mirl::LinkRule::follow))
        return std::nullopt;
    return file;
}

} // namespace

void AppDelegate::updateStatusIcon(bool visible) {
    if (statusToggle_)
        statusToggle_->setOn(visible);
    page_->statusIcon(visible, platform_.workspace().hasStatusArea());
    if (!visible && !statusItem_)
        return;
    if (!statusItem_) {
        statusItem_ = platform_.makeStatusItem();
        statusItem_->setImage(iconFile(context_), iconSize, true);
        statusItem_->setToolTip("Zenmirl");
        statusItem_->setMenu(statusMenu(*this));
    }
    statusItem_->setVisible(visible);
}

void AppDelegate::toggleStatusIcon() {
    bool visible = !statusToggle_ || !statusToggle_->isOn();
    context_.remember("showStatusIcon", visible);
    updateStatusIcon(visible);
}

void AppDelegate::updateSoftwareSettings() {
    std::string version = platform_.application().shortVersionString().value_or("?");
    bool automatic = updates_ ? updates_->controller->automaticallyChecksForUpdates() : true;
    bool packageManager = updates_ && updates_->controller->updatesFromPackageManager();
    page_->updateSettings(version, automatic, packageManager);
}

void AppDelegate::checkForUpdates() {
    if (updates_)
        updates_->controller->checkForUpdates();
}

} // namespace zenmirl
