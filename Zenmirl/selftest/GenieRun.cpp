// The self-test modes that follow a smoke run: the genie test, which runs the native animation six
// times each way, renders its test frames and checks that a cancelled run leaves nothing behind, and
// the capture of the page's own show motion at fixed moments.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/selftest/SelfTestRun.hpp"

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
constexpr std::array<int, 4> motionTimes{70, 170, 330, 563};

// The paper in the middle of the visible frame, well below the top: the following runs burst from
// the centre.
void centrePaper(platform::Panel& window) {
    std::optional<platform::Screen> screen = window.screen();
    if (!screen)
        return;
    platform::Rect frame = window.frame();
    double paperHeight = PaperLayout::paperRect(frame).height();
    frame.origin.y = screen->visibleFrame.midY() - paperHeight / 2 - PaperLayout::marginBottom;
    window.setFrame(frame, true);
}

} // namespace

// The four test frames of a style; on the first failure its description joins the runs and the
// style's remaining frames are skipped.
void SelfTestRun::renderTestFrames(const std::string& style, json& runs) {
    const std::pair<const char*, float> frames[] = {
        {"open", 0}, {"neck", 0.35f}, {"pull", 0.65f}, {"closed", 1}};
    for (const auto& [name, closed] : frames) {
        try {
            writeSelfTestFile("zenmirl-genie-" + style + "-" + name + ".png",
                              app_.presenter().genie()->renderTestFrame(closed));
        } catch (const std::exception& error) {
            runs.push_back({{"snapshotError", error.what()}});
            return;
        }
    }
}

void SelfTestRun::runGenieTest() {
    app_.presenter().allowGenieInSelfTest();
    if (!app_.presenter().genie()) {
        writeSelfTestFile(genieReport, R"({"error":"OpenGL renderer unavailable"})");
        platform_.application().terminate();
        return;
    }
    genieStep(0, std::make_shared<json>(json::array()));
}

void SelfTestRun::genieStep(int index, std::shared_ptr<json> runs) {
    if (index == genieRuns) {
        app_.presenter().cancellationCheck(
            0.015, weakly([runs](SelfTestRun& self, bool duringSnapshot) {
                self.app_.presenter().cancellationCheck(
                    0.18, self.weakly([runs, duringSnapshot](SelfTestRun& app, bool duringRendering) {
                        app.writeGenieReport(*runs, duringSnapshot, duringRendering);
                        app.platform_.application().terminate();
                    }));
            }));
        return;
    }
    if (index == centredFrom)
        centrePaper(app_.presenter().window());
    app_.presenter().testRun(index % 2 == 0, weakly([index, runs](SelfTestRun& self, const json& statistics) {
                                 runs->push_back(statistics);
                                 if (index == 0 || index == centredFrom)
                                     self.renderTestFrames(index == 0 ? "top" : "center", *runs);
                                 self.platform_.mainQueue().after(
                                     betweenRuns, self.weakly([index, runs](SelfTestRun& app) {
                                         app.genieStep(index + 1, runs);
                                     }));
                             }));
}

void SelfTestRun::writeGenieReport(const json& runs, bool duringSnapshot, bool duringRendering) {
    std::optional<platform::Screen> screen = app_.presenter().window().screen();
    json report = {{"runs", runs},
                   {"screen", screen ? screen->localizedName : "unknown"},
                   {"testContentOnly", true},
                   {"cancelDuringSnapshot", duringSnapshot},
                   {"cancelDuringRendering", duringRendering}};
    writeSelfTestFile(genieReport, report.dump(2, ' ', false, json::error_handler_t::replace));
}

void SelfTestRun::captureMotionFrame(int index) {
    if (index >= static_cast<int>(motionTimes.size())) {
        platform_.application().terminate();
        return;
    }
    int ms = motionTimes[static_cast<std::size_t>(index)];
    app_.page().freezeShowMotion(
        ms, weakly([index, ms](SelfTestRun& self, const platform::ScriptResult&) {
            self.app_.page().view().takeSnapshot(
                self.weakly([index, ms](SelfTestRun& app, const std::optional<platform::Image>& image) {
                    app.writeSelfTestPicture("zenmirl-motion-" + std::to_string(ms) + ".png", image);
                    app.captureMotionFrame(index + 1);
                }));
        }));
}

} // namespace zenmirl
