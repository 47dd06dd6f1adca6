#pragma once

#include <memory>
#include <utility>

namespace zenmirl {

// A base for the objects that live in a std::shared_ptr and hand callbacks to timers, queues, sheets
// and platform objects that may outlive them.
template <typename Self> class WeakSelf : public std::enable_shared_from_this<Self> {
public:
    // A callback that runs `action(self, arguments...)` while the object exists, and does nothing once
    // it is gone.
    template <typename Action> auto weakly(Action action) {
        return [weak = this->weak_from_this(), action = std::move(action)](auto&&... args) {
            if (auto self = weak.lock())
                action(*self, std::forward<decltype(args)>(args)...);
        };
    }
};

} // namespace zenmirl
