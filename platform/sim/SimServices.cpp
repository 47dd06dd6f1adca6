/*
 * Implements the simulated screens, settings and folders over plain fields that a test can assign,
 * recording each read and write of a setting.
 */
#include "platform/sim/SimServices.hpp"

namespace zenmirl::platform::sim {

std::optional<Screen> SimScreens::mainScreen() const {
    if (list.empty())
        return std::nullopt;
    // The index is checked on each call, since the list can shrink while the index stays set.
    if (mainIndex && *mainIndex < list.size())
        return list[*mainIndex];
    return list.front();
}

void SimScreens::change(std::vector<Screen> screens) {
    // The new list is in place before the handler runs, so the handler sees the new screens.
    list = std::move(screens);
    if (handler_)
        handler_();
}

Screen SimScreens::make(Rect frame, std::optional<std::uint32_t> displayNumber, std::string name) {
    Screen screen;
    screen.frame = frame;
    // Only the height shrinks: a 1920 by 1080 frame leaves 1920 by 1055.
    screen.visibleFrame = Rect(frame.minX(), frame.minY(), frame.width(), frame.height() - 25);
    screen.displayNumber = displayNumber;
    screen.localizedName = std::move(name);
    return screen;
}

std::optional<nlohmann::json> SimDefaults::object(const std::string& key) const {
    // Recorded before the lookup, so reads of absent keys count too.
    reads.push_back(key);
    auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

void SimDefaults::set(const std::string& key, const nlohmann::json& value) {
    values[key] = value;
    writes.push_back(key);
}

void SimDefaults::remove(const std::string& key) {
    values.erase(key);
    // Recorded even when the key was not there.
    writes.push_back(key);
}

std::vector<std::filesystem::path> SimPaths::applicationSupportFolders() const {
    if (!hasApplicationSupport)
        return {};
    return {root_ / "home" / ".local" / "share"};
}

} // namespace zenmirl::platform::sim
