#pragma once

#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"
#include "platform/Pointer.hpp"
#include "platform/Screens.hpp"

#include <map>
#include <vector>

// The small simulated services: screens, pointer, defaults and paths. Each is staged by assigning its
// public fields.
namespace zenmirl::platform::sim {

class SimScreens : public Screens {
public:
    std::vector<Screen> screens() const override { return list; }
    std::optional<Screen> mainScreen() const override;
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // The attached screens, primary first.
    std::vector<Screen> list;
    // Index of the main screen in `list`; the first when absent or out of range.
    std::optional<std::size_t> mainIndex;

    // Replaces the screens and sends the change notice.
    void change(std::vector<Screen> screens);
    bool hasChangeHandler() const { return static_cast<bool>(handler_); }

    // A screen with the menu bar's 25 points taken off the visible frame.
    static Screen make(Rect frame, std::optional<std::uint32_t> displayNumber,
                       std::string name = "Sim Display");

private:
    std::function<void()> handler_;
};

class SimPointer : public Pointer {
public:
    Point location() const override { return at; }
    unsigned pressedButtons() const override { return buttons; }

    Point at;
    unsigned buttons = 0;
};

// The settings in memory. Every set and remove is also recorded, so that a test can tell that nothing
// was written.
class SimDefaults : public Defaults {
public:
    std::optional<nlohmann::json> object(const std::string& key) const override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;
    std::optional<std::filesystem::path> unreadableFileKeptAt() const override { return keptAside; }

    std::map<std::string, nlohmann::json> values;
    // What unreadableFileKeptAt() answers.
    std::optional<std::filesystem::path> keptAside;
    // Keys in the order they were set or removed.
    std::vector<std::string> writes;
    // Keys in the order they were read.
    mutable std::vector<std::string> reads;
};

// All folders below one root folder the test owns.
class SimPaths : public Paths {
public:
    explicit SimPaths(std::filesystem::path root) : root_(std::move(root)) {}

    std::vector<std::filesystem::path> applicationSupportFolders() const override;
    std::filesystem::path homeFolder() const override { return root_ / "home"; }
    std::filesystem::path defaultSyncFolder() const override {
        return root_ / "home" / "Documents" / "Zenmirl";
    }
    std::filesystem::path temporaryFolder() const override { return root_ / "tmp"; }
    std::filesystem::path selfTestFolder() const override { return root_ / "tmp"; }

    // When false, the user has no application-data folder.
    bool hasApplicationSupport = true;

private:
    std::filesystem::path root_;
};

} // namespace zenmirl::platform::sim
