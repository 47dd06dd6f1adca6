// The native cost of one keystroke: a `changed` message from the page through dispatch, the hop to
// the storage queue, the rewrite of the recovery file of a 100-note library, the hop back and the
// saved(true) page call, on the simulated platform. Beside it, DraftStore::update alone on the same
// library, so that the ratio shows what the application adds to the store's own work.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "bench/BenchApp.hpp"
#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <benchmark/benchmark.h>

namespace zenmirl::bench {
namespace {

constexpr std::size_t noteCount = 100;
constexpr std::size_t noteBytes = 2048;

void changedMessage(benchmark::State& state) {
    SimApp launched;
    launched.syncInto(launched.folder.path() / "sync");
    const std::string bytes = mirl::encodeLibrary(mirl::bench::library(noteCount, noteBytes));
    launched.writeRecovery(bytes);
    launched.launch();
    auto& sim = launched.sim;
    auto& page = launched.page();

    const auto& notes = mirl::decodeLibrary(bytes).notes;
    const std::string id = notes[notes.size() / 2].id;
    std::string text = notes[notes.size() / 2].text;
    std::int64_t generation = 1000;
    for (auto _ : state) {
        page.clearScripts();
        text.back() = generation % 2 ? 'a' : 'b';
        page.post({{"type", "changed"}, {"id", id}, {"text", text}, {"generation", ++generation}});
        sim.runUntilIdle();
        if (page.scripts.size() != 1 || page.scripts[0].text != "window.zenMirl.saved(true)")
            state.SkipWithError("the change was not answered with saved(true)");
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(launched.app->storage().recoveryFile()));
}

void changedMessageStoreOnly(benchmark::State& state) {
    mirl::testing::TempFolder folder;
    const std::string bytes = mirl::encodeLibrary(mirl::bench::library(noteCount, noteBytes));
    mirl::testing::writeFile(folder.path() / "library.json", bytes);
    mirl::DraftStore store(folder.path() / "library.json", folder.path() / "sync");
    store.load(std::nullopt);
    // The application's store has been through its first sync pass by the time the user types.
    store.sync();
    store.persist();
    const auto& edited = store.library().notes[store.library().notes.size() / 2];
    const std::string id = edited.id;
    std::string text = edited.text;
    std::int64_t generation = 1000;
    for (auto _ : state) {
        text.back() = generation % 2 ? 'a' : 'b';
        store.update(id, text, ++generation, std::nullopt);
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(folder.path() / "library.json"));
}

BENCHMARK(changedMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(changedMessageStoreOnly)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zenmirl::bench
