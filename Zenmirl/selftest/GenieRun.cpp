// The self-test modes that follow a smoke run: the genie test, which runs the native animation six
// times each way, renders its test frames and checks that a cancelled run leaves nothing behind, and
// the capture of the page's own show motion at fixed moments.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"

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
void AppDelegate::renderTestFrames(const std::string& style, json& runs) {
    const std::pair<const char*, float> frames[] = {
        {"open", 0}, {"neck", 0.35f}, {"pull", 0.65f}, {"closed", 1}};
    for (const auto& [name, closed] : frames) {
        try {
            writeSelfTestFile("zenmirl-genie-" + style + "-" + name + ".png",
                              presenter_->genie()->renderTestFrame(closed));
        } catch (const std::exception& error) {
            runs.push_back({{"snapshotError", error.what()}});
            return;
        }
    }
}

void AppDelegate::runGenieTest() {
    presenter_->allowGenieInSelfTest();
    if (!presenter_->genie()) {
        writeSelfTestFile(genieReport, R"({"error":"OpenGL renderer unavailable"})");
        platform_.application().terminate();
        return;
    }
    genieStep(0, std::make_shared<json>(json::array()));
}

void AppDelegate::genieStep(int index, std::shared_ptr<json> runs) {
    if (index == genieRuns) {
        presenter_->cancellationCheck(
            0.015, weakly([runs](AppDelegate& self, bool duringSnapshot) {
                self.presenter_->cancellationCheck(
                    0.18, self.weakly([runs, duringSnapshot](AppDelegate& app, bool duringRendering) {
                        app.writeGenieReport(*runs, duringSnapshot, duringRendering);
                        app.platform_.application().terminate();
                    }));
            }));
        return;
    }
    if (index == centredFrom)
        centrePaper(presenter_->window());
    presenter_->testRun(index % 2 == 0, weakly([index, runs](AppDelegate& self, const json& statistics) {
                            runs->push_back(statistics);
                            if (index == 0 || index == centredFrom)
                                self.renderTestFrames(index == 0 ? "top" : "center", *runs);
                            self.platform_.mainQueue().after(betweenRuns,
                                                             self.weakly([index, runs](AppDelegate& app) {
                                                                 app.genieStep(index + 1, runs);
                                                             }));
                        }));
}

void AppDelegate::writeGenieReport(const json& runs, bool duringSnapshot, bool duringRendering) {
    std::optional<platform::Screen> screen = presenter_->window().screen();
    json report = {{"runs", runs},
                   {"screen", screen ? screen->localizedName : "unknown"},
                   {"testContentOnly", true},
                   {"cancelDuringSnapshot", duringSnapshot},
                   {"cancelDuringRendering", duringRendering}};
    writeSelfTestFile(genieReport, report.dump(2, ' ', false, json::error_handler_t::replace));
}

void AppDelegate::captureMotionFrame(int index) {
    if (index >= static_cast<int>(motionTimes.size())) {
        platform_.application().terminate();
        return;
    }
    int ms = motionTimes[static_cast<std::size_t>(index)];
    page_->freezeShowMotion(
        ms, weakly([index, ms](AppDelegate& self, const platform::ScriptResult&) {
            self.page_->view().takeSnapshot(
                self.weakly([index, ms](AppDelegate& app, const std::optional<platform::Image>& image) {
                    app.writeSelfTestPicture("zenmirl-motion-" + std::to_string(ms) + ".png", image);
                    app.captureMotionFrame(index + 1);
                }));
        }));
}

} // namespace zenmirl
