#pragma once

#include "platform/Application.hpp"
#include "platform/Keys.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Menus are plain objects the application builds; backends show them (as the main menu, in a status
// item, as a pop-up) and mirror later changes through the change handler. Main thread only.
namespace zenmirl::platform {

class Menu;

class MenuItem {
public:
    // A separator line.
    static std::shared_ptr<MenuItem> separator() {
        auto item = std::make_shared<MenuItem>("");
        item->separator_ = true;
        return item;
    }

    // `keyEquivalent` is the key's character ("" for none); `modifierMask` the flags held with it.
    explicit MenuItem(std::string title, std::string keyEquivalent = "",
                      std::uint64_t modifierMask = ModifierFlag::command)
        : title_(std::move(title)), keyEquivalent_(std::move(keyEquivalent)), modifierMask_(modifierMask) {}

    bool isSeparator() const { return separator_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        title_ = std::move(title);
        changed();
    }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    std::uint64_t keyEquivalentModifierMask() const { return modifierMask_; }
    void setKeyEquivalentModifierMask(std::uint64_t mask) {
        modifierMask_ = mask;
        changed();
    }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        changed();
    }

    // The check mark.
    bool isOn() const { return on_; }
    void setOn(bool on) {
        on_ = on;
        changed();
    }

    const nlohmann::json& representedObject() const { return represented_; }
    void setRepresentedObject(nlohmann::json value) { represented_ = std::move(value); }

    // The action for the application: called with the item when it is chosen.
    void setAction(std::function<void(MenuItem&)> action) {
        action_ = std::move(action);
        standard_.reset();
    }
    // An action for the responder chain instead (no target).
    void setStandardAction(StandardAction action) {
        standard_ = action;
        action_ = nullptr;
    }
    std::optional<StandardAction> standardAction() const { return standard_; }
    bool hasAction() const { return static_cast<bool>(action_) || standard_.has_value(); }

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> menu) {
        submenu_ = std::move(menu);
        changed();
    }

    // Runs the item's own action, as choosing it does; an item with a standard action goes to
    // `application`. A disabled item does nothing. Returns whether something ran.
    bool perform(Application& application) {
        if (!enabled_ || separator_)
            return false;
        if (standard_) {
            application.sendAction(*standard_);
            return true;
        }
        if (!action_)
            return false;
        auto action = action_;
        action(*this);
        return true;
    }

    // For the backend: called after every change of how the item looks. One handler per item.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void changed() {
        if (onChange_)
            onChange_();
    }

    std::string title_;
    std::string keyEquivalent_;
    std::uint64_t modifierMask_;
    bool separator_ = false;
    bool enabled_ = true;
    bool on_ = false;
    nlohmann::json represented_;
    std::function<void(MenuItem&)> action_;
    std::optional<StandardAction> standard_;
    std::shared_ptr<Menu> submenu_;
    std::function<void()> onChange_;
};

// What a menu tells the application. Calls arrive on the main thread.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuWillOpen(Menu& menu) = 0;
    virtual void menuDidClose(Menu& menu) = 0;
};

class Menu {
public:
    explicit Menu(std::string title = "") : title_(std::move(title)) {}

    const std::string& title() const { return title_; }

    void addItem(std::shared_ptr<MenuItem> item) {
        items_.push_back(std::move(item));
        if (onChange_)
            onChange_();
    }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

    // With automatic enabling off, items stay enabled or disabled as set.
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool on) { autoenables_ = on; }

    // Held weakly.
    void setDelegate(std::weak_ptr<MenuDelegate> delegate) { delegate_ = std::move(delegate); }

    // For the backend: call when the menu opens and closes on screen.
    void willOpen() {
        if (auto d = delegate_.lock())
            d->menuWillOpen(*this);
    }
    void didClose() {
        if (auto d = delegate_.lock())
            d->menuDidClose(*this);
    }

    // For the backend: called after items were added. One handler per menu.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
    std::weak_ptr<MenuDelegate> delegate_;
    std::function<void()> onChange_;
};

} // namespace zenmirl::platform
