// The sync work that grows with the library: a first pass over an empty folder, adopting a folder of
// files named by note id (also round by round against its floor), and a pass that changed something with and
// without its merge into the live store. Each beside its floor, the file work alone.
#include "bench/BenchLibrary.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 1024;

// A loaded store whose library holds `notes` and whose sync folder does not exist yet.
struct Unsynced {
    explicit Unsynced(const DraftLibrary& notes)
        : store(folder.path() / "library.json", folder.path() / "Sync") {
        posixFileSystem()->replaceFile(folder.path() / "library.json", encodeLibrary(notes));
        store.load(std::nullopt);
    }
    std::filesystem::path sync() const { return folder.path() / "Sync"; }

    TempFolder folder;
    DraftStore store;
};

DraftLibrary unsyncedLibrary(std::size_t count) {
    DraftLibrary notes = library(count, noteBytes);
    for (DraftNote& note : notes.notes) {
        note.syncedText.reset();
        note.fileName.reset();
    }
    return notes;
}

void firstSyncPass(benchmark::State& state) {
    const DraftLibrary notes = unsyncedLibrary(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto made = std::make_unique<Unsynced>(notes);
        state.ResumeTiming();
        made->store.sync();
        state.PauseTiming();
        made.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// The floor: every note file written and fsynced as the pass writes it, and one index of as many
// records.
void writeEveryFileAndOneIndex(benchmark::State& state) {
    const DraftLibrary notes = unsyncedLibrary(static_cast<std::size_t>(state.range(0)));
    FileSystem& files = *posixFileSystem();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TempFolder>();
        DraftFileIndex index;
        state.ResumeTiming();
        for (const DraftNote& note : notes.notes) {
            const std::string name = note.suggestedFileName();
            files.replaceFile(folder->path() / name, note.text);
            index.notes[note.id] = {name, *note.createdDay, std::nullopt, std::nullopt};
        }
        files.replaceFile(folder->path() / std::string(indexFileName), encodeIndex(index));
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// A library of an earlier format: every note's file is "<id>.txt" and no index exists.
struct IdNamedFolder {
    explicit IdNamedFolder(std::size_t count) : made(unsyncedLibrary(count)) {
        posixFileSystem()->createFolders(made.sync());
        for (const DraftNote& note : made.store.library().notes)
            posixFileSystem()->replaceFile(made.sync() / (note.id + ".txt"), note.text);
    }
    Unsynced made;
};

void adoptIdNamedFiles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<IdNamedFolder>(static_cast<std::size_t>(state.range(0)));
        state.ResumeTiming();
        folder->made.store.sync();
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// The floor: each id-named file renamed once to its title's name, and the folder fsynced once so
// that the moves are durable, as the pass's last write of the index makes them.
void renameOnce(IdNamedFolder& folder) {
    FileSystem& files = *posixFileSystem();
    for (const DraftNote& note : folder.made.store.library().notes)
        files.moveWithoutReplacing(folder.made.sync() / (note.id + ".txt"),
                                   folder.made.sync() / note.suggestedFileName());
    const int dir = ::open(folder.made.sync().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        throw std::runtime_error("fsync of the sync folder failed");
    ::close(dir);
}

void renameIdNamedFilesOnce(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<IdNamedFolder>(static_cast<std::size_t>(state.range(0)));
        state.ResumeTiming();
        renameOnce(*folder);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The adoption beside its floor on a machine whose disk speed wanders: each round times one
// adoption by the store's own pass (which writes the recovery file too), one by a detached copy's
// pass (the application's way: the recovery file is written later, with the merge) and one renaming
// of a folder like it, each round in another order, and the medians over the rounds are compared.
void adoptAgainstRenamingOnce(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> adoptions, detachedAdoptions, renames, ratios, detachedRatios;
    for (auto _ : state) {
        for (int round = 0; round < 6; ++round) {
            IdNamedFolder adopted(count);
            IdNamedFolder detached(count);
            IdNamedFolder renamed(count);
            DraftStore copy = detached.made.store.snapshot();
            double adoption = 0, detachedAdoption = 0, rename = 0;
            const std::function<void()> steps[] = {
                [&] { adoption = timed([&] { adopted.made.store.sync(); }); },
                [&] { detachedAdoption = timed([&] { copy.sync(); }); },
                [&] { rename = timed([&] { renameOnce(renamed); }); },
            };
            for (int step = 0; step < 3; ++step)
                steps[(round + step) % 3]();
            adoptions.push_back(adoption);
            detachedAdoptions.push_back(detachedAdoption);
            renames.push_back(rename);
            ratios.push_back(adoption / rename);
            detachedRatios.push_back(detachedAdoption / rename);
        }
        state.SetIterationTime(median(adoptions) / 1e3);
    }
    state.counters["notes"] = static_cast<double>(count);
    state.counters["adopt_ms"] = median(adoptions);
    state.counters["detached_ms"] = median(detachedAdoptions);
    state.counters["rename_ms"] = median(renames);
    state.counters["median_ratio"] = median(ratios);
    state.counters["detached_ratio"] = median(detachedRatios);
}

// A synced library in which one note file changes outside before every pass.
struct ChangingFolder {
    // Files written within the last two seconds are read by every pass (their stamps may hide a
    // change), so the folder settles before the first measured pass, as a user's library has.
    explicit ChangingFolder(std::size_t count) : made(unsyncedLibrary(count)) {
        made.store.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        made.store.sync();
    }

    void editOneFile() {
        const DraftNote& note = made.store.library().notes[made.store.library().notes.size() / 2];
        posixFileSystem()->replaceFile(made.sync() / *note.fileName, note.text + (++edits % 2 ? "a" : "b"));
    }

    Unsynced made;
    int edits = 0;
};

ChangingFolder& changingFolder(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<ChangingFolder>> made;
    auto& slot = made[count];
    if (!slot)
        slot = std::make_unique<ChangingFolder>(count);
    return *slot;
}

enum class Merge { none, intoTheNextWrite, andStore };

// The application's pass: a detached copy syncs, then the merge folds it into the live store: into
// the write that the keys typed meanwhile go out in (the application's way while the user types),
// or with a write of its own.
template <Merge merge> void changedPass(benchmark::State& state) {
    ChangingFolder& folder = changingFolder(static_cast<std::size_t>(state.range(0)));
    DraftStore& live = folder.made.store;
    for (auto _ : state) {
        state.PauseTiming();
        folder.editOneFile();
        state.ResumeTiming();
        const DraftLibrary baseline = live.library();
        DraftStore copy = live.snapshot();
        if (!copy.sync())
            state.SkipWithError("the pass found no change");
        if (merge != Merge::none)
            live.merge(copy.library(), baseline,
                       merge == Merge::andStore ? DraftStore::Write::now : DraftStore::Write::later);
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

BENCHMARK(firstSyncPass)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeEveryFileAndOneIndex)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(adoptIdNamedFiles)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(renameIdNamedFilesOnce)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(adoptAgainstRenamingOnce)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(changedPass<Merge::intoTheNextWrite>)
    ->Name("changedPassMerged")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(changedPass<Merge::andStore>)
    ->Name("changedPassMergedAndStored")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(changedPass<Merge::none>)
    ->Name("changedPassWithoutMerge")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace mirl::bench
