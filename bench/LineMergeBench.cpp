// What merging two edits of one note costs: the line merge of one note's texts beside comparing
// them, and a pass that merges one note changed on both sides beside today's pass that takes in
// one outside edit and the pass that keeps both sides apart (edits of one line), at 1,000 and
// 10,000 notes.
#include "bench/BenchLibrary.hpp"
#include "core/ConflictFileDrive.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/LineMerge.hpp"
#include "core/PosixFileSystem.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 1024;

// A note of about `bytes` bytes in lines of prose, the first and the last of them edited on one
// side each.
struct EditedTexts {
    explicit EditedTexts(std::size_t bytes) : base(noteText(0, bytes) + "\nlast line\n") {
        ours = "A new title\n" + base.substr(base.find('\n') + 1);
        theirs = base.substr(0, base.rfind("last line")) + "the last line, edited\n";
    }
    std::string base, ours, theirs;
};

void mergeOneNote(benchmark::State& state) {
    const EditedTexts texts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeLines(texts.base, texts.ours, texts.theirs));
    if (!mergeLines(texts.base, texts.ours, texts.theirs))
        state.SkipWithError("the edits did not merge");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The anchor: what a pass does with the texts anyway, one comparison of the two sides.
void compareOneNote(benchmark::State& state) {
    const EditedTexts texts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(texts.ours == texts.theirs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// How one note of a settled library changes before each pass.
enum class Edit { outsideOnly, differentLines, sameLine };

// A synced library of `count` notes whose middle note has five lines; the folder has settled
// (files written within the last two seconds are read by every pass).
struct EditedLibrary {
    explicit EditedLibrary(std::size_t count)
        : store(folder.path() / "library.json", folder.path() / "Sync", withTrash(folder.path() / "Trash")) {
        DraftLibrary notes = library(count, noteBytes);
        for (DraftNote& note : notes.notes) {
            note.syncedText.reset();
            note.fileName.reset();
        }
        target = notes.notes[count / 2].id;
        notes.notes[count / 2].text = lines("one", "three");
        posixFileSystem()->replaceFile(folder.path() / "library.json", encodeLibrary(notes));
        store.load(std::nullopt);
        store.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        store.sync();
    }

    // A merge keeps the file's text before it where the drive keeps discarded versions, as the
    // application's drive does in the desktop's trash.
    static DraftStoreEnvironment withTrash(const std::filesystem::path& trash) {
        DraftStoreEnvironment environment;
        environment.cloud = std::make_shared<ConflictFileDrive>(environment.files, [trash](const auto& file) {
            std::filesystem::create_directories(trash);
            posixFileSystem()->moveWithoutReplacing(file, trash / (std::to_string(++trashed) + ".txt"));
        });
        return environment;
    }
    static inline int trashed = 0;

    static std::string lines(const std::string& first, const std::string& third) {
        return "Merged note\nline " + first + "\nline two\nline " + third + "\nline four\n";
    }

    const DraftNote& note() const {
        return *std::find_if(store.library().notes.begin(), store.library().notes.end(),
                             [&](const DraftNote& candidate) { return candidate.id == target; });
    }

    // The note changed here, its file outside, or both, as `edit` says.
    void edit(Edit kind) {
        const std::string round = std::to_string(++rounds);
        const std::string text = note().text;
        const std::string file = kind == Edit::sameLine ? withLine(text, 1, "line outside " + round)
                                                        : withLine(text, 3, "line three " + round);
        if (kind != Edit::outsideOnly) {
            const std::string local =
                withLine(text, 1, (kind == Edit::sameLine ? "line here " : "line one ") + round);
            store.update(target, local, note().generation + 1, std::nullopt);
        }
        posixFileSystem()->replaceFile(folder.path() / "Sync" / *note().fileName, file);
    }

    // The text with its line at `index` (from 0) replaced.
    static std::string withLine(const std::string& text, std::size_t index, const std::string& line) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            start = text.find('\n', start) + 1;
        }
        return text.substr(0, start) + line + text.substr(text.find('\n', start));
    }

    // The application's pass: a detached copy syncs, and its library is merged into the live
    // store's next write.
    void pass() {
        const DraftLibrary baseline = store.library();
        DraftStore copy = store.snapshot();
        if (!copy.sync())
            throw std::runtime_error("the pass found no change");
        store.merge(copy.library(), baseline, DraftStore::Write::later);
    }

    TempFolder folder;
    DraftStore store;
    std::string target;
    int rounds = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The three passes, round by round in turn in another order, each on a library of its own; the
// medians over the rounds and of the per-round ratios to the pass that takes one outside edit.
void mergingPass(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    using Clock = std::chrono::steady_clock;
    EditedLibrary outside(count), merged(count), apart(count);
    std::vector<double> outsideMs, mergedMs, apartMs, mergedRatios, apartRatios;
    auto timedPass = [](EditedLibrary& library, Edit kind) {
        library.edit(kind);
        const auto start = Clock::now();
        library.pass();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            double taken = 0, merging = 0, keptApart = 0;
            const std::function<void()> steps[] = {
                [&] { taken = timedPass(outside, Edit::outsideOnly); },
                [&] { merging = timedPass(merged, Edit::differentLines); },
                [&] { keptApart = timedPass(apart, Edit::sameLine); },
            };
            for (int step = 0; step < 3; ++step)
                steps[(round + step) % 3]();
            outsideMs.push_back(taken);
            mergedMs.push_back(merging);
            apartMs.push_back(keptApart);
            mergedRatios.push_back(merging / taken);
            apartRatios.push_back(keptApart / taken);
        }
        state.SetIterationTime(median(mergedMs) / 1e3);
    }
    state.counters["notes"] = static_cast<double>(count);
    state.counters["outside_edit_ms"] = median(outsideMs);
    state.counters["merge_ms"] = median(mergedMs);
    state.counters["same_line_ms"] = median(apartMs);
    state.counters["merge_ratio"] = median(mergedRatios);
    state.counters["same_line_ratio"] = median(apartRatios);
    state.counters["merge_copies"] = static_cast<double>(merged.store.library().notes.size() - count);
    state.counters["copies_kept_apart"] = static_cast<double>(apart.store.library().notes.size() - count);
}

BENCHMARK(mergeOneNote)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(compareOneNote)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(mergingPass)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace mirl::bench
