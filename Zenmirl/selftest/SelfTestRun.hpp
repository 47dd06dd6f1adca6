#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "platform/Platform.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl {

class AppDelegate;

// The self-test modes (--smoke-test, then --fold-preview, --genie-test or --motion-frames): a role
// above the hub that holds it and drives the real roles as the user and the page would, once the page
// is ready, writing each mode's results to the self-test folder (SmokeRun.cpp, GenieRun.cpp). The hub
// holds the run, so it lives as long as the hub; its timers and page calls hold it weakly. Main thread
// only.
class SelfTestRun : public WeakSelf<SelfTestRun> {
public:
    explicit SelfTestRun(AppDelegate& app);

    SelfTestRun(const SelfTestRun&) = delete;
    SelfTestRun& operator=(const SelfTestRun&) = delete;

    // In the self-test mode, hands the hub a run to start at the ready handshake; otherwise nothing.
    // Called once, before the application runs.
    static void attach(const std::shared_ptr<AppDelegate>& app);

    // The smoke run: the page's own checks, then the native ones, the report and the snapshot, then
    // the mode that follows (or quitting).
    void start();

private:
    void finishSmokeTest(const platform::ScriptResult& pageAnswer);
    void runGenieTest();
    // Run `index` of the genie test (0 to 11, even ones show), then the cancellation checks and the
    // report; `runs` collects each run's statistics.
    void genieStep(int index, std::shared_ptr<nlohmann::json> runs);
    void renderTestFrames(const std::string& style, nlohmann::json& runs);
    void writeGenieReport(const nlohmann::json& runs, bool duringSnapshot, bool duringRendering);
    void captureMotionFrame(int index);
    // The results go to the shared temporary folder by atomic replace, so that a link planted under a
    // result's name is replaced rather than followed.
    void writeSelfTestFile(const std::string& name, std::string bytes);
    // The picture as a PNG file of that name; nothing without a picture.
    void writeSelfTestPicture(const std::string& name, const std::optional<platform::Image>& image);

    AppDelegate& app_;
    const AppContext& context_;
    platform::Platform& platform_;
};

} // namespace zenmirl
