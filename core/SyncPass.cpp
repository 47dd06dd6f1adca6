#include "core/SyncPass.hpp"

#include "core/DroppedFiles.hpp"
#include "core/LineMerge.hpp"
#include "core/StoreError.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mirl::sync {
namespace fs = std::filesystem;

SyncPass::SyncPass(DraftLibrary& library, const DraftStoreEnvironment& environment, const fs::path& folder,
                   const fs::path& indexURL, IndexAsRead& read, const std::vector<FolderEntry>& entries,
                   SyncCache& cache, SyncCache::Clock::time_point listedAt, bool& changed,
                   std::function<DraftNote(std::string)> makeNote, std::vector<UnavailableNote>& unavailable)
    : files_(*environment.files), cloud_(*environment.cloud), now_(environment.now), folder_(folder),
      cache_(cache), listedAt_(listedAt), makeNote_(std::move(makeNote)), unavailable_(unavailable),
      notes_(library, changed), index_(read, indexURL, files_, cache, environment.now),
      view_(entries, read.index, cache, files_),
      intake_(cloud_, folder, indexURL, index_, view_, notes_, makeNote_, unavailable),
      readAhead_(folder, files_), renames_(files_, folder, index_, view_, notes_, cache, unavailable) {}

void SyncPass::run() {
    cloud_.folderListed(folder_, view_.entries());
    intake_.takeInIndexVersions();
    adoptFilesNamedByID();
    adoptDroppedFiles();
    requestDownloads();
    renames_.finishPending([this](const std::string& name) { return requested(name); });
    takeInNotesCreatedElsewhere();
    const std::size_t count = notes_.library.notes.size();
    giveNewNotesRecords(count);
    readAhead(count);
    for (std::size_t position = 0; position < count; ++position) {
        reconcile(position);
    }
    readAhead_.stop();
}

void SyncPass::finish() {
    renames_.moveAll();
    index_.save();
    intake_.resolveIndexVersions();
}

// Files of an earlier format carry the note id as their name; they join the index and are renamed
// to the note's title when the note is reconciled. Only a regular file is one here (a link, a
// folder or a pipe is not), and a name whose key a record already uses would make the index
// invalid for every later pass.
void SyncPass::adoptFilesNamedByID() {
    std::unordered_map<std::string_view, const DraftNote*> notes;
    for (const DraftNote& known : notes_.library.notes) {
        notes.emplace(known.id, &known);
    }
    for (const FolderEntry& entry : view_.entries()) {
        if (entry.kind != EntryKind::file || !entry.name.ends_with(".txt")) {
            continue;
        }
        const std::string_view named = std::string_view(entry.name).substr(0, entry.name.size() - 4);
        if (!isUUID(named)) {
            continue;
        }
        const std::string id(named);
        if (index_.records.notes.contains(id) || view_.taken().recordUses(key(entry.name))) {
            continue;
        }
        auto found = notes.find(id);
        index_.add(id,
                   DraftFileRecord{entry.name,
                                   adoptedDay(found == notes.end() ? nullptr : found->second, entry),
                                   std::nullopt, std::nullopt},
                   view_.taken());
    }
}

// A plain-text file that a user put into the folder becomes a note, under an id that follows from
// its name and bytes, so that every machine that meets the file before another machine's index
// makes the same note. A name that a record or a note of the library knows is a note's file, and
// a file that is not UTF-8 text stays as it is.
void SyncPass::adoptDroppedFiles() {
    std::optional<std::unordered_set<std::string>> noteFiles;
    for (const FolderEntry& entry : view_.entries()) {
        if (entry.kind != EntryKind::file || !takenInAsNote(entry.name) ||
            view_.taken().recordUses(key(entry.name))) {
            continue;
        }
        if (!noteFiles) {
            noteFiles.emplace();
            for (const DraftNote& known : notes_.library.notes) {
                if (known.fileName) {
                    noteFiles->insert(key(*known.fileName));
                }
            }
        }
        if (noteFiles->contains(key(entry.name))) {
            continue;
        }
        std::string text;
        try {
            text = readNote(folder_, entry.name, files_);
        } catch (const NoteFileProblem&) {
            continue;
        }
        const std::string id = nameBasedUUID("dropped:" + entry.name + "\n" + text);
        if (index_.records.notes.contains(id)) {
            continue;
        }
        index_.add(id, DraftFileRecord{entry.name, adoptedDay(nullptr, entry), std::nullopt, std::nullopt},
                   view_.taken());
    }
}

std::string SyncPass::adoptedDay(const DraftNote* known, const FolderEntry& entry) const {
    if (known && known->createdDay) {
        return *known->createdDay;
    }
    try {
        return DraftNote::dayString(entry.created.value_or(now_()));
    } catch (const std::system_error&) {
        return today();
    }
}

void SyncPass::requestDownloads() {
    if (!cloud_.keepsPlaceholders()) {
        return;
    }
    std::set<std::string> known;
    bool knownMade = false;
    for (const FolderEntry& entry : view_.entries()) {
        std::optional<std::string> name = placeholderTarget(entry.name);
        if (!name || !name->ends_with(".txt")) {
            continue;
        }
        if (!knownMade) {
            for (const auto& [id, record] : index_.records.notes) {
                known.insert(record.fileName);
                if (record.previousFileName) {
                    known.insert(*record.previousFileName);
                }
            }
            knownMade = true;
        }
        if (known.contains(*name) || isUUID(std::string_view(*name).substr(0, name->size() - 4))) {
            requested_.insert(*name);
            cloud_.startDownloading(folder_ / *name);
        }
    }
}

void SyncPass::takeInNotesCreatedElsewhere() {
    std::unordered_set<std::string_view> ids;
    for (const DraftNote& known : notes_.library.notes) {
        ids.insert(known.id);
    }
    std::vector<DraftNote> added;
    for (const auto& [id, record] : index_.records.notes) {
        if (ids.contains(id) || record.isTombstone() || requested(record.fileName) ||
            record.previousFileName || !view_.listed(record.fileName)) {
            continue;
        }
        std::string text;
        try {
            text = readNote(folder_, record.fileName, files_);
        } catch (NoteFileProblem& problem) {
            unavailable(id, std::move(problem));
            continue;
        }
        DraftNote made = makeNote_(id);
        made.text = text;
        made.sharedText = text;
        made.syncedText = std::move(text);
        made.createdDay = record.createdDay;
        made.fileName = record.fileName;
        added.push_back(std::move(made));
    }
    for (DraftNote& made : added) {
        notes_.add(std::move(made));
    }
    if (!added.empty()) {
        leaveEmptyUnwrittenNotes();
    }
}

// A note nothing was typed into that no pass wrote: a first start's untitled note, or a new tab.
bool SyncPass::emptyAndUnwritten(const DraftNote& candidate) const {
    return candidate.text.empty() && candidate.generation == 0 && !candidate.syncedText &&
           !candidate.fileName && !candidate.deleted.value_or(false) &&
           !index_.records.notes.contains(candidate.id);
}

bool SyncPass::folderHoldsNotes() const {
    return std::any_of(index_.records.notes.begin(), index_.records.notes.end(),
                       [](const auto& entry) { return !entry.second.isTombstone(); });
}

// Once notes from elsewhere are here, an empty note that no pass wrote leaves, so that a machine's
// first start does not put an empty tab beside them.
void SyncPass::leaveEmptyUnwrittenNotes() {
    for (std::size_t position = 0; position < notes_.library.notes.size(); ++position) {
        if (emptyAndUnwritten(note(position))) {
            notes_.assign(position, &DraftNote::deleted, std::optional(true));
        }
    }
}

// Whether the pass gives this note a file.
bool SyncPass::takesPart(std::size_t position) {
    const DraftNote& current = note(position);
    return !current.deleted.value_or(false) && isUUID(current.id) && !requestedForID(current.id);
}

// Notes the index does not know get their records first, all saved at once before any of their
// files is written (see writeNoteFile): a pass that ends in between leaves records without files,
// which the next pass fills, and never a file that no record claims.
void SyncPass::giveNewNotesRecords(std::size_t count) {
    // An empty note stays out of a folder that holds notes until something is typed into it: every
    // machine's first start would otherwise give every machine an empty tab.
    const bool holdsNotes = folderHoldsNotes();
    for (std::size_t position = 0; position < count; ++position) {
        if (!takesPart(position) || index_.records.notes.contains(note(position).id) ||
            (holdsNotes && emptyAndUnwritten(note(position)))) {
            continue;
        }
        const DraftNote& current = note(position);
        if (!current.createdDay) {
            notes_.assignText(position, &DraftNote::createdDay, today());
        }
        const bool keeps = keepsItsFile(current);
        if (!keeps && current.fileName && view_.listed(*current.fileName) &&
            view_.taken().recordUses(key(*current.fileName))) {
            // Another note's record holds the file this note was synced with: two machines gave
            // their notes one name at the same moment, and the engine kept the other index. The
            // file is that note's now; this one gets a file of its own, written afresh.
            notes_.assign(position, &DraftNote::syncedText, std::optional<std::string>());
            notes_.assign(position, &DraftNote::sharedText, std::optional<std::string>());
        }
        std::string name =
            keeps ? *current.fileName : view_.taken().available(suggestedName(current), nullptr);
        index_.add(current.id, DraftFileRecord{name, *current.createdDay, std::nullopt, std::nullopt},
                   view_.taken());
    }
}

std::string SyncPass::suggestedName(const DraftNote& current) {
    return DraftNote::fileNameFor(cache_.title(DraftNote::titleLine(current.text)),
                                  current.createdDay ? *current.createdDay : today());
}

// A note that the index does not know keeps the file it already has, unless another record claims
// that name.
bool SyncPass::keepsItsFile(const DraftNote& current) {
    return current.fileName && validName(*current.fileName) && view_.listed(*current.fileName) &&
           !view_.taken().recordUses(key(*current.fileName));
}

void SyncPass::readAhead(std::size_t count) {
    if (!readAhead_.possible()) {
        return;
    }
    std::vector<std::pair<std::size_t, std::string>> order;
    for (std::size_t position = 0; position < count; ++position) {
        if (readsItsFile(position)) {
            order.emplace_back(position, index_.records.notes.find(note(position).id)->second.fileName);
        }
    }
    readAhead_.start(count, std::move(order));
}

// Whether reconcile() reads the note's file as the pass stands: the note is synced by its record,
// which has no pending rename, and the listing has its file, which the cache does not know.
bool SyncPass::readsItsFile(std::size_t position) {
    const DraftNote& current = note(position);
    if (current.deleted.value_or(false) || !isUUID(current.id) || requestedForID(current.id)) {
        return false;
    }
    auto record = index_.records.notes.find(current.id);
    return record != index_.records.notes.end() && !record->second.isTombstone() &&
           !record->second.previousFileName && !requested(record->second.fileName) &&
           view_.listed(record->second.fileName) && !holdsSyncedText(record->second.fileName, current);
}

void SyncPass::reconcile(std::size_t position) {
    // A record under an id that is no UUID would make the index invalid for every later pass on
    // every machine, so such a note (only a hand-edited recovery file has one) stays local.
    if (!isUUID(note(position).id)) {
        return;
    }
    if (note(position).deleted.value_or(false)) {
        cameBack(position);
        return;
    }
    const std::string id = note(position).id;
    auto record = index_.records.notes.find(id);
    if (record != index_.records.notes.end() && record->second.isTombstone()) {
        if (!outlivesTombstone(position, record->second)) {
            notes_.assign(position, &DraftNote::deleted, std::optional(true));
            return;
        }
    }
    if (requestedForID(id) || record == index_.records.notes.end()) {
        return;
    }
    if (requested(record->second.fileName) || record->second.previousFileName) {
        return;
    }
    notes_.assignText(position, &DraftNote::createdDay, record->second.createdDay);
    const std::string name = record->second.fileName;
    if (!movedElsewhere(position, name)) {
        return;
    }
    const std::optional<std::string> former = formerFile(position, name);
    sharedBefore_.reset();
    try {
        reconcileFile(position, name);
    } catch (NoteFileProblem& problem) {
        unavailable(id, std::move(problem));
        return;
    }
    if (note(position).fileMissing.value_or(false)) {
        return;
    }
    const bool keepsName = intake_.takeInNoteVersions(
        position, name, sharedBefore_ ? *sharedBefore_ : note(position).sharedText);
    const bool keepsFormer =
        former && intake_.takeInFormerFile(position, name, *former,
                                           sharedBefore_ ? *sharedBefore_ : note(position).sharedText);
    if (note(position).text != note(position).syncedText) {
        // A version merged into the note: the file holds both at once.
        writeNoteFile(position, name);
    }
    if (!keepsFormer) {
        notes_.assignText(position, &DraftNote::fileName, name);
    }
    if (!keepsName) {
        renames_.plan(position, name, suggestedName(note(position)));
    }
}

// A modification beats a deletion: a tombstone made over other texts of the note than this one (an
// edit made here, or taken in here, that the deleting machine had not seen) does not delete it. The
// note's record lives again under its reserved name, with a stamp after the tombstone's, and the
// text is written afresh where the engine did not restore the file. A tombstone that names no texts
// (written before they were named) deletes as it always did.
bool SyncPass::outlivesTombstone(std::size_t position, DraftFileRecord& record) {
    const DraftNote& current = note(position);
    if (!record.deletedTexts) {
        return false;
    }
    const std::vector<std::string>& deleted = *record.deletedTexts;
    if (std::find(deleted.begin(), deleted.end(), textFingerprint(current.text)) != deleted.end()) {
        return false;
    }
    DraftFileRecord revived{record.fileName, record.createdDay, std::nullopt, std::nullopt};
    revived.changed = index_.tick();
    record = std::move(revived);
    index_.changed();
    if (!view_.listed(record.fileName)) {
        notes_.assign(position, &DraftNote::syncedText, std::optional<std::string>());
    }
    return true;
}

// A note deleted here whose record lives again: another machine held an edit the deletion had not
// seen (outlivesTombstone). The note comes back with the text of its file once the file is here.
void SyncPass::cameBack(std::size_t position) {
    const DraftNote& current = note(position);
    auto record = index_.records.notes.find(current.id);
    if (record == index_.records.notes.end() || record->second.isTombstone() ||
        record->second.previousFileName || requested(record->second.fileName) ||
        !view_.listed(record->second.fileName)) {
        return;
    }
    std::string text;
    try {
        text = readNoteFile(position, record->second.fileName);
    } catch (NoteFileProblem& problem) {
        unavailable(current.id, std::move(problem));
        return;
    }
    DraftNote& back = notes_.changing(position);
    back.deleted.reset();
    back.fileMissing.reset();
    back.closed = false;
    back.folds.reset();
    back.text = text;
    back.syncedText = std::move(text);
    back.fileName = record->second.fileName;
    back.createdDay = record->second.createdDay;
}

// The file the note was synced with, when it is still here under that other name than its record's
// and no record claims it: another machine renamed the note while this one (or a third) changed the
// file, and the engine restored the changed file beside the renamed one.
std::optional<std::string> SyncPass::formerFile(std::size_t position, const std::string& name) {
    const DraftNote& current = note(position);
    if (!current.fileName || !validName(*current.fileName) || key(*current.fileName) == key(name) ||
        !view_.listed(*current.fileName) || requested(*current.fileName) ||
        view_.taken().recordUses(key(*current.fileName))) {
        return std::nullopt;
    }
    return current.fileName;
}

// The record names another file than the one the note was synced with, and that file is not here.
// When another note's record took the old name (two machines named their notes alike), this note
// writes its text afresh under the record's name. When the old file is still here and no record
// claims it, another machine renamed the note and its file has not arrived yet: the note waits,
// rather than be taken for one whose file went away. Returns whether the pass goes on with it.
bool SyncPass::movedElsewhere(std::size_t position, const std::string& name) {
    const DraftNote& current = note(position);
    if (!current.fileName || key(*current.fileName) == key(name) || view_.listed(name) ||
        !view_.listed(*current.fileName) || files_.exists(folder_ / name)) {
        return true;
    }
    if (view_.taken().recordUses(key(*current.fileName))) {
        notes_.assign(position, &DraftNote::syncedText, std::optional<std::string>());
        notes_.assign(position, &DraftNote::sharedText, std::optional<std::string>());
        return true;
    }
    return false;
}

// Whether the cache knows that the file, as listed, holds the note's synced text.
bool SyncPass::holdsSyncedText(const std::string& name, const DraftNote& current) const {
    const FolderEntry* entry = view_.entry(name);
    if (!entry || !entry->stamp || !current.syncedText ||
        entry->stamp->size != static_cast<std::int64_t>(current.syncedText->size())) {
        return false;
    }
    std::optional<std::size_t> known = cache_.knownContent(name, entry->stamp);
    return known && *known == SyncCache::hash(*current.syncedText);
}

std::string SyncPass::readNoteFile(std::size_t position, const std::string& name) {
    const FolderEntry* entry = view_.entry(name);
    std::optional<std::string> ahead;
    try {
        ahead = readAhead_.take(position, name);
    } catch (const std::system_error& error) {
        throw NoteFileProblem{name, reasonFor(error)};
    }
    std::string bytes = ahead ? std::move(*ahead) : readNote(folder_, name, files_);
    cache_.remember(name, entry ? entry->stamp : std::nullopt, bytes, listedAt_);
    return bytes;
}

void SyncPass::setSyncedText(std::size_t position) {
    if (note(position).syncedText != note(position).text) {
        DraftNote& current = notes_.changing(position);
        current.syncedText = current.text;
    }
}

// New records go to the index before the first note file is written. A pass that writes none
// (adopting files that are there already) saves them with its renames or at its end.
void SyncPass::writeNoteFile(std::size_t position, const std::string& name) {
    if (!index_.newRecordsSaved()) {
        index_.save();
    }
    const bool creates = !view_.entry(name);
    try {
        files_.replaceFile(folder_ / name, note(position).text);
    } catch (const std::system_error& error) {
        // A name that this folder's file system refuses (FAT's and SMB's rules are not ours) is
        // that note's problem alone: the other notes sync on.
        if (creates && refusesName(error)) {
            throw NoteFileProblem{name,
                                  "cannot be created here: the folder's file system refuses the name (" +
                                      error.code().message() + ")",
                                  true};
        }
        throw;
    }
    noteFilesWritten_ = true;
    view_.fileWritten(name);
    setSyncedText(position);
}

void SyncPass::reconcileFile(std::size_t position, const std::string& name) {
    const DraftNote& current = note(position);
    std::optional<std::string> onDisk;
    // A file missing from the listing is looked for again before one is written in its place.
    if (view_.listed(name) || files_.exists(folder_ / name)) {
        if (holdsSyncedText(name, current)) {
            // Only the note can have changed since the file was last met.
            notes_.assign(position, &DraftNote::fileMissing, std::optional<bool>());
            if (current.text != *current.syncedText) {
                writeNoteFile(position, name);
            }
            return;
        }
        onDisk = readNoteFile(position, name);
        if (stillEmptying(name, current, *onDisk)) {
            waited_ = true;
            return;
        }
    } else if (current.syncedText && current.fileName) {
        // Synced before and gone since: never recreated behind the user's back.
        notes_.assign(position, &DraftNote::fileMissing, std::optional(true));
        return;
    }
    notes_.assign(position, &DraftNote::fileMissing, std::optional<bool>());
    const std::string& text = current.text;
    const bool onlyTheNoteChanged = onDisk && current.syncedText && *onDisk == *current.syncedText;
    if (onDisk && *onDisk == text) {
        // The file's bytes are the text: they become the synced text without a copy.
        if (current.syncedText != text) {
            notes_.changing(position).syncedText = std::move(*onDisk);
        }
    } else if (!onDisk || onlyTheNoteChanged) {
        writeNoteFile(position, name);
        if (!onDisk && !note(position).sharedText) {
            // The first text of the file: whatever another machine has of the note grew from it.
            notes_.changing(position).sharedText = note(position).text;
        }
    } else if (current.syncedText && text == *current.syncedText) {
        takeFile(position, std::move(*onDisk));
    } else if (mergedWithFile(position, name, *onDisk)) {
        return;
    } else {
        // Both sides changed, or the note never met this file: the local text lives on in a copy
        // that gets its own file in a later pass.
        DraftNote copy = makeNote_(newUUID());
        copy.text = text;
        if (notes_.library.activeID == current.id) {
            notes_.library.activeID = copy.id;
        }
        notes_.library.notes.push_back(std::move(copy));
        takeFile(position, std::move(*onDisk));
    }
}

// A note's file found empty where the note is not: nano and many editors save by emptying the file
// and then writing it, and a pass between the two that took the empty file would rename it (the
// empty note's title is another) under the editor, whose later saves then reach no note. As sync
// engines wait for a file to settle before they send it, the empty file is taken only when the
// next look finds it as this one did; the note and its file stay as they are meanwhile.
bool SyncPass::stillEmptying(const std::string& name, const DraftNote& current, const std::string& onDisk) {
    if (!onDisk.empty() || current.text.empty() || !current.syncedText || current.syncedText->empty()) {
        return false;
    }
    const FolderEntry* entry = view_.entry(name);
    return entry && entry->stamp && !cache_.emptiedAndSettled(name, *entry->stamp);
}

// The file's text was written elsewhere (by another machine, through the sync engine): the note
// and that machine have it in common now.
void SyncPass::takeFile(std::size_t position, std::string bytes) {
    keepSharedBefore(position);
    DraftNote& current = notes_.changing(position);
    current.text = bytes;
    current.sharedText = bytes;
    current.syncedText = std::move(bytes);
    current.folds.reset();
}

void SyncPass::keepSharedBefore(std::size_t position) {
    if (!sharedBefore_) {
        sharedBefore_ = note(position).sharedText;
    }
}

// Both the note and its file changed since the pass last met the file. When the file grew from the
// note's synced text (the sync engine met no conflict), the two merge from that; when the engine
// kept another version beside it, the file holds one side of a conflict, which grew from what the
// note shares with the other machines. The file's text before the merge goes where the drive keeps
// discarded versions; a drive that keeps none leaves the two apart.
bool SyncPass::mergedWithFile(std::size_t position, const std::string& name, const std::string& onDisk) {
    const DraftNote& current = note(position);
    if (!current.syncedText) {
        return false;
    }
    const bool conflicted = intake_.hasNewNoteVersions(position, name);
    const std::optional<std::string>& base = conflicted ? current.sharedText : current.syncedText;
    if (!base || *base == current.text || *base == onDisk) {
        return false;
    }
    std::optional<std::string> merged = mergeLines(*base, current.text, onDisk);
    if (!merged || !cloud_.setAside(folder_ / name, onDisk)) {
        return false;
    }
    keepSharedBefore(position);
    DraftNote& changing = notes_.changing(position);
    changing.text = std::move(*merged);
    changing.folds.reset();
    if (!conflicted) {
        changing.sharedText = onDisk;
    }
    writeNoteFile(position, name);
    return true;
}

} // namespace mirl::sync
