#pragma once

#include "platform/LoginItem.hpp"

#include <optional>
#include <system_error>
#include <vector>

namespace zenmirl::platform::sim {

// The login entry as a flag. A test stages an entry (or its removal behind the application's back)
// by setting `entry`, and a failing file system by setting `failure`.
class SimLoginItem : public LoginItem {
public:
    bool enabled() const override { return entry; }
    // Records the request, then throws `failure` when one is staged (leaving `entry`), else sets it.
    void setEnabled(bool enabled) override;

    bool entry = false;
    std::optional<std::error_code> failure;
    // Every request in order, failed ones too.
    std::vector<bool> requests;
};

} // namespace zenmirl::platform::sim
