/*
 * Keeps the login entry in memory and raises a staged error code as std::system_error.
 */
#include "platform/sim/SimLoginItem.hpp"

namespace zenmirl::platform::sim {

void SimLoginItem::setEnabled(bool enabled) {
    requests.push_back(enabled);
    if (failure)
        throw std::system_error(*failure, "autostart entry");
    entry = enabled;
}

} // namespace zenmirl::platform::sim
