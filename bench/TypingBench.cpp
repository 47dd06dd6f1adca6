// Typing at a steady 50 keys a second into a 1,000-note library that is mirrored to a sync folder:
// the application on the simulated platform, its storage and cloud queues each on a thread of its
// own, the recovery file and the folder on the real disk. Without passes (the sync clock stands
// still) and with the 2-second sync timer following the wall clock. Reported: the most tasks ever
// waiting on the storage queue behind the one running, how long after the last key the page heard
// saved(true), how many times the recovery file was written, and the bytes of library sent to the
// page per pass; beside them, as the anchor, the bare atomic replace of a file of the recovery
// file's size, measured between the runs.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "bench/BenchApp.hpp"
#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/PosixFileSystem.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace zenmirl::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t noteCount = 1000;
constexpr std::size_t noteBytes = 2048;
constexpr int keys = 150;
constexpr auto keyInterval = std::chrono::milliseconds(20);
constexpr int rounds = 5;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The library after a complete first pass into its folder, made once per process: the recovery
// file and the folder, which each run copies.
struct SyncedTemplate {
    mirl::testing::TempFolder folder;
    std::filesystem::path recovery = folder.path() / "library.json";
    std::filesystem::path sync = folder.path() / "sync";

    SyncedTemplate() {
        mirl::DraftLibrary library;
        for (std::size_t i = 0; i < noteCount; ++i) {
            library.notes.push_back(
                mirl::DraftNote::created(mirl::newUUID(), mirl::bench::noteText(i, noteBytes)));
            library.notes.back().generation = 1;
        }
        library.activeID = library.notes.front().id;
        mirl::testing::writeFile(recovery, mirl::encodeLibrary(library));
        mirl::DraftStore store(recovery, sync);
        store.load(std::nullopt);
        store.sync();
        store.persist();
        // Files older than the listing's racy window, as a folder that has been there a while.
        const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& entry : std::filesystem::directory_iterator(sync))
            std::filesystem::last_write_time(entry.path(), settled);
    }
};

const SyncedTemplate& syncedTemplate() {
    static const SyncedTemplate made;
    return made;
}

// The floor: one atomic replace (temporary file, write, fsync, rename, fsync of the folder).
double bareReplaceMilliseconds(const std::filesystem::path& folder, const std::string& bytes) {
    const auto start = Clock::now();
    const std::filesystem::path target = folder / "anchor.json";
    const std::filesystem::path temporary = folder / ".anchor.json.tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::fsync(fd) == 0;
    if (fd < 0 || ::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error("anchor write failed");
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    return millisecondsSince(start);
}

// The real file system, counting the writes of the recovery file.
class CountingFileSystem : public mirl::PosixFileSystem {
public:
    using PosixFileSystem::replaceFile;
    void replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces) override {
        if (path.filename() == "library.json")
            ++recoveryWrites;
        PosixFileSystem::replaceFile(path, pieces);
    }
    std::atomic<std::size_t> recoveryWrites = 0;
};

struct RunResult {
    std::size_t deepestQueue = 0;
    double lastKeyMs = 0;
    std::size_t passes = 0;
    double pageBytes = 0;
    std::size_t writes = 0;
};

// The page's library calls among the scripts from `from` on, in bytes.
std::size_t libraryBytes(const platform::sim::SimWebView& page, std::size_t from) {
    std::size_t bytes = 0;
    for (std::size_t i = from; i < page.scripts.size(); ++i) {
        const std::string& text = page.scripts[i].text;
        if (text.starts_with("window.zenMirl.load") || text.starts_with("window.zenMirl.loadChanged"))
            bytes += text.size();
    }
    return bytes;
}

// The application on a copy of the mirrored library, loaded, its page ready, its first pass done.
struct MirroredApp {
    SimApp launched;
    platform::sim::SimPlatform& sim = launched.sim;
    std::shared_ptr<CountingFileSystem> files = std::make_shared<CountingFileSystem>();
    std::filesystem::path sync = launched.folder.path() / "sync";
    std::filesystem::path recovery = launched.recoveryFile();

    MirroredApp() {
        const SyncedTemplate& synced = syncedTemplate();
        sim.files = files;
        std::filesystem::copy(synced.sync, sync, std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::directory_iterator(sync))
            std::filesystem::last_write_time(
                entry.path(), std::filesystem::last_write_time(synced.sync / entry.path().filename()));
        launched.syncInto(sync);
        std::filesystem::create_directories(recovery.parent_path());
        std::filesystem::copy_file(synced.recovery, recovery);
        // Loading and the first pass (which reads every file once).
        launched.launch();
    }

    platform::sim::SimWebView& page() { return launched.page(); }

    mirl::DraftLibrary stored() const { return mirl::decodeLibrary(mirl::testing::readFile(recovery)); }
};

RunResult typeOneRun(bool syncTimer) {
    MirroredApp mirrored;
    auto& sim = mirrored.sim;
    auto& page = mirrored.page();
    auto& app = mirrored.launched.app;
    auto& files = mirrored.files;
    auto& storage = sim.serialQueue("local.zenmirl.storage");
    auto& cloud = sim.serialQueue("local.zenmirl.cloud");

    std::atomic<bool> stop = false;
    auto worker = [&stop](platform::sim::SimSerialQueue& queue) {
        while (!stop)
            if (!queue.runOne())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    std::thread storageThread(worker, std::ref(storage));
    std::thread cloudThread(worker, std::ref(cloud));

    const mirl::DraftLibrary library = mirrored.stored();
    const mirl::DraftNote& edited = library.notes[library.notes.size() / 2];
    std::string text = edited.text;
    std::int64_t generation = edited.generation;

    // The first tick half a second into the typing, the second two seconds later.
    double simulated = 0;
    if (syncTimer)
        sim.advance(simulated = 1.5);
    RunResult result;
    const std::size_t scriptsAtStart = page.scripts.size();
    const std::size_t writesAtStart = files->recoveryWrites;
    const auto start = Clock::now();
    std::size_t savedBeforeLastKey = 0;
    Clock::time_point lastKey;
    int typed = 0;
    bool passRunning = false;
    for (;;) {
        const auto now = Clock::now();
        if (typed < keys && now >= start + typed * keyInterval) {
            text += static_cast<char>('a' + typed % 26);
            page.post({{"type", "changed"}, {"id", edited.id}, {"text", text}, {"generation", ++generation}});
            if (++typed == keys) {
                lastKey = Clock::now();
                savedBeforeLastKey = page.scriptsStartingWith("window.zenMirl.saved(true)").size();
            }
        }
        if (syncTimer) {
            const double wall = std::chrono::duration<double>(now - start).count() + 1.5;
            sim.advance(wall - simulated);
            simulated = wall;
        }
        sim.mainQueue().drain();
        const bool syncing = app->storage().isSyncing();
        result.passes += syncing && !passRunning;
        passRunning = syncing;
        result.deepestQueue = std::max(result.deepestQueue, storage.pending());
        if (typed == keys &&
            page.scriptsStartingWith("window.zenMirl.saved(true)").size() > savedBeforeLastKey) {
            result.lastKeyMs = std::chrono::duration<double, std::milli>(Clock::now() - lastKey).count();
            break;
        }
        if (millisecondsSince(start) > 30000)
            throw std::runtime_error("the last key was never saved");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Let a pass that is still running finish, so that its page call counts.
    while (app->storage().isSyncing()) {
        sim.mainQueue().drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    result.writes = files->recoveryWrites - writesAtStart;
    stop = true;
    storageThread.join();
    cloudThread.join();
    sim.runUntilIdle();
    result.pageBytes = result.passes ? static_cast<double>(libraryBytes(page, scriptsAtStart)) /
                                           static_cast<double>(result.passes)
                                     : 0;
    return result;
}

// Runs without and with the sync timer in turn, `rounds` times each, with the anchor written
// between them.
void typingFiftyKeysPerSecond(benchmark::State& state) {
    const SyncedTemplate& synced = syncedTemplate();
    const std::string bytes(std::filesystem::file_size(synced.recovery), 'x');
    std::vector<double> anchor, latency[2], depth[2], pageBytes[2], passes[2], writes[2];
    mirl::testing::TempFolder anchorFolder;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int timer = 0; timer < 2; ++timer) {
                for (int i = 0; i < 3; ++i)
                    anchor.push_back(bareReplaceMilliseconds(anchorFolder.path(), bytes));
                RunResult run = typeOneRun(timer == 1);
                latency[timer].push_back(run.lastKeyMs);
                depth[timer].push_back(static_cast<double>(run.deepestQueue));
                pageBytes[timer].push_back(run.pageBytes);
                passes[timer].push_back(static_cast<double>(run.passes));
                writes[timer].push_back(static_cast<double>(run.writes));
            }
        }
    }
    state.counters["write_ms_anchor"] = median(anchor);
    for (int timer = 0; timer < 2; ++timer) {
        const std::string name = timer ? "sync_" : "nosync_";
        state.counters[name + "last_key_ms"] = median(latency[timer]);
        state.counters[name + "last_key_per_write"] = median(latency[timer]) / median(anchor);
        state.counters[name + "queue_max"] = *std::max_element(depth[timer].begin(), depth[timer].end());
        state.counters[name + "recovery_writes"] = median(writes[timer]);
        if (timer)
            state.counters[name + "passes"] = median(passes[timer]);
        if (timer)
            state.counters[name + "page_bytes_per_pass"] = median(pageBytes[timer]);
    }
}

// A pass that finds one note edited on another machine: the bytes of library the page is sent.
void passWithOneOutsideEdit(benchmark::State& state) {
    double bytes = 0, notes = 0;
    for (auto _ : state) {
        MirroredApp mirrored;
        const mirl::DraftLibrary library = mirrored.stored();
        const mirl::DraftNote& edited = library.notes[library.notes.size() / 3];
        mirl::testing::writeFile(mirrored.sync / *edited.fileName, edited.text + " edited elsewhere");
        const std::size_t from = mirrored.page().scripts.size();
        mirrored.sim.advance(2);
        mirrored.sim.runUntilIdle();
        bytes = static_cast<double>(libraryBytes(mirrored.page(), from));
        bool taken = false;
        for (const auto& note : mirrored.stored().notes)
            taken = taken || note.text == edited.text + " edited elsewhere";
        if (!taken)
            state.SkipWithError("the edit was not taken in");
        notes = static_cast<double>(library.notes.size());
    }
    state.counters["page_bytes"] = bytes;
    state.counters["notes"] = notes;
}

BENCHMARK(passWithOneOutsideEdit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(typingFiftyKeysPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zenmirl::bench
