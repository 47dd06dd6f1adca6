// The two context menus the editor page asks for, one for a tab and one for the text, and the tab
// menu's actions. Each menu is made afresh for its request and not kept; a request the page got wrong
// (no position, a tab without a UUID) is ignored without a trace.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/JsonFields.hpp"
#include "Zenmirl/common/MenuAction.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "core/Uuid.hpp"

#include <cmath>

namespace zenmirl {

namespace {

using nlohmann::json;
using platform::Menu;
using platform::MenuItem;
using platform::StandardAction;

std::optional<double> numberMember(const json& body, const char* key) {
    const json* value = fields::member(body, key);
    if (!value || !value->is_number())
        return std::nullopt;
    double number = value->get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// The click position the page reports (y from the top) in the web view's own coordinates.
std::optional<platform::Point> pagePosition(const json& body, const platform::WebView& web) {
    auto x = numberMember(body, "x");
    auto y = numberMember(body, "y");
    if (!x || !y)
        return std::nullopt;
    if (web.isFlipped())
        return platform::Point{*x, *y};
    return platform::Point{*x, web.bounds().height() - *y};
}

std::shared_ptr<Menu> contextMenu(AppDelegate& self) {
    auto menu = std::make_shared<Menu>();
    menu->setDelegate(self.weak_from_this());
    menu->setAutoenablesItems(false);
    return menu;
}

std::shared_ptr<MenuItem> actionItem(const std::string& title, bool enabled,
                                     std::function<void(MenuItem&)> action) {
    auto item = std::make_shared<MenuItem>(title);
    item->setAction(std::move(action));
    item->setEnabled(enabled);
    return item;
}

// An item of the tab menu, for the note it was made for (the request's identifier, a UUID).
std::shared_ptr<MenuItem> tabItem(const std::string& title, const std::string& id, bool enabled,
                                  std::function<void(MenuItem&)> action) {
    auto item = actionItem(title, enabled, std::move(action));
    item->setRepresentedObject(id);
    return item;
}

std::shared_ptr<MenuItem> editItem(const std::string& title, StandardAction action, bool enabled) {
    auto item = std::make_shared<MenuItem>(title);
    item->setStandardAction(action);
    item->setEnabled(enabled);
    return item;
}

} // namespace

void AppDelegate::previewFolds() {
    previewingFolds_ = true;
    page_->previewFolds();
}

void AppDelegate::tabContextMenuAsked(const json& body) {
    auto id = fields::stringMember(body, "id");
    if (!id || !mirl::isUUID(*id))
        return;
    auto location = pagePosition(body, page_->view());
    if (!location)
        return;
    bool hasFolds = fields::boolMember(body, "hasFolds").value_or(false);
    auto menu = contextMenu(*this);
    auto reveal = [id = *id](NoteStorage& storage) { storage.revealDocument(id); };
    auto folds = [id = *id](bool collapse) {
        return [id, collapse](EditorPage& page) { page.allFolds(id, collapse); };
    };
    menu->addItem(tabItem("在文件管理器中显示", *id, true, call(*storage_, reveal)));
    menu->addItem(tabItem("折叠所有块", *id, hasFolds, call(*page_, folds(true))));
    menu->addItem(tabItem("展开所有块", *id, hasFolds, call(*page_, folds(false))));
    page_->view().popUpMenu(std::move(menu), *location);
}

void AppDelegate::editorContextMenuAsked(const json& body) {
    // The smoke test never opens menus; the fold preview shows this one.
    if (context_.smoke && !previewingFolds_)
        return;
    auto location = pagePosition(body, page_->view());
    if (!location)
        return;
    auto flag = [&body](const char* key) { return fields::boolMember(body, key).value_or(false); };
    auto menu = contextMenu(*this);
    auto fold = [](bool unmark) { return [unmark](EditorPage& page) { page.foldAction(unmark); }; };
    menu->addItem(actionItem(fields::stringMember(body, "title").value_or("折叠所选行"), flag("enabled"),
                             call(*page_, fold(false))));
    menu->addItem(actionItem(fields::stringMember(body, "sortTitle").value_or("按状态和层级排序"),
                             flag("sortEnabled"), call(*page_, &EditorPage::sortSelection)));
    if (flag("existing"))
        menu->addItem(actionItem("取消折叠标记", true, call(*page_, fold(true))));
    menu->addItem(MenuItem::separator());
    bool hasSelection = flag("hasSelection");
    menu->addItem(editItem("剪切", StandardAction::cut, hasSelection));
    menu->addItem(editItem("复制", StandardAction::copy, hasSelection));
    menu->addItem(editItem("粘贴", StandardAction::paste, true));
    menu->addItem(editItem("全选", StandardAction::selectAll, true));
    page_->view().popUpMenu(std::move(menu), *location);
}

} // namespace zenmirl
