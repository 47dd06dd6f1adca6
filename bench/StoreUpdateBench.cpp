#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace mirl::bench {
namespace {

constexpr std::size_t noteBytes = 2048;

// One keystroke's worth of work: update() of one note in a library of `range(0)` notes, which
// rewrites the whole recovery file atomically.
void storeUpdate(benchmark::State& state) {
    BenchFolder folder;
    std::filesystem::path recovery = folder.path() / "library.json";
    const std::string bytes = encodeLibrary(library(static_cast<std::size_t>(state.range(0)), noteBytes));
    {
        int fd = ::open(recovery.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write the library");
        ::close(fd);
    }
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
    BenchFolder folder;
    const std::filesystem::path target = folder.path() / "library.json";
    const std::filesystem::path temporary = folder.path() / ".library.json.tmp";
    const std::string bytes = encodeLibrary(library(static_cast<std::size_t>(state.range(0)), noteBytes));
    int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool written = fd >= 0 &&
                       ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fsync(fd) == 0;
        if (fd < 0 || ::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0 ||
            ::fsync(dir) != 0)
            state.SkipWithError("write failed");
    }
    ::close(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(storeUpdate)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareAtomicWrite)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirl::bench
