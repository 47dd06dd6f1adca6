#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/Json.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirl::bench {
namespace {

constexpr std::size_t tenMegabytes = 10 * 1000 * 1000;
constexpr const char* peakChildVariable = "ZENMIRL_BENCH_LOAD_PEAK";

// About 10 MB of library JSON: notes of about 2 KB.
const std::string& tenMegabyteLibrary() {
    // Built once, on first use. A sample of 100 notes gives the bytes per note: if it encodes to
    // 220,000 bytes, perNote is 2,200 and the library gets 10,000,000 / 2,200 = 4,545 notes. The
    // size is therefore approximate, and callers report the real one.
    static const std::string bytes = [] {
        std::size_t perNote = encodeLibrary(library(100, 2048)).size() / 100;
        return encodeLibrary(library(tenMegabytes / perNote, 2048));
    }();
    return bytes;
}

void decodeRecoveryFile(benchmark::State& state) {
    const std::string& bytes = tenMegabyteLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeLibrary(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void encodeRecoveryFile(benchmark::State& state) {
    const DraftLibrary decoded = decodeLibrary(tenMegabyteLibrary());
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeLibrary(decoded));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tenMegabyteLibrary().size()));
}

// The writer alone on note text: 1 MB of prose in lines, with the few quotes and slashes such text has.
void encodeNoteText(benchmark::State& state) {
    std::string text;
    const std::string lines[] = {"The quick brown fox jumps over the lazy dog, then rests a while.\n",
                                 "买牛奶、鸡蛋和面包，下午三点开会讨论季度计划。\n",
                                 "See notes/2025 for the \"draft\" version; ünïcödé café.\n"};
    // Whole lines are added until the limit is reached, so the text ends slightly above 1,000,000
    // bytes and the throughput uses text.size().
    for (std::size_t i = 0; text.size() < 1000000; ++i)
        text += lines[i % std::size(lines)];
    for (auto _ : state) {
        JsonWriter out;
        out.string(text);
        benchmark::DoNotOptimize(out.take());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A field of /proc/self/status in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    // The colon keeps a field from matching a longer name that starts the same way. For "VmRSS:
    // 2048 kB", stoul skips the blanks, stops at the unit and yields 2048, returned as 2,097,152
    // bytes.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::stoul(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Runs in a fresh copy of this program: resets the peak, loads the file, prints how far the
// resident memory rose above where it stood before.
[[noreturn]] void measureLoadInThisProcess(const char* path) {
    // Writing 5 sets VmHWM back to the current resident size, so startup does not count towards
    // the peak. The temporary stream closes at the semicolon, which makes the reset happen before
    // the next reading.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::size_t before = statusBytes("VmRSS");
    DraftStore store(path, std::nullopt);
    store.load(std::nullopt);
    std::size_t peak = statusBytes("VmHWM");
    std::printf("%zu %zu %zu\n", before, peak, store.library().notes.size());
    // _Exit does not flush stdio, so without this the line would never reach the pipe.
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs during static initialization, so a measuring child never reaches main or the benchmarks.
const bool childMeasures = [] {
    if (const char* path = std::getenv(peakChildVariable))
        measureLoadInThisProcess(path);
    return false;
}();

// The peak resident memory of load() on a 10 MB recovery file, measured in a fresh process so
// that nothing this program allocated before counts.
void loadPeakMemory(benchmark::State& state) {
    TempFolder folder;
    std::filesystem::path recovery = folder.path() / "library.json";
    writeFile(recovery, tenMegabyteLibrary());
    const double fileBytes = static_cast<double>(tenMegabyteLibrary().size());
    double risen = 0, peak = 0;
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0)
            return state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string variable = std::string(peakChildVariable) + "=" + recovery.string();
        std::vector<char*> environment = {variable.data()};
        for (char** entry = environ; *entry; ++entry)
            environment.push_back(*entry);
        environment.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, nullptr};
        pid_t child;
        int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char buffer[128] = {};
        ssize_t got = spawned == 0 ? ::read(out[0], buffer, sizeof buffer - 1) : -1;
        ::close(out[0]);
        int status = 0;
        if (spawned == 0)
            ::waitpid(child, &status, 0);
        std::size_t before = 0, highWater = 0, notes = 0;
        if (got <= 0 || std::sscanf(buffer, "%zu %zu %zu", &before, &highWater, &notes) != 3 || notes == 0)
            return state.SkipWithError("the measuring process failed");
        risen = static_cast<double>(highWater - before);
        peak = static_cast<double>(highWater);
    }
    state.counters["file_bytes"] = fileBytes;
    state.counters["peak_rss_bytes"] = peak;
    state.counters["load_rise_bytes"] = risen;
    state.counters["rise_per_file_byte"] = risen / fileBytes;
}

BENCHMARK(decodeRecoveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeRecoveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeNoteText)->Unit(benchmark::kMicrosecond);
BENCHMARK(loadPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirl::bench
