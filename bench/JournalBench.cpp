// What a keystroke costs the disk with the journal, in interleaved rounds on the same disk:
//  - bytes written per keystroke (write_bytes of /proc/self/io), typing at 50 keys/s into one note
//    of about 1 KB, at 10, 100, 1,000 and 10,000 notes; beside the whole rewrite of the library per
//    keystroke that the journal replaced (the store compacting at every key);
//  - the time until a keystroke is durable, at 1,000 and 10,000 notes, beside one fdatasync'd
//    4 KB append to a file in the same folder and beside SQLite in WAL mode with synchronous=FULL
//    updating one row of a table of as many notes;
//  - loading a library with a journal of 10,000 records beside loading the same library compacted.
//
//   zenmirl-journal-bench [ROUNDS]   (5 unless given)
#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/Journal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirl::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t noteBytes = 1024;

std::int64_t writeBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:")
            return value;
    throw std::runtime_error("no write_bytes in /proc/self/io");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A loaded store over a fresh library of `notes` notes, the journal's or the whole rewrite's.
struct Typist {
    TempFolder folder;
    fs::path recovery = folder.path() / "library.json";
    std::optional<DraftStore> store;
    std::string id;
    std::string text;
    std::int64_t generation = 1000000;

    explicit Typist(std::size_t notes) {
        writeFile(recovery, encodeLibrary(library(notes, noteBytes)));
        store.emplace(recovery, std::nullopt);
        store->load(std::nullopt);
        const DraftNote& typed = store->library().notes[notes / 2];
        id = typed.id;
        text = typed.text;
    }
    // One keystroke, made durable as the store makes it, or by rewriting the whole library.
    void key(bool whole) {
        text += generation % 7 ? 'a' : '\n';
        store->update(id, text, ++generation, std::nullopt);
        if (whole)
            store->compact();
    }
};

// Bytes written per keystroke, typing `keys` keys at 50 keys/s.
double bytesPerKey(Typist& typist, bool whole, int keys) {
    const auto period = std::chrono::milliseconds(20);
    auto next = Clock::now();
    const std::int64_t before = writeBytes();
    for (int i = 0; i < keys; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        typist.key(whole);
    }
    return static_cast<double>(writeBytes() - before) / keys;
}

// One fdatasync'd 4 KB append, the floor under a durable keystroke on this disk.
class BareAppend {
public:
    explicit BareAppend(const fs::path& file)
        : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)), block_(4096, 'x') {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + file.string());
    }
    ~BareAppend() { ::close(fd_); }
    BareAppend(const BareAppend&) = delete;
    BareAppend& operator=(const BareAppend&) = delete;
    void append() {
        if (::write(fd_, block_.data(), block_.size()) != static_cast<ssize_t>(block_.size()) ||
            ::fdatasync(fd_) != 0)
            throw std::runtime_error("bare append failed");
    }

private:
    int fd_;
    std::string block_;
};

// SQLite in WAL mode with synchronous=FULL: a table of `rows` notes, one row's text updated.
class SqliteNotes {
public:
    SqliteNotes(const fs::path& file, std::size_t rows) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO notes(id, text) VALUES(?, ?)", -1, &insert, nullptr);
        for (std::size_t i = 0; i < rows; ++i) {
            const std::string text = noteText(i, noteBytes);
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
        sqlite3_prepare_v2(db_, "UPDATE notes SET text = ? WHERE id = ?", -1, &update_, nullptr);
        row_ = static_cast<sqlite3_int64>(rows / 2);
        text_ = noteText(rows / 2, noteBytes);
    }
    ~SqliteNotes() {
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    SqliteNotes(const SqliteNotes&) = delete;
    SqliteNotes& operator=(const SqliteNotes&) = delete;
    void key() {
        text_ += 'a';
        sqlite3_bind_text(update_, 1, text_.c_str(), static_cast<int>(text_.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update_, 2, row_);
        if (sqlite3_step(update_) != SQLITE_DONE)
            throw std::runtime_error("sqlite update failed");
        sqlite3_reset(update_);
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sql);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_int64 row_ = 0;
    std::string text_;
};

// A library of `notes` notes and a journal of `records` writes of one note each (round robin over
// a hundred notes, texts growing as typing makes them), and the same library compacted.
struct LoadCase {
    TempFolder withJournal;
    TempFolder compacted;

    LoadCase(std::size_t notes, std::size_t records) {
        DraftLibrary lib = library(notes, noteBytes);
        const std::string recovery = encodeLibrary(lib);
        std::string_view recoveryView = recovery;
        std::string journal =
            journalStart(fingerprintOf(std::span<const std::string_view>(&recoveryView, 1)));
        for (std::size_t r = 0; r < records; ++r) {
            const std::size_t position = (r * 37) % std::min<std::size_t>(notes, 100);
            DraftNote& note = lib.notes[position];
            note.text += 'k';
            note.generation += 1;
            const std::string json = encodeNote(note);
            const JournalNote record{static_cast<std::uint32_t>(position), note.id, json};
            appendJournalWrite(journal, r + 1, std::span<const JournalNote>(&record, 1), std::nullopt);
        }
        writeFile(withJournal.path() / "library.json", recovery);
        writeFile(withJournal.path() / "library.journal", journal);
        writeFile(compacted.path() / "library.json", encodeLibrary(lib));
        journalBytes = journal.size();
        libraryBytes = recovery.size();
        expected = std::move(lib);
    }
    static double load(const fs::path& folder, const DraftLibrary* check) {
        const auto start = Clock::now();
        DraftStore store(folder / "library.json", std::nullopt);
        store.load(std::nullopt);
        const double ms = msSince(start);
        if (check && !(store.library() == *check))
            throw std::runtime_error("the journal's load gave another library");
        return ms;
    }
    std::size_t journalBytes = 0;
    std::size_t libraryBytes = 0;
    DraftLibrary expected;
};

void row(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("%-58s %12.3f %s (median of %zu)\n", name, median(values), unit, values.size());
}

int run(int rounds) {
    std::map<std::string, std::vector<double>> figures;
    std::printf("%d interleaved rounds; notes of about %zu bytes, half with their synced text\n", rounds,
                noteBytes);

    // Bytes per keystroke, the journal and the whole rewrite taking turns.
    for (std::size_t notes : {10, 100, 1000, 10000}) {
        Typist journal(notes), whole(notes);
        bytesPerKey(journal, false, 5);
        bytesPerKey(whole, true, 2);
        const std::string at = std::to_string(notes) + " notes";
        for (int round = 0; round < rounds; ++round) {
            figures["a " + at + ": bytes/key, journal"].push_back(bytesPerKey(journal, false, 100));
            figures["a " + at + ": bytes/key, whole rewrite (before)"].push_back(
                bytesPerKey(whole, true,
                            notes >= 10000  ? 10
                            : notes >= 1000 ? 25
                                            : 100));
        }
    }

    // Time until durable, interleaved key by key.
    for (std::size_t notes : {1000, 10000}) {
        Typist typist(notes);
        BareAppend bare(typist.folder.path() / "bare.bin");
        SqliteNotes sqlite(typist.folder.path() / "notes.sqlite", notes);
        for (int i = 0; i < 5; ++i) {
            typist.key(false);
            bare.append();
            sqlite.key();
        }
        const std::string at = "b " + std::to_string(notes) + " notes: ";
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> store, anchor, lite;
            for (int i = 0; i < 100; ++i) {
                auto start = Clock::now();
                typist.key(false);
                store.push_back(msSince(start));
                start = Clock::now();
                bare.append();
                anchor.push_back(msSince(start));
                start = Clock::now();
                sqlite.key();
                lite.push_back(msSince(start));
            }
            figures[at + "keystroke durable (journal)"].push_back(median(store));
            figures[at + "one fdatasync'd 4 KB append"].push_back(median(anchor));
            figures[at + "SQLite WAL synchronous=FULL update"].push_back(median(lite));
            figures[at + "keystroke / 4 KB append"].push_back(median(store) / median(anchor));
            figures[at + "keystroke / SQLite"].push_back(median(store) / median(lite));
        }
    }

    // Loading.
    {
        LoadCase load(10000, 10000);
        std::printf("load: library %zu bytes, journal of 10,000 records %zu bytes\n", load.libraryBytes,
                    load.journalBytes);
        LoadCase::load(load.withJournal.path(), &load.expected);
        LoadCase::load(load.compacted.path(), nullptr);
        for (int round = 0; round < rounds; ++round) {
            const double journal = LoadCase::load(load.withJournal.path(), nullptr);
            const double compacted = LoadCase::load(load.compacted.path(), nullptr);
            figures["c load 10,000 notes with a journal of 10,000 records"].push_back(journal);
            figures["c load 10,000 notes compacted"].push_back(compacted);
            figures["c load with journal / compacted"].push_back(journal / compacted);
        }
    }
    for (const auto& [name, values] : figures) {
        const char* unit = name.find("bytes/key") != std::string::npos ? "bytes"
                           : name.find(" / ") != std::string::npos     ? "x"
                                                                       : "ms";
        row(name.c_str() + 2, values, unit);
    }
    return 0;
}

} // namespace
} // namespace mirl::bench

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        return mirl::bench::run(rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zenmirl-journal-bench: %s\n", error.what());
        return 1;
    }
}
