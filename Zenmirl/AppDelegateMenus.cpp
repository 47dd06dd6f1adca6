// The main menu and the menus' side of the delegate. An open menu holds the panel up (presence tracking
// reads `menuOpen`), and opening one is a moment to pick up an input permission granted meanwhile.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/MenuAction.hpp"
#include "Zenmirl/common/SettingValues.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <initializer_list>
#include <optional>
#include <string>

namespace zenmirl {

namespace {

using platform::Menu;
using platform::MenuItem;
namespace ModifierFlag = platform::ModifierFlag;
using platform::StandardAction;
using Action = std::function<void(MenuItem&)>;

// One row of a menu: an action, a standard action for the focused view, or neither for a separator
// (empty title).
struct Entry {
    const char* title;
    const char* key = "";
    Action action = nullptr;
    std::optional<StandardAction> standard = std::nullopt;
    // Command alone is the default, so a row names modifiers only to share a key: "z" undoes with
    // command and redoes with shift added, and "f" finds with command and replaces with option
    // added.
    std::uint64_t modifiers = ModifierFlag::command;
};

constexpr std::uint64_t shiftCommand = ModifierFlag::shift | ModifierFlag::command;
constexpr std::uint64_t optionCommand = ModifierFlag::option | ModifierFlag::command;

std::shared_ptr<MenuItem> makeItem(const Entry& entry) {
    if (*entry.title == '\0')
        return MenuItem::separator();
    auto item = std::make_shared<MenuItem>(entry.title, entry.key, entry.modifiers);
    if (entry.standard)
        item->setStandardAction(*entry.standard);
    else
        item->setAction(entry.action);
    return item;
}

std::shared_ptr<Menu> makeMenu(AppDelegate& self, const std::string& title,
                               std::initializer_list<Entry> entries) {
    auto menu = std::make_shared<Menu>(title);
    menu->setDelegate(self.weak_from_this());
    for (const auto& entry : entries)
        menu->addItem(makeItem(entry));
    return menu;
}

// Takes the submenu over and hangs it under a new item of the main menu. A caller that wants one
// of the submenu's items later has to fetch it before handing the menu over.
void addSubmenu(Menu& mainMenu, const std::string& title, std::shared_ptr<Menu> submenu) {
    auto holder = std::make_shared<MenuItem>(title);
    holder->setSubmenu(std::move(submenu));
    mainMenu.addItem(std::move(holder));
}

} // namespace

void AppDelegate::buildMenus() {
    EditorPage& page = *page_;
    NoteStorage& storage = *storage_;
    auto hide = [](PanelPresenter& presenter) { presenter.hide(HideMode::immediate); };
    // The page's find bar holds the replace field too.
    auto find = [](EditorPage& editor) { editor.find(true); };
    auto mainMenu = std::make_shared<Menu>();
    auto application = makeMenu(*this, "",
                                {{"检查更新…", "", call(*this, &AppDelegate::checkForUpdates)},
                                 {"打开草稿", "", call(*this, &AppDelegate::openDraft)},
                                 {"开始触发测试（60 秒）", "", call(*summoner_, &Summoner::startTriggerTest)},
                                 {"启用顶部触发…", "", call(*summoner_, &Summoner::requestMonitoring)},
                                 {"登录时启动", "", call(*this, &AppDelegate::toggleLaunchAtLogin)},
                                 {""},
                                 {"退出Zenmirl", "q", nullptr, StandardAction::terminate}});
    loginToggle_ = application->items()[4];
    addSubmenu(*mainMenu, "", std::move(application));
    addSubmenu(*mainMenu, "文件",
               makeMenu(*this, "文件",
                        {{"新建标签", "t", call(page, &EditorPage::newTab)},
                         {"恢复最近关闭的标签", "", call(storage, &NoteStorage::reopenTab)},
                         {"关闭窗口", "w", call(*presenter_, hide)},
                         {""},
                         {"选择同步文件夹…", "", call(storage, &NoteStorage::chooseFolder)},
                         {"在文件管理器中显示同步文件夹", "", call(storage, &NoteStorage::revealFolder)},
                         {"在文件管理器中显示恢复副本", "", call(storage, &NoteStorage::revealRecovery)}}));
    addSubmenu(*mainMenu, "编辑",
               makeMenu(*this, "编辑",
                        {{"撤销", "z", call(page, &EditorPage::undo)},
                         {"重做", "z", call(page, &EditorPage::redo), std::nullopt, shiftCommand},
                         {""},
                         {"剪切", "x", nullptr, StandardAction::cut},
                         {"复制", "c", nullptr, StandardAction::copy},
                         {"粘贴", "v", nullptr, StandardAction::paste},
                         {"全选", "a", nullptr, StandardAction::selectAll},
                         {""},
                         {"查找", "f", call(page, find)},
                         {"替换", "f", call(page, find), std::nullopt, optionCommand}}));
    auto view = makeMenu(*this, "显示",
                         {{"放大字号", "+", call(*this, &AppDelegate::increaseFont)},
                          {"缩小字号", "-", call(*this, &AppDelegate::decreaseFont)},
                          {"恢复默认字号", "0", call(*this, &AppDelegate::resetFont)},
                          {""},
                          {"在托盘显示图标", "", call(*this, &AppDelegate::toggleStatusIcon)}});
    statusToggle_ = view->items().back();
    addSubmenu(*mainMenu, "显示", std::move(view));
    platform_.application().setMainMenu(std::move(mainMenu));
    updateLaunchAtLogin();
    updateStatusIcon(!context_.smoke &&
                     settings::boolean(platform_.defaults().object("showStatusIcon")).value_or(false));
}

// The context menus set the same delegate, so they come through here too. The flag is raised
// before the smoke check because menuDidClose lowers it in every mode.
void AppDelegate::menuWillOpen(platform::Menu&) {
    presenter_->setMenuOpen(true);
    if (context_.smoke)
        return;
    summoner_->startMonitoring();
    // The session settings may have removed the login entry since the item was last set.
    loginToggle_->setOn(platform_.loginItem().enabled());
}

void AppDelegate::menuDidClose(platform::Menu&) {
    presenter_->setMenuOpen(false);
}

} // namespace zenmirl
