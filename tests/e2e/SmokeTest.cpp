// The real application's smoke self-test on a private desktop: it runs its checks against the real
// page and the real panel, writes its results and the page's picture to /tmp, stores nothing, and
// quits by itself; with the fold preview it stays running.
#include "tests/app/SmokeCheckNames.hpp"
#include "tests/e2e/DesktopSession.hpp"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace zenmirl::e2e {
namespace {

using zenmirl::testing::smokeCheckNames;

// Launches the application with --smoke-test, in some tests with one more option, and judges it by
// its exit and the files it leaves at fixed paths in /tmp. SetUp removes the common outputs and
// notes the time before any launch, so results of an earlier run cannot pass; tests with further
// outputs remove those themselves. Because the paths are fixed, two runs at the same time would
// overwrite each other's files.
const std::filesystem::path report = "/tmp/zenmirl-smoke.json";
const std::filesystem::path picture = "/tmp/zenmirl-smoke.png";

// False for a missing file. Both times are whole seconds, hence >=: a start at 100.2 and a write
// at 100.9 compare as 100 and 100.
bool writtenSince(const std::filesystem::path& file, std::time_t start) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && status.st_mtime >= start;
}

class SmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(report);
        std::filesystem::remove(picture);
        started = std::time(nullptr);
    }

    // The extra options follow --smoke-test, and the output goes to the test's log. The returned
    // process id is what waitForExit needs.
    pid_t launch(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{ZENMIRL_APP, "--smoke-test"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return session.spawn(arguments, log);
    }

    DesktopSession session;
    std::time_t started = 0;
    // Named after the running test, so the tests do not overwrite each other's logs.
    std::filesystem::path log =
        std::filesystem::temp_directory_path() /
        ("zenmirl-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         ".log");
};

TEST_F(SmokeTest, RunsEveryCheckWritesItsResultsAndThePictureAndQuitsWithoutStoringAnything) {
    pid_t app = launch();
    auto status = session.waitForExit(app, 60);
    ASSERT_TRUE(status) << readFileOrEmpty(log);
    EXPECT_EQ(*status, 0);

    ASSERT_TRUE(writtenSince(report, started));
    auto results = nlohmann::json::parse(readFileOrEmpty(report));
    EXPECT_FALSE(results.contains("error")) << results.dump();
    for (const auto& key : smokeCheckNames) {
        ASSERT_TRUE(results.contains(key)) << key;
        EXPECT_EQ(results[key], true) << key;
    }
    std::size_t pageChecks = 0;
    for (const auto& [key, value] : results.items()) {
        if (std::find(smokeCheckNames.begin(), smokeCheckNames.end(), key) == smokeCheckNames.end()) {
            ++pageChecks;
            EXPECT_EQ(value, true) << "the page's check " << key;
        }
    }
    EXPECT_GT(pageChecks, 0u) << "the page answered with its own results";

    ASSERT_TRUE(writtenSince(picture, started));
    std::istringstream size(session.output({"identify", "-format", "%w %h", picture.string()}));
    int width = 0;
    int height = 0;
    size >> width >> height;
    EXPECT_GE(width, 712) << "the whole web view, at least the smallest panel";
    EXPECT_GE(height, 664);

    EXPECT_FALSE(std::filesystem::exists(session.configHome() / "Zenmirl"));
    EXPECT_FALSE(std::filesystem::exists(session.dataHome() / "Zenmirl"));
    EXPECT_FALSE(std::filesystem::exists(session.home() / "Documents/Zenmirl"));
}

TEST_F(SmokeTest, FoldPreviewWritesTheResultsWithoutAPictureAndStaysRunning) {
    pid_t app = launch({"--fold-preview"});
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return writtenSince(report, started); }, 60))
        << readFileOrEmpty(log);
    EXPECT_FALSE(session.waitForExit(app, 2)) << "the preview stays open for inspection";
    EXPECT_FALSE(std::filesystem::exists(picture));
    ::kill(app, SIGTERM);
    EXPECT_TRUE(session.waitForExit(app, 10));
}

TEST_F(SmokeTest, GenieTestReportsTwelveRunsAndTheTestFramesOfEachStyleThatHadAPicture) {
    std::vector<std::filesystem::path> frames;
    for (const char* style : {"top", "center"})
        for (const char* frame : {"open", "neck", "pull", "closed"})
            frames.push_back(std::string("/tmp/zenmirl-genie-") + style + "-" + frame + ".png");
    const std::filesystem::path genieReport = "/tmp/zenmirl-genie-test.json";
    for (const auto& file : frames)
        std::filesystem::remove(file);
    std::filesystem::remove(genieReport);

    pid_t app = launch({"--genie-test"});
    auto status = session.waitForExit(app, 90);
    ASSERT_TRUE(status) << readFileOrEmpty(log);
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(writtenSince(genieReport, started)) << readFileOrEmpty(log);
    auto written = nlohmann::json::parse(readFileOrEmpty(genieReport));
    // Each run gives its statistics or, when the page's picture was late, the fallback's error; a
    // style whose run had no picture has no test frames and says so once.
    std::vector<nlohmann::json> runs;
    std::size_t frameErrors = 0;
    for (const auto& entry : written["runs"]) {
        if (entry.contains("snapshotError"))
            ++frameErrors;
        else
            runs.push_back(entry);
    }
    ASSERT_EQ(runs.size(), 12u) << written.dump(2);
    int genieRuns = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].contains("error")) {
            EXPECT_EQ(runs[i], nlohmann::json({{"error", "Snapshot unavailable; used fallback"}})) << i;
            continue;
        }
        ++genieRuns;
        EXPECT_GT(runs[i].value("frames", 0), 0) << i << runs[i].dump();
        EXPECT_EQ(runs[i].value("failedFrames", -1), 0) << i << runs[i].dump();
        EXPECT_EQ(runs[i].value("style", ""), i < 6 ? "top genie" : "center burst") << i;
        EXPECT_EQ(runs[i].value("direction", ""), i % 2 == 0 ? "show" : "hide") << i;
    }
    EXPECT_GT(genieRuns, 0) << "the renderer drew on this desktop: " << written.dump(2);
    EXPECT_EQ(written["cancelDuringSnapshot"], true);
    EXPECT_EQ(written["cancelDuringRendering"], true);
    for (std::size_t style = 0; style < 2; ++style) {
        if (runs[style * 6].contains("error"))
            continue;
        for (std::size_t frame = 0; frame < 4; ++frame) {
            const auto& file = frames[style * 4 + frame];
            ASSERT_TRUE(writtenSince(file, started)) << file;
            EXPECT_EQ(session.output({"identify", "-format", "%w %h", file.string()}), "1132 984") << file;
        }
    }
    EXPECT_EQ(frameErrors, static_cast<std::size_t>(runs[0].contains("error") + runs[6].contains("error")));
}

TEST_F(SmokeTest, MotionFramesWritesFourPicturesOfThePageMotion) {
    std::vector<std::filesystem::path> frames;
    for (const char* ms : {"70", "170", "330", "563"})
        frames.push_back(std::string("/tmp/zenmirl-motion-") + ms + ".png");
    for (const auto& file : frames)
        std::filesystem::remove(file);
    pid_t app = launch({"--motion-frames"});
    auto status = session.waitForExit(app, 60);
    ASSERT_TRUE(status) << readFileOrEmpty(log);
    EXPECT_EQ(*status, 0);
    for (const auto& file : frames)
        EXPECT_TRUE(writtenSince(file, started)) << file;
}

} // namespace
} // namespace zenmirl::e2e
