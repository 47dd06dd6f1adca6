#pragma once

#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/ResizeSurface.hpp"
#include "Zenmirl/WindowControls.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "tests/core/TempFolder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zenmirl::testing {

namespace sim = platform::sim;
using platform::Point;
using platform::Rect;

// The application launched on the simulated platform with its page ready and the panel hidden, on the
// simulation's one screen (1920 x 1080, display number 1, a 25-point menu bar). The pointer rests in
// the middle of the screen.
class SummonTest : public ::testing::Test {
protected:
    void SetUp() override { launch({"zenmirl", "--background"}, true); }

    void launch(std::vector<std::string> arguments, bool pageReady) {
        std::filesystem::create_directories(folder / "resources/Editor");
        mirl::testing::writeBytes(folder / "resources/Editor/index.html", "<!doctype html>");
        sim.application().setResourcesFolder(folder / "resources");
        sim.application().setArguments(std::move(arguments));
        sim.pointer().at = {960, 540};
        app = std::make_shared<AppDelegate>(sim);
        sim.application().setDelegate(app);
        sim.application().run();
        if (pageReady)
            web().post({{"type", "ready"}});
        sim.runUntilIdle();
        web().clearScripts();
    }

    sim::SimWebView& web() { return static_cast<sim::SimWebView&>(*app->web); }
    sim::SimPanel& window() { return static_cast<sim::SimPanel&>(app->panel->window()); }
    platform::Screen screen(std::size_t index = 0) { return sim.screens().list.at(index); }
    Rect paper() { return PaperLayout::paperRect(window().frame()); }

    // Shows the panel on the first screen and lets its animation finish.
    void showPanel(bool fixed = false) {
        app->show(screen(), fixed, "edge");
        settle();
    }

    // Runs what is due and lets every running animation end.
    void settle() {
        sim.runUntilIdle();
        sim.advance(1);
    }

    // Scripts the page received that begin with the prefix.
    std::vector<std::string> calls(const std::string& prefix) { return web().scriptsStartingWith(prefix); }

    double now() { return sim.clock().uptime(); }

    mirl::testing::TempFolder folder;
    sim::SimPlatform sim{folder.path()};
    std::shared_ptr<AppDelegate> app;
};

} // namespace zenmirl::testing
