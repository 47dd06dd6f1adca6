#include "platform/linux/desktop/LinuxLoginItem.hpp"

#include "core/FileSystem.hpp"

#include <cerrno>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zenmirl::platform::linux_ {

namespace {

constexpr std::string_view entryText = "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Zenmirl\n"
                                       "Comment=A drop-down note pad at the top edge of the screen\n"
                                       "Comment[zh_CN]=从屏幕顶端落下的便笺\n"
                                       "Exec=zenmirl --background\n"
                                       "Icon=zenmirl\n"
                                       "Terminal=false\n"
                                       "X-GNOME-Autostart-enabled=true\n";

std::string trimmed(std::string text) {
    auto first = text.find_first_not_of(" \t\r");
    auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Whether the entry's main group carries one of the keys with which session settings switch an
// entry off without removing it. Spaces around "=" do not count.
bool switchedOff(std::istream& entry) {
    bool mainGroup = false;
    for (std::string line; std::getline(entry, line);) {
        line = trimmed(line);
        if (line.starts_with("[")) {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!mainGroup || equals == std::string::npos)
            continue;
        std::string key = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

LinuxLoginItem::LinuxLoginItem(std::filesystem::path entry) : entry_(std::move(entry)) {}

std::filesystem::path LinuxLoginItem::defaultEntry() {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" / "zenmirl.desktop";
}

bool LinuxLoginItem::enabled() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry_, error))
        return false;
    std::ifstream entry(entry_);
    return entry && !switchedOff(entry);
}

void LinuxLoginItem::setEnabled(bool enabled) {
    if (enabled) {
        if (!this->enabled()) {
            auto files = mirl::posixFileSystem();
            files->createFolders(entry_.parent_path());
            files->replaceFile(entry_, entryText);
        }
        return;
    }
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "remove " + entry_.string());
}

} // namespace zenmirl::platform::linux_
