#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 2048;

// The floor under a store's write: the bytes written whole to a temporary, fsynced, renamed over the
// target and the folder fsynced, with nothing else around it.
bool bareReplace(int dir, const std::filesystem::path& temporary, const std::filesystem::path& target,
                 const std::string& bytes) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::fsync(fd) == 0;
    return fd >= 0 && ::close(fd) == 0 && written && ::rename(temporary.c_str(), target.c_str()) == 0 &&
           ::fsync(dir) == 0;
}

// One keystroke's worth of work: update() of one note in a library of `range(0)` notes, which
// rewrites the whole recovery file atomically.
void storeUpdate(benchmark::State& state) {
    TempFolder folder;
    std::filesystem::path recovery = folder.path() / "library.json";
    const std::string bytes = encodeLibrary(library(static_cast<std::size_t>(state.range(0)), noteBytes));
    writeFile(recovery, bytes);
    DraftStore store(recovery, std::nullopt);
    store.load(std::nullopt);
    const DraftNote& edited = store.library().notes[store.library().notes.size() / 2];
    const std::string id = edited.id;
    std::string text = edited.text;
    std::int64_t generation = 0;
    for (auto _ : state) {
        text.back() = generation % 2 ? 'a' : 'b';
        store.update(id, text, ++generation, std::nullopt);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

// The floor under storeUpdate: the same bytes written as a bare atomic replace.
void bareAtomicWrite(benchmark::State& state) {
    TempFolder folder;
    const std::filesystem::path target = folder.path() / "library.json";
    const std::filesystem::path temporary = folder.path() / ".library.json.tmp";
    const std::string bytes = encodeLibrary(library(static_cast<std::size_t>(state.range(0)), noteBytes));
    int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (auto _ : state) {
        if (!bareReplace(dir, temporary, target, bytes))
            state.SkipWithError("write failed");
    }
    ::close(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One keystroke at 1,000 notes against its floor on a machine whose disk speed wanders: each round
// times one update() and one bare atomic replace of the bytes that update wrote, in alternating
// order, and the medians over many rounds are compared.
void keystrokeAgainstReplace(benchmark::State& state) {
    TempFolder folder;
    const std::filesystem::path recovery = folder.path() / "library.json";
    const std::filesystem::path target = folder.path() / "anchor.json";
    const std::filesystem::path temporary = folder.path() / ".anchor.json.tmp";
    writeFile(recovery, encodeLibrary(library(1000, noteBytes)));
    DraftStore store(recovery, std::nullopt);
    store.load(std::nullopt);
    const DraftNote& edited = store.library().notes[store.library().notes.size() / 2];
    const std::string id = edited.id;
    std::string text = edited.text;
    std::int64_t generation = 0;
    const std::string bytes = store.json();
    int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The thread's own CPU time, which the disk's wandering speed does not move.
    auto cpu = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    std::vector<double> updateCpu, replaceCpu;
    auto replace = [&] {
        const double cpuStart = cpu();
        const auto start = Clock::now();
        if (!bareReplace(dir, temporary, target, bytes))
            throw std::runtime_error("anchor write failed");
        const double elapsed = since(start);
        replaceCpu.push_back(cpu() - cpuStart);
        return elapsed;
    };
    auto keystroke = [&] {
        const double cpuStart = cpu();
        const auto start = Clock::now();
        text.back() = generation % 2 ? 'a' : 'b';
        store.update(id, text, ++generation, std::nullopt);
        const double elapsed = since(start);
        updateCpu.push_back(cpu() - cpuStart);
        return elapsed;
    };
    std::vector<double> updates, replaces, ratios;
    for (auto _ : state) {
        for (int round = 0; round < state.range(0); ++round) {
            double u = 0, r = 0;
            if (round % 2) {
                u = keystroke();
                r = replace();
            } else {
                r = replace();
                u = keystroke();
            }
            updates.push_back(u);
            replaces.push_back(r);
            ratios.push_back(u / r);
        }
    }
    ::close(dir);
    state.counters["update_ms"] = median(updates);
    state.counters["replace_ms"] = median(replaces);
    state.counters["ratio_of_medians"] = median(updates) / median(replaces);
    state.counters["median_ratio"] = median(ratios);
    state.counters["update_cpu_ms"] = median(updateCpu);
    state.counters["replace_cpu_ms"] = median(replaceCpu);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(keystrokeAgainstReplace)->Arg(101)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(storeUpdate)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareAtomicWrite)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirl::bench
