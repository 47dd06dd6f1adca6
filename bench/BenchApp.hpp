#pragma once

#include "Zenmirl/AppDelegate.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "tests/support/Files.hpp"

#include <filesystem>
#include <memory>
#include <string>

// What the benchmarks that launch the application on the simulated platform set up alike.
namespace zenmirl::bench {

// The application on the simulated platform in a temporary folder, launched in the background as at
// login with a stand-in page. Set up between construction and launch(): the recovery file to start
// from, the sync folder, the platform's parts.
struct SimApp {
    SimApp() {
        mirl::testing::writeFile(folder.path() / "resources" / "Editor" / "index.html", "<!doctype html>");
        sim.application().setResourcesFolder(folder.path() / "resources");
        sim.application().setArguments({"zenmirl", "--background"});
    }

    // Where the application keeps its recovery file.
    std::filesystem::path recoveryFile() {
        return sim.paths().applicationSupportFolders().front() / "Zenmirl" / "library.json";
    }
    void writeRecovery(const std::string& bytes) { mirl::testing::writeFile(recoveryFile(), bytes); }
    void syncInto(const std::filesystem::path& syncFolder) {
        sim.defaults().values["syncFolder"] = syncFolder.string();
    }

    // Launched, with the page ready and everything due done: the library loaded, the first pass run.
    void launch() {
        app = std::make_shared<AppDelegate>(sim);
        sim.application().setDelegate(app);
        sim.application().run();
        page().post({{"type", "ready"}});
        sim.runUntilIdle();
    }

    platform::sim::SimWebView& page() { return *sim.webViews().front(); }

    mirl::testing::TempFolder folder;
    platform::sim::SimPlatform sim{folder.path()};
    std::shared_ptr<AppDelegate> app;
};

} // namespace zenmirl::bench
