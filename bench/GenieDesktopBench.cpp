// The show and hide motions of the real application on private Xvfb desktops (no window manager),
// as the X server presents them: the genie on Mesa's llvmpipe beside the page's own motion, in
// interleaved rounds on the same machine. The page path's application is the same program on a GL
// too old for the genie's mesh (MESA_GL_VERSION_OVERRIDE=3.1), so it has no renderer and every show
// and hide takes the page path.
//
// Per run: trigger (the end of the double tap that xinject sends) to the first change on screen in
// a column through the paper's middle; the intervals between changes until the screen is still for
// 150 ms; and for the genie the application's own statistics of the run (trigger report).
//
//   zenmirl-genie-desktop-bench [ROUNDS [xfwm4|mutter]]     (xfwm4 with its compositor; else no window
//   manager)
#include "tests/e2e/DesktopSession.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using zenmirl::e2e::DesktopSession;
using Clock = std::chrono::steady_clock;

constexpr double budgetMs = 1000.0 / 60;
constexpr int columnX = 640;
constexpr int columnHeight = 520;
constexpr double stillMs = 150;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
    double triggerToFirstMs = -1;
    std::vector<double> intervalsMs;
    nlohmann::json stats;
};

// One desktop with the application on it, started with the trigger test so that its report shows
// how each native run went.
class Desk {
public:
    Desk(bool genie, const std::string& manager)
        : genie_(genie), session_(DesktopSession::Options{.compositingWindowManager = manager == "xfwm4",
                                                          .mutter = manager == "mutter"}) {
        std::filesystem::create_directories(temporary());
        settle();
        std::vector<std::string> argv = {"env", "TMPDIR=" + temporary().string()};
        if (!genie)
            argv.push_back("MESA_GL_VERSION_OVERRIDE=3.1");
        argv.insert(argv.end(), {ZENMIRL_APP, "--trigger-test"});
        session_.spawn(argv, session_.home() / "zenmirl.log");
        display_ = XOpenDisplay(session_.display().c_str());
        if (!display_ || !DesktopSession::waitUntil([&] { return report().value("hideCount", 0) > 0; }, 40)) {
            std::fprintf(stderr, "the application did not start:\n%s\n",
                         zenmirl::e2e::readFileOrEmpty(session_.home() / "zenmirl.log").c_str());
            std::exit(1);
        }
        DesktopSession::waitUntil([] { return false; }, 1);
    }
    ~Desk() {
        if (display_)
            XCloseDisplay(display_);
    }

    nlohmann::json report() const {
        auto parsed = nlohmann::json::parse(
            zenmirl::e2e::readFileOrEmpty(temporary() / "zenmirl-trigger-diagnostic.json"), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    // A double tap, then the motion it starts, watched on screen.
    Run doubleTap() {
        nlohmann::json before = report().value("lastGenieStats", nlohmann::json::object());
        std::vector<std::uint32_t> last = column();
        session_.inject({"tap", "Control_L", "sleep", "60", "tap", "Control_L"});
        auto trigger = Clock::now();
        Run run;
        double lastChange = -1;
        while (msSince(trigger) < 3000) {
            std::vector<std::uint32_t> now = column();
            double at = msSince(trigger);
            if (now != last) {
                if (run.triggerToFirstMs < 0)
                    run.triggerToFirstMs = at;
                else
                    run.intervalsMs.push_back(at - lastChange);
                lastChange = at;
                last = std::move(now);
            } else if (lastChange >= 0 && at - lastChange > stillMs) {
                break;
            }
        }
        if (genie_) {
            DesktopSession::waitUntil(
                [&] {
                    run.stats = report().value("lastGenieStats", nlohmann::json::object());
                    return run.stats != before;
                },
                2);
        }
        DesktopSession::waitUntil([] { return false; }, 0.4);
        return run;
    }

private:
    std::filesystem::path temporary() const { return session_.home() / "tmp"; }

    void settle() {
        std::filesystem::path file = session_.configHome() / "Zenmirl/settings.json";
        std::filesystem::create_directories(file.parent_path());
        std::FILE* out = std::fopen(file.c_str(), "w");
        std::fputs(R"({"hasLaunched":true,"onboarding":{"step":7,"done":true,"demoID":"","waiting":false}})",
                   out);
        std::fclose(out);
    }

    std::vector<std::uint32_t> column() {
        std::vector<std::uint32_t> pixels(columnHeight);
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), columnX, 0, 1, columnHeight, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < columnHeight; ++y)
            pixels[static_cast<std::size_t>(y)] = static_cast<std::uint32_t>(XGetPixel(image, 0, y));
        XDestroyImage(image);
        return pixels;
    }

    bool genie_;
    DesktopSession session_;
    Display* display_ = nullptr;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

void row(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("%-44s median %7.2f  p95 %7.2f  min %7.2f  max %7.2f %s  (n=%zu)\n", name,
                percentile(values, 0.5), percentile(values, 0.95),
                values.empty() ? 0 : *std::min_element(values.begin(), values.end()),
                values.empty() ? 0 : *std::max_element(values.begin(), values.end()), unit, values.size());
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
    std::string manager = argc > 2 ? argv[2] : "";
    Desk genie(true, manager);
    Desk page(false, manager);
    // name -> values
    std::map<std::string, std::vector<double>> figures;
    std::map<std::string, int> slow;
    std::map<std::string, int> fallbacks;
    // The page's first paints after launch are slow; a show and a hide on each desktop first.
    for (auto* desk : {&genie, &page})
        for (int i = 0; i < 2; ++i)
            desk->doubleTap();
    for (int round = 0; round < rounds; ++round) {
        for (auto* desk : {&genie, &page}) {
            const char* path = desk == &genie ? "genie" : "page";
            for (const char* direction : {"show", "hide"}) {
                Run run = desk->doubleTap();
                std::string key = std::string(path) + " " + direction;
                if (run.triggerToFirstMs >= 0)
                    figures[key + ": trigger -> first frame on screen"].push_back(run.triggerToFirstMs);
                auto& intervals = figures[key + ": frame interval on screen"];
                intervals.insert(intervals.end(), run.intervalsMs.begin(), run.intervalsMs.end());
                for (double interval : run.intervalsMs)
                    slow[key] += interval > 1.5 * budgetMs ? 1 : 0;
                if (desk == &genie) {
                    if (run.stats.contains("error")) {
                        ++fallbacks[key];
                        continue;
                    }
                    figures[key + ": snapshotMs"].push_back(run.stats.value("snapshotMs", -1.0));
                    figures[key + ": GPU time per frame (mean of run)"].push_back(
                        run.stats.value("meanGPUTimeMs", -1.0));
                    figures[key + ": app median frame interval"].push_back(
                        run.stats.value("medianFrameMs", -1.0));
                    figures[key + ": app intervals over 1.5 budgets"].push_back(
                        run.stats.value("intervalsOver1_5Budgets", -1));
                }
            }
        }
    }
    std::printf("%d interleaved rounds, panel 1132 x 984, Xvfb 1280x800, %s, llvmpipe\n", rounds,
                manager == "xfwm4"    ? "xfwm4 with its compositor"
                : manager == "mutter" ? "mutter (X11, compositing)"
                                      : "no window manager");
    for (const auto& [name, values] : figures)
        row(name.c_str(), values, name.find("over") != std::string::npos ? "" : "ms");
    for (const auto& [key, count] : slow)
        std::printf("%-44s %d on-screen intervals over 1.5 budgets (25 ms)\n", key.c_str(), count);
    for (const auto& [key, count] : fallbacks)
        std::printf("%-44s %d of %d runs fell back to the page\n", key.c_str(), count, rounds);
    return 0;
}
