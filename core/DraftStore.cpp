#include "core/DraftStore.hpp"

#include "core/DraftJson.hpp"
#include "core/Journal.hpp"
#include "core/StoreError.hpp"
#include "core/SyncCache.hpp"
#include "core/Unicode.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <unistd.h>

namespace mirl {
namespace fs = std::filesystem;

namespace {

// A note without a day passes, because load() fills it in later through giveEveryNoteADay(); only
// a day that is present and malformed, such as "2024-1-5", fails.
bool hasValidDays(const DraftLibrary& library) {
    return std::all_of(library.notes.begin(), library.notes.end(), [](const DraftNote& note) {
        return !note.createdDay || DraftNote::validDay(*note.createdDay);
    });
}

bool hasVisibleNote(const DraftLibrary& library) {
    return std::any_of(library.notes.begin(), library.notes.end(),
                       [](const DraftNote& note) { return note.isVisible(); });
}

// Whether "<id>.txt" names a file inside the sync folder: ids come from the recovery file, and
// one such as "../x" must not send the look-up elsewhere.
bool namesFileInFolder(std::string_view id) {
    // The NUL check matters because C file calls stop at the first NUL, so an id holding one would
    // name a different, shorter path.
    return !id.empty() && !id.starts_with('.') && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// The recovery file's library with the journal that extends it replayed.
DraftLibrary decodeRecovery(const std::string& bytes, const fs::path& recoveryURL, const JournalRead& journal,
                            const fs::path& journalURL) {
    DraftLibrary library;
    try {
        library = decodeLibrary(bytes);
    } catch (const std::system_error& error) {
        if (error.code().category() != decodeCategory())
            throw;
        throw decodeErrorIn(recoveryURL.string(), error);
    }
    replayJournal(library, journal, journalURL.string());
    return library;
}

RecoveryFingerprint fingerprintOfBytes(std::string_view bytes) {
    return mirl::fingerprintOf(std::span<const std::string_view>(&bytes, 1));
}

fs::path journalBeside(const fs::path& recoveryURL) {
    fs::path journal = recoveryURL;
    journal.replace_extension(".journal");
    return journal;
}

} // namespace

// The journal file as this store last left it.
struct DraftStore::Journal {
    std::unique_ptr<AppendFile> file;
    // The recovery file on disk.
    RecoveryFingerprint base;
    // The file holds base's start record and whole writes up to `length`; when false, what it
    // holds is stale or torn and the next append begins it anew.
    bool started = false;
    std::uint64_t length = 0;
    // Bytes past `length` (a torn tail found at load) are cut before the next append.
    bool trim = false;
    std::uint64_t lastSequence = 0;
    // The file may hold bytes (stale, torn, or a failed write's) that emptying would clear.
    bool holdsBytes = false;
    // Memory holds what only a whole rewrite can make durable, or the files' state is unknown
    // after a failed write.
    bool mustCompact = true;
    // Reused from write to write.
    std::string buffer;
};

DraftStore::DraftStore(fs::path recoveryURL, std::optional<fs::path> folder,
                       DraftStoreEnvironment environment)
    : folder(std::move(folder)), recoveryURL_(std::move(recoveryURL)), environment_(std::move(environment)),
      cache_(std::make_shared<SyncCache>()) {}

fs::path DraftStore::lockURL() const {
    return recoveryURL_.string() + ".lock";
}

fs::path DraftStore::journalURL() const {
    return journalBeside(recoveryURL_);
}

DraftLibrary readLibrary(FileSystem& files, const fs::path& recoveryURL) {
    const fs::path journalURL = journalBeside(recoveryURL);
    std::string journal;
    if (files.exists(journalURL, LinkRule::follow))
        journal = files.readFile(journalURL, LinkRule::follow);
    const std::string bytes = files.readFile(recoveryURL, LinkRule::follow);
    const JournalRead read =
        journal.empty() ? JournalRead{} : readJournal(journal, fingerprintOfBytes(bytes));
    return decodeRecovery(bytes, recoveryURL, read, journalURL);
}

void DraftStore::load(const std::optional<fs::path>& legacyURL) {
    FileSystem& files = *environment_.files;
    if (!libraryLock_) {
        if (recoveryURL_.has_parent_path())
            files.createFolders(recoveryURL_.parent_path());
        libraryLock_ = files.lockExclusively(lockURL(), std::string(program_invocation_short_name) +
                                                            " (process " + std::to_string(::getpid()) + ")");
    }
    files.removeStaleTemporaries(recoveryURL_.has_parent_path() ? recoveryURL_.parent_path() : fs::path("."));
    journal_ = std::make_shared<Journal>();
    journalKeptAside_.reset();
    Journal& journal = *journal_;
    std::string journalBytes;
    if (files.exists(journalURL(), LinkRule::follow))
        journalBytes = files.readFile(journalURL(), LinkRule::follow);
    journal.holdsBytes = !journalBytes.empty();
    if (files.exists(recoveryURL_, LinkRule::follow)) {
        const std::string bytes = files.readFile(recoveryURL_, LinkRule::follow);
        journal.base = fingerprintOfBytes(bytes);
        const JournalRead read =
            journalBytes.empty() ? JournalRead{} : readJournal(journalBytes, journal.base);
        *library_.edit() = decodeRecovery(bytes, recoveryURL_, read, journalURL());
        if (!hasValidDays(library()))
            throw storeError(StoreError::fileReadCorruptFile, recoveryURL_.string());
        library_.changesSinceDurable();
        library_.markDurable();
        journal.mustCompact = false;
        if (read.damaged) {
            // What could be replayed goes into the recovery file at once; the rest stays in the
            // file kept aside.
            keepJournalAside();
            journal.mustCompact = true;
            persist();
        } else if (read.state == JournalRead::State::current) {
            journal.started = true;
            journal.length = read.wholeLength;
            journal.trim = journalBytes.size() > read.wholeLength;
            journal.lastSequence = read.lastSequence;
        }
    } else {
        // A journal without the file it extends: kept, since it may be all that is left.
        if (journal.holdsBytes)
            keepJournalAside();
        std::string text;
        if (legacyURL && files.exists(*legacyURL, LinkRule::follow)) {
            text = files.readFile(*legacyURL, LinkRule::follow);
            if (!unicode::isValidUTF8(text))
                throw systemError(EILSEQ, "legacy draft is not UTF-8: " + legacyURL->string());
        }
        DraftNote first = newNote(newUUID(), std::move(text));
        {
            auto library = library_.edit();
            library->activeID = first.id;
            library->notes = {std::move(first)};
        }
        persist();
    }
    if (!hasVisibleNote(library())) {
        {
            auto library = library_.edit();
            library->notes.push_back(newNote(newUUID(), ""));
            library->activeID = library->notes.back().id;
        }
        persist();
    }
    giveEveryNoteADay();
}

// Notes from before days were recorded: the earlier format's file "<id>.txt" in the sync folder
// knows when the note began, else the recovery file does, else today stands in.
void DraftStore::giveEveryNoteADay() {
    FileSystem& files = *environment_.files;
    // A failed date look-up counts as no date, so the caller falls through to its next source and
    // loading goes on.
    auto createdAt = [&](const fs::path& path, LinkRule links) {
        try {
            return files.creationDate(path, links);
        } catch (const std::system_error&) {
            return std::optional<std::chrono::system_clock::time_point>();
        }
    };
    bool changed = false;
    auto library = library_.edit();
    for (DraftNote& note : library->notes) {
        if (note.createdDay)
            continue;
        std::optional<std::chrono::system_clock::time_point> date;
        if (folder && namesFileInFolder(note.id))
            date = createdAt(*folder / (note.id + ".txt"), LinkRule::skip);
        if (!date)
            date = createdAt(recoveryURL_, LinkRule::follow);
        note.createdDay = DraftNote::dayString(date.value_or(environment_.now()));
        changed = true;
    }
    if (changed)
        persist();
}

void DraftStore::keepJournalAside() {
    FileSystem& files = *environment_.files;
    for (int n = 1;; ++n) {
        // Appended piece by piece: GCC 12 at -O3 (the package build) warns falsely (-Wrestrict)
        // about "-" + std::string.
        std::string aside = journalURL().string() + ".damaged";
        if (n > 1) {
            aside += '-';
            aside += std::to_string(n);
        }
        try {
            files.moveWithoutReplacing(journalURL(), aside);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::file_exists && n < 1000)
                continue;
            throw;
        }
        journalKeptAside_ = std::move(aside);
        journal_->holdsBytes = false;
        return;
    }
}

void DraftStore::persist() {
    if (!writesRecovery_)
        return;
    if (!journal_)
        journal_ = std::make_shared<Journal>();
    Journal& journal = *journal_;
    const EncodedLibrary::Changes changes = library_.changesSinceDurable();
    if (journal.mustCompact || changes.whole) {
        compactNow();
        return;
    }
    if (changes.none())
        return;
    std::string& bytes = journal.buffer;
    bytes.clear();
    if (!journal.started)
        bytes = journalStart(journal.base);
    std::vector<JournalNote> notes;
    notes.reserve(changes.notes.size());
    for (std::size_t position : changes.notes)
        notes.push_back({static_cast<std::uint32_t>(position), library().notes[position].id,
                         library_.noteJSON(position)});
    const std::string fields = changes.fieldsChanged ? library_.fieldsJSON() : std::string();
    appendJournalWrite(bytes, journal.lastSequence + 1, notes,
                       changes.fieldsChanged ? std::optional<std::string_view>(fields) : std::nullopt);
    // Once the journal would hold more than the library, reading it back costs more than
    // writing the library whole.
    if ((journal.started ? journal.length : 0) + bytes.size() > journal.base.size) {
        compactNow();
        return;
    }
    FileSystem& files = *environment_.files;
    try {
        if (!journal.file)
            journal.file = files.openForAppend(journalURL());
        if (!journal.started || journal.trim)
            journal.file->truncate(journal.started ? journal.length : 0);
        journal.trim = false;
        journal.holdsBytes = true;
        const std::string_view write = bytes;
        journal.file->append(std::span<const std::string_view>(&write, 1));
        journal.file->syncData();
    } catch (...) {
        // What the file holds now is unknown: the next write puts everything in the recovery file.
        journal.file.reset();
        journal.mustCompact = true;
        throw;
    }
    journal.length = (journal.started ? journal.length : 0) + bytes.size();
    journal.started = true;
    journal.lastSequence += 1;
    library_.markDurable();
}

void DraftStore::compact() {
    if (!writesRecovery_ || !journal_)
        return;
    if (compactionPending()) {
        compactNow();
        return;
    }
    Journal& journal = *journal_;
    if (!journal.holdsBytes)
        return;
    try {
        if (!journal.file)
            journal.file = environment_.files->openForAppend(journalURL());
        journal.file->truncate(0);
        journal.file->syncData();
        journal.holdsBytes = false;
        journal.started = false;
        journal.length = 0;
    } catch (const std::system_error&) {
        journal.file.reset();
    }
}

bool DraftStore::compactionPending() const {
    if (!writesRecovery_ || !journal_)
        return false;
    return journal_->mustCompact || journal_->lastSequence > 0 || !library_.changesSinceDurable().none();
}

void DraftStore::compactNow() {
    Journal& journal = *journal_;
    FileSystem& files = *environment_.files;
    if (recoveryURL_.has_parent_path())
        files.createFolders(recoveryURL_.parent_path());
    // Written as the pieces stand: the notes' encodings are not copied into one buffer first.
    const std::vector<std::string_view>& pieces = library_.encode();
    const RecoveryFingerprint fingerprint = fingerprintOf(pieces);
    try {
        // A user who keeps the file elsewhere and put a link here keeps the link.
        files.replaceFile(files.linkTarget(recoveryURL_), pieces);
    } catch (...) {
        // Which recovery file is on disk is unknown (the swap may have happened): a journal
        // begun now could name the wrong one.
        journal.mustCompact = true;
        throw;
    }
    library_.markDurable();
    journal.base = fingerprint;
    journal.mustCompact = false;
    journal.started = false;
    journal.length = 0;
    journal.trim = false;
    journal.lastSequence = 0;
    // The journal now names a recovery file that is gone, so its records are never replayed
    // again whether or not this succeeds; emptied all the same, so that a clean quit leaves
    // nothing beside the recovery file.
    if (!journal.holdsBytes)
        return;
    try {
        if (!journal.file)
            journal.file = files.openForAppend(journalURL());
        journal.file->truncate(0);
        journal.file->syncData();
        journal.holdsBytes = false;
    } catch (const std::system_error&) {
        journal.file.reset();
    }
}

void DraftStore::update(std::string_view id, std::string text, std::int64_t generation,
                        std::optional<std::vector<DraftFold>> folds) {
    if (apply({std::string(id), std::move(text), generation, std::move(folds)}))
        persist();
}

void DraftStore::update(std::vector<NoteChange> changes, Write write) {
    bool applied = false;
    // apply() stands left of the || so that it runs for every change. With the operands swapped,
    // the first success would short-circuit the rest, and of three valid changes only one would be
    // stored.
    for (NoteChange& change : changes)
        applied = apply(std::move(change)) || applied;
    if (applied && write == Write::now)
        persist();
}

// A change is the page's answer to a keystroke that the page was told is stored, so none is dropped:
// a note a pass has just found gone (its file vanished, or it was deleted here or elsewhere) while
// the page still showed it takes the change as a local note again, as reopenLast() brings one
// back.
bool DraftStore::apply(NoteChange change) {
    std::optional<std::size_t> position = findNote(change.id);
    while (position && library().notes[*position].deleted.value_or(false)) {
        auto revived = revivedAs_.find(change.id);
        if (revived == revivedAs_.end())
            break;
        change.id = revived->second;
        position = findNote(change.id);
    }
    if (!position) {
        if (!isUUID(change.id))
            return false;
        DraftNote added = newNote(std::move(change.id), std::move(change.text));
        added.generation = change.generation;
        added.folds = std::move(change.folds);
        library_.edit()->notes.push_back(std::move(added));
        return true;
    }
    const DraftNote& note = library().notes[*position];
    if (note.deleted.value_or(false)) {
        reviveDeleted(*position, std::move(change));
        return true;
    }
    if (note.fileMissing.value_or(false)) {
        // Its record keeps the file's name, so the next pass writes the file there anew.
        auto library = library_.edit();
        DraftNote& found = library->notes[*position];
        found.fileMissing.reset();
        found.syncedText.reset();
    }
    library_.setNote(*position, std::move(change.text), change.generation, std::move(change.folds));
    return true;
}

// The deleted note's id stays deleted, since the index's tombstone deletes it again on every
// machine: the change becomes a note of its own, and the changes that follow for that id go to it.
void DraftStore::reviveDeleted(std::size_t position, NoteChange change) {
    DraftNote revived = newNote(newUUID(), std::move(change.text));
    revived.generation = change.generation;
    revived.folds = std::move(change.folds);
    revivedAs_.insert_or_assign(change.id, revived.id);
    auto library = library_.edit();
    if (library->activeID == library->notes[position].id)
        library->activeID = revived.id;
    library->notes.push_back(std::move(revived));
}

// The search runs on the read-only library, so a miss returns without calling edit(). With
// duplicate ids, the first note matching both id and generation is taken, which need not be the
// one findNote() returns.
void DraftStore::updateFolds(std::string_view id, std::int64_t generation, std::vector<DraftFold> folds) {
    const std::vector<DraftNote>& notes = library().notes;
    auto note = std::find_if(notes.begin(), notes.end(), [&](const DraftNote& candidate) {
        return candidate.id == id && candidate.generation == generation;
    });
    if (note == notes.end())
        return;
    library_.edit()->notes[static_cast<std::size_t>(note - notes.begin())].folds = std::move(folds);
    persist();
}

void DraftStore::select(std::string_view id) {
    library_.edit()->activeID = std::string(id);
    persist();
}

// A recovery file may hold two notes with one id; both are moved together, so that reordering
// never drops one of them.
void DraftStore::reorder(const std::vector<std::string>& ids) {
    {
        auto library = library_.edit();
        reorderNotes(library->notes, ids);
    }
    persist();
}

// Notes are moved into a new vector in two passes: named ones first, then the rest. With notes A,
// B, A, C and ids C, A, C, X the result is C, A, A, B: the second C is skipped by `seen`, X
// matches nothing, and B follows in the second pass.
void DraftStore::reorderNotes(std::vector<DraftNote>& notes, const std::vector<std::string>& ids) {
    std::vector<DraftNote> ordered;
    ordered.reserve(notes.size());
    std::vector<bool> taken(notes.size(), false);
    std::set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (!seen.insert(id).second)
            continue;
        // The scan does not stop at the first match, so notes sharing an id all move. `taken` is
        // tested before the id because a moved-from note's id is unspecified.
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (!taken[i] && notes[i].id == id) {
                ordered.push_back(std::move(notes[i]));
                taken[i] = true;
            }
        }
    }
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!taken[i])
            ordered.push_back(std::move(notes[i]));
    notes = std::move(ordered);
}

void DraftStore::close(std::string_view id) {
    if (std::optional<std::size_t> position = findNote(id))
        library_.edit()->notes[*position].closed = true;
    persist();
}

void DraftStore::reopenLast() {
    auto library = library_.edit();
    std::vector<DraftNote>& notes = library->notes;
    auto last = std::find_if(notes.rbegin(), notes.rend(), [](const DraftNote& note) {
        return note.closed && !note.fileMissing.value_or(false) && !note.deleted.value_or(false);
    });
    if (last == notes.rend()) {
        // Otherwise the interface would have no way back to it: it comes back as a local note that
        // forgot its synced text, so the next pass writes its file anew.
        last = std::find_if(notes.rbegin(), notes.rend(), [](const DraftNote& note) {
            return note.fileMissing.value_or(false) && !note.deleted.value_or(false);
        });
        if (last == notes.rend())
            return;
        last->fileMissing.reset();
        last->syncedText.reset();
        last->sharedText.reset();
    }
    last->closed = false;
    library->activeID = last->id;
    persist();
}

DraftStore DraftStore::snapshot() const {
    DraftStore copy(*this);
    copy.writesRecovery_ = false;
    copy.journal_.reset();
    return copy;
}

std::string DraftStore::json() const {
    return library_.json();
}

// The active note is kept when it is visible; otherwise the first visible note takes over. Callers
// persist afterwards, as nothing is written here.
void DraftStore::ensureActiveNote() {
    const DraftLibrary& current = library();
    auto visible = [](const DraftNote& note) { return note.isVisible(); };
    auto first = std::find_if(current.notes.begin(), current.notes.end(), visible);
    if (first == current.notes.end()) {
        auto library = library_.edit();
        library->notes.push_back(newNote(newUUID(), ""));
        library->activeID = library->notes.back().id;
        return;
    }
    // Starting at `first` is enough, since no note before it is visible.
    bool activeIsVisible = std::any_of(first, current.notes.end(), [&](const DraftNote& note) {
        return note.id == current.activeID && note.isVisible();
    });
    if (!activeIsVisible)
        library_.edit()->activeID = first->id;
}

// The day comes from the environment's clock, so a replaced `now` also governs the notes created
// here.
DraftNote DraftStore::newNote(std::string id, std::string text) const {
    return DraftNote::created(std::move(id), std::move(text), environment_.now());
}

// The result is an index, not a pointer, so it can be used on the list edit() returns; it holds as
// long as no note is inserted, removed or reordered before it.
std::optional<std::size_t> DraftStore::findNote(std::string_view id) const {
    const std::vector<DraftNote>& notes = library().notes;
    auto note = std::find_if(notes.begin(), notes.end(),
                             [&](const DraftNote& candidate) { return candidate.id == id; });
    if (note == notes.end())
        return std::nullopt;
    return static_cast<std::size_t>(note - notes.begin());
}

} // namespace mirl
