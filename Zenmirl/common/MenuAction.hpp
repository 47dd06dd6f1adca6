#pragma once

#include "platform/Menu.hpp"

#include <functional>
#include <utility>

namespace zenmirl {

// What a menu item does when chosen: a call bound straight to the object that does the work, so that
// a menu names the role's own method (or any callable taking the role) and no forwarder stands
// between. The role is held weakly: an item that outlives it does nothing. `Role` lives in a
// std::shared_ptr and derives from WeakSelf.
template <typename Role, typename Action>
std::function<void(platform::MenuItem&)> call(Role& role, Action action) {
    return role.weakly(
        [action = std::move(action)](Role& self, platform::MenuItem&) { std::invoke(action, self); });
}

} // namespace zenmirl
