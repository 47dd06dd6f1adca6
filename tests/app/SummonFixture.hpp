#pragma once

#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/panel/ResizeSurface.hpp"
#include "Zenmirl/panel/WindowControls.hpp"
#include "tests/app/AppFixture.hpp"

#include <string>
#include <vector>

namespace zenmirl::testing {

namespace sim = platform::sim;
using platform::Point;
using platform::Rect;

// The application launched in the background with its page ready and the panel hidden, on the
// simulation's one screen (1920 x 1080, display number 1, a 25-point menu bar). The pointer rests in the
// middle of the screen, where the shown paper will be.
class SummonTest : public AppFixture {
protected:
    void SetUp() override { start({"--background"}, true); }

    // A sync pass that the clock started finishes, so that its queued work does not outlive the test.
    void TearDown() override { settle(); }

    void start(std::vector<std::string> arguments, bool pageReady) {
        sim.pointer().at = {960, 540};
        launch(std::move(arguments));
        if (pageReady)
            ready();
        settle();
        page().clearScripts();
    }

    platform::Screen screen(std::size_t index = 0) { return sim.screens().list.at(index); }
    Rect paper() { return PaperLayout::paperRect(window().frame()); }
    double now() { return sim.clock().uptime(); }

    // Shows the panel on the first screen and lets its animation finish.
    void showPanel(bool fixed = false) {
        app->presenter().show({screen(), fixed, "edge"});
        finish();
    }

    // Runs what is due and lets every running animation end.
    void finish() {
        settle();
        sim.advance(1);
    }
};

// The same before the page has reported ready.
class SummonBeforeReadyTest : public SummonTest {
protected:
    void SetUp() override { start({"--background"}, false); }
};

// The same in the self-test mode (the page does not say ready: that would start the self-test).
class SummonSmokeTest : public SummonTest {
protected:
    void SetUp() override { start({"--smoke-test"}, false); }
};

} // namespace zenmirl::testing
