#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 1024;

// A sync folder mirroring `count` notes, made by a first pass. Kept for the whole run so that the
// three benchmarks of one size meet the same files.
struct SyncedFolder {
    explicit SyncedFolder(std::size_t count) : store(folder.path() / "library.json", folder.path() / "Sync") {
        DraftLibrary notes = library(count, noteBytes);
        for (DraftNote& note : notes.notes) {
            note.syncedText.reset();
            note.fileName.reset();
        }
        writeFile(folder.path() / "library.json", encodeLibrary(notes));
        store.load(std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        store.sync();
        firstPassSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        posixFileSystem()->replaceFile(path, bytes);
    }

    std::filesystem::path sync() const { return folder.path() / "Sync"; }

    BenchFolder folder;
    DraftStore store;
    // The first pass, which writes every file and saves the index once per new record.
    double firstPassSeconds = 0;
};

SyncedFolder& syncedFolder(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<SyncedFolder>> made;
    auto& slot = made[count];
    if (!slot)
        slot = std::make_unique<SyncedFolder>(count);
    return *slot;
}

// A pass over a folder in which nothing changed: it must write nothing and return false.
void idleSyncPass(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (synced.store.sync())
            state.SkipWithError("an idle pass changed the library");
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
    state.counters["first_pass_s"] = synced.firstPassSeconds;
}

// The floor: list the folder and read every note file once, through the same file-system seam.
void listAndReadEveryFile(benchmark::State& state) {
    SyncedFolder& synced = syncedFolder(static_cast<std::size_t>(state.range(0)));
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
    SyncedFolder& synced = syncedFolder(static_cast<std::size_t>(state.range(0)));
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

BENCHMARK(idleSyncPass)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(listAndReadEveryFile)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gitStatus)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace mirl::bench
