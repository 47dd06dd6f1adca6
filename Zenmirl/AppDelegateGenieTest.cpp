// The self-test modes that follow a smoke run: the genie test, which runs the native animation six
// times each way, renders its test frames and checks that a cancelled run leaves nothing behind, and
// the capture of the page's own show motion at fixed moments.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/GenieView.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/SelfTestOutput.hpp"

#include <array>
#include <exception>
#include <utility>

namespace zenmirl {

using nlohmann::json;

namespace {

const std::string genieReport = "zenmirl-genie-test.json";
constexpr int genieRuns = 12;
constexpr int centredFrom = 6;
constexpr double betweenRuns = 0.2;
constexpr double settleTime = 0.7;
constexpr std::array<int, 4> motionTimes{70, 170, 330, 563};

// The four test frames of a style; on the first failure its description joins the runs and the
// style's remaining frames are skipped.
void renderTestFrames(AppDelegate& app, const std::string& style, json& runs) {
    const std::pair<const char*, float> frames[] = {
        {"open", 0}, {"neck", 0.35f}, {"pull", 0.65f}, {"closed", 1}};
    for (const auto& [name, closed] : frames) {
        try {
            app.genie->renderTestFrame(closed, app.platform.paths().selfTestFolder() /
                                                   ("zenmirl-genie-" + style + "-" + name + ".png"));
        } catch (const std::exception& error) {
            runs.push_back({{"snapshotError", error.what()}});
            return;
        }
    }
}

// The paper in the middle of the visible frame, well below the top: the following runs burst from
// the centre.
void centrePaper(AppDelegate& app) {
    platform::Panel& window = app.panel->window();
    std::optional<platform::Screen> screen = window.screen();
    if (!screen)
        return;
    platform::Rect frame = window.frame();
    double paperHeight = PaperLayout::paperRect(frame).height();
    frame.origin.y = screen->visibleFrame.midY() - paperHeight / 2 - PaperLayout::marginBottom;
    window.setFrame(frame, true);
}

void writeGenieReport(AppDelegate& app, const json& runs, bool duringSnapshot, bool duringRendering) {
    std::optional<platform::Screen> screen = app.panel->window().screen();
    json report = {{"runs", runs},
                   {"screen", screen ? screen->localizedName : "unknown"},
                   {"testContentOnly", true},
                   {"cancelDuringSnapshot", duringSnapshot},
                   {"cancelDuringRendering", duringRendering}};
    writeSelfTestFile(app, genieReport, report.dump(2, ' ', false, json::error_handler_t::replace));
}

} // namespace

void AppDelegate::runGenieTest() {
    genieTesting = true;
    if (!genie) {
        writeSelfTestFile(*this, genieReport, R"({"error":"OpenGL renderer unavailable"})");
        platform.application().terminate();
        return;
    }
    genieStep(0, std::make_shared<json>(json::array()));
}

void AppDelegate::genieStep(int index, std::shared_ptr<json> runs) {
    if (index == genieRuns) {
        cancellationCheck(0.015, weakly([runs](AppDelegate& self, bool duringSnapshot) {
                              self.cancellationCheck(
                                  0.18,
                                  self.weakly([runs, duringSnapshot](AppDelegate& app, bool duringRendering) {
                                      writeGenieReport(app, *runs, duringSnapshot, duringRendering);
                                      app.platform.application().terminate();
                                  }));
                          }));
        return;
    }
    if (index == centredFrom)
        centrePaper(*this);
    bool show = index % 2 == 0;
    std::int64_t token = ++animationID;
    if (show)
        panel->window().setAlpha(0);
    animateWindow(show, token, weakly([index, runs](AppDelegate& self) {
                      runs->push_back(self.lastGenieStats);
                      if (index == 0 || index == centredFrom)
                          renderTestFrames(self, index == 0 ? "top" : "center", *runs);
                      self.platform.mainQueue().after(
                          betweenRuns,
                          self.weakly([index, runs](AppDelegate& app) { app.genieStep(index + 1, runs); }));
                  }));
}

void AppDelegate::cancellationCheck(double delay, std::function<void(bool passed)> done) {
    auto completed = std::make_shared<bool>(false);
    std::int64_t token = ++animationID;
    panel->window().setAlpha(0);
    animateWindow(true, token, [completed] { *completed = true; });
    platform.mainQueue().after(delay, weakly([](AppDelegate& self) {
                                   ++self.animationID;
                                   self.stopNativeAnimation();
                               }));
    platform.mainQueue().after(settleTime, weakly([completed, done](AppDelegate& self) {
                                   const auto& view = *self.genie->gpuView();
                                   done(!*completed && view.isPaused() && view.isHidden() &&
                                        !self.web->isHidden() && self.panel->window().alpha() == 1);
                               }));
}

void AppDelegate::captureMotionFrame(int index) {
    if (index >= static_cast<int>(motionTimes.size())) {
        platform.application().terminate();
        return;
    }
    int ms = motionTimes[static_cast<std::size_t>(index)];
    web->callAsyncJavaScript(
        "window.zenMirl.animate(true,false);\n"
        "const animation=document.getElementById('surface').getAnimations()[0];\n"
        "animation.pause(); animation.currentTime=" +
            std::to_string(ms) +
            ";\n"
            "await new Promise(resolve=>requestAnimationFrame(()=>requestAnimationFrame(resolve)));",
        weakly([index, ms](AppDelegate& self, const platform::ScriptResult&) {
            self.web->takeSnapshot(
                self.weakly([index, ms](AppDelegate& app, const std::optional<platform::Image>& image) {
                    writeSelfTestPicture(app, "zenmirl-motion-" + std::to_string(ms) + ".png", image);
                    app.captureMotionFrame(index + 1);
                }));
        }));
}

} // namespace zenmirl
