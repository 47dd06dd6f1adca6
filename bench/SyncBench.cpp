#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 1024;

// Daily notes that all begin with the same first line: their names are "X_DAY.txt", "X_DAY_2.txt", ...
constexpr std::string_view alikeTitle = "会议记录：周一例会讨论事项\n";

// A sync folder mirroring `count` notes, made by a first pass. Kept for the whole run so that the
// three benchmarks of one size meet the same files.
struct SyncedFolder {
    SyncedFolder(std::size_t count, bool alike)
        : store(folder.path() / "library.json", folder.path() / "Sync") {
        DraftLibrary notes = library(count, noteBytes);
        for (DraftNote& note : notes.notes) {
            note.syncedText.reset();
            note.fileName.reset();
            if (alike)
                note.text = std::string(alikeTitle) + note.text;
        }
        writeFile(folder.path() / "library.json", encodeLibrary(notes));
        store.load(std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        store.sync();
        firstPassSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Files written within the last two seconds are read by every pass (their stamps may hide a
        // change); the user's idle library has settled long before. One pass then takes the stamps.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        store.sync();
    }

    std::filesystem::path sync() const { return folder.path() / "Sync"; }

    TempFolder folder;
    DraftStore store;
    // The first pass, which writes every file and saves the index once per new record.
    double firstPassSeconds = 0;
};

// range(0) notes; range(1) 1 when their titles all begin alike.
SyncedFolder& syncedFolder(const benchmark::State& state) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<SyncedFolder>> made;
    auto& slot = made[{state.range(0), state.range(1)}];
    if (!slot)
        slot = std::make_unique<SyncedFolder>(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    return *slot;
}

// A pass over a folder in which nothing changed: it must write nothing and return false.
void idleSyncPass(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(state);
    for (auto _ : state) {
        if (synced.store.sync())
            state.SkipWithError("an idle pass changed the library");
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
    state.counters["first_pass_s"] = synced.firstPassSeconds;
}

// The floor: list the folder and read every note file once, through the same file-system seam.
void listAndReadEveryFile(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(state);
    FileSystem& files = *posixFileSystem();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const FolderEntry& entry : files.listFolder(synced.sync()))
            bytes += files.readFile(synced.sync() / entry.name, LinkRule::skip).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// A peer that finds changes through a stat cache: `git status` on the same folder after
// `git add -A`, run as a child process.
void gitStatus(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(state);
    const std::string git = "git -C '" + synced.sync().string() + "' ";
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system((git + "init -q" + quiet + " && " + git + "add -A" + quiet).c_str()) != 0) {
        state.SkipWithError("git is not usable here");
        return;
    }
    const std::string status = git + "status --porcelain" + quiet;
    for (auto _ : state) {
        if (std::system(status.c_str()) != 0)
            state.SkipWithError("git status failed");
    }
    std::filesystem::remove_all(synced.sync() / ".git");
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// The list + stat floor: what any stat cache must do.
void listFolderWithStamps(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(state);
    FileSystem& files = *posixFileSystem();
    for (auto _ : state)
        benchmark::DoNotOptimize(files.listFolder(synced.sync()));
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// Notes x (distinct titles, titles that begin alike).
void sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"notes", "alike"});
    for (std::int64_t alike : {0, 1})
        for (std::int64_t count : {100, 1000, 5000})
            bench->Args({count, alike});
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(idleSyncPass)->Apply(sizes);
BENCHMARK(gitStatus)->Apply(sizes);
BENCHMARK(listFolderWithStamps)->Apply(sizes);
BENCHMARK(listAndReadEveryFile)->Apply(sizes);

} // namespace
} // namespace mirl::bench
