// The summon path on the simulated platform: one pointer event from the tap to the edge detector and the
// presence check, with the panel hidden and shown, and a whole show (placing, ordering the panel front,
// starting the page animation).
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "bench/BenchApp.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using zenmirl::AppDelegate;
using zenmirl::platform::TapEvent;
namespace sim = zenmirl::platform::sim;

// The application launched on the simulated platform with its page ready and the panel hidden.
class LaunchedApp {
public:
    LaunchedApp() {
        launched_.sim.pointer().at = {960, 540};
        launched_.launch();
        app = launched_.app;
    }

    sim::SimPlatform& platform() { return launched_.sim; }
    sim::SimWebView& web() { return launched_.page(); }

private:
    zenmirl::bench::SimApp launched_;

public:
    std::shared_ptr<AppDelegate> app;
};

// A movement over the middle of the screen, away from the top edge.
TapEvent pointerMove() {
    TapEvent event;
    event.type = zenmirl::platform::EventType::mouseMoved;
    event.location = {960, 540};
    event.deltaX = 1;
    event.deltaY = -1;
    return event;
}

void pointerEventPanelHidden(benchmark::State& state) {
    LaunchedApp launched;
    TapEvent event = pointerMove();
    for (auto _ : state)
        launched.platform().eventTaps().post(event);
}

void pointerEventPanelShown(benchmark::State& state) {
    LaunchedApp launched;
    auto& app = *launched.app;
    app.presenter().show({*launched.platform().screens().mainScreen(), true, "shortcut"});
    launched.platform().advance(1);
    TapEvent event = pointerMove();
    std::size_t scripts = launched.web().scripts.size();
    for (auto _ : state)
        launched.platform().eventTaps().post(event);
    // The pointer rests on the paper: nothing is said to the page and the panel stays.
    if (launched.web().scripts.size() != scripts || !app.presenter().isVisible())
        state.SkipWithError("the shown panel did not stay quiet");
}

void showUntilOrderedFront(benchmark::State& state) {
    LaunchedApp launched;
    auto& app = *launched.app;
    auto screen = *launched.platform().screens().mainScreen();
    for (auto _ : state) {
        app.presenter().show({screen, false, "edge"});
        state.PauseTiming();
        app.presenter().hide(zenmirl::HideMode::immediate);
        launched.web().clearScripts();
        launched.platform().defaults().writes.clear();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(pointerEventPanelHidden)->Unit(benchmark::kNanosecond);
BENCHMARK(pointerEventPanelShown)->Unit(benchmark::kNanosecond);
BENCHMARK(showUntilOrderedFront)->Unit(benchmark::kMicrosecond);
