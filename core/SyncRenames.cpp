#include "core/SyncRenames.hpp"

#include "core/StoreError.hpp"

namespace mirl::sync {

void Renames::finishPending(const std::function<bool(const std::string&)>& waits) {
    bool finished = false;
    for (auto& [id, record] : index_.records.notes) {
        if (record.isTombstone() || !record.previousFileName || waits(record.fileName) ||
            waits(*record.previousFileName)) {
            continue;
        }
        if (view_.listed(*record.previousFileName)) {
            if (view_.listed(record.fileName)) {
                throw RenameBlocked(*record.previousFileName, record.fileName);
            }
            files_.moveWithoutReplacing(folder_ / *record.previousFileName, folder_ / record.fileName);
            view_.fileMoved(*record.previousFileName, record.fileName);
        }
        view_.taken().release(*record.previousFileName);
        record.previousFileName.reset();
        record.changed = index_.tick();
        index_.changed();
        finished = true;
    }
    // The records of the renames finished here are saved at once; records added before this wait
    // for the next save.
    if (finished) {
        index_.save();
    }
}

void Renames::plan(std::size_t position, const std::string& name, std::string wanted) {
    const std::string currentKey = view_.key(name);
    DraftFileRecord& record = index_.records.notes.at(notes_.note(position).id);
    TakenNames& taken = view_.taken();
    if (view_.key(wanted) == currentKey && !taken.otherRecordUses(currentKey, record, currentKey)) {
        return;
    }
    wanted = taken.available(wanted, &record);
    if (view_.key(wanted) == currentKey) {
        return;
    }
    record.fileName = wanted;
    record.previousFileName = name;
    record.changed = index_.tick();
    index_.changed();
    taken.claim(wanted);
    planned_.push_back({position, &record});
}

void Renames::moveAll() {
    if (planned_.empty()) {
        return;
    }
    index_.save();
    // The last file work of the pass: no name is chosen or looked up after it, so only the stamp
    // cache learns of the moves.
    started_ = true;
    for (auto [position, record] : planned_) {
        const std::string from = *record->previousFileName;
        if (!move(notes_.note(position).id, *record, unavailable_)) {
            record->changed = index_.tick();
            index_.changed();
            continue;
        }
        moved_ = true;
        cache_.forget(from);
        cache_.forget(record->fileName);
        record->previousFileName.reset();
        record->changed = index_.tick();
        index_.changed();
        notes_.assignText(position, &DraftNote::fileName, record->fileName);
    }
}

void Renames::startMoving() {
    index_.save();
    started_ = true;
    // The mover stamps what it changes with stamps taken here: the clock stays on this thread.
    finished_.clear();
    movingIDs_.clear();
    for (auto [position, record] : planned_) {
        finished_.push_back(index_.tick());
        movingIDs_.push_back(notes_.note(position).id);
        cache_.forget(*record->previousFileName);
        cache_.forget(record->fileName);
        notes_.assignText(position, &DraftNote::fileName, record->fileName);
    }
    index_.writingElsewhere();
    try {
        mover_ = std::jthread([this] { moveFiles(); });
    } catch (const std::system_error&) {
        moveFiles();
    }
}

void Renames::finishMoving() {
    // Nothing is undone once the moves started, and no name is chosen: what that took goes while
    // the files still move.
    notes_.keepEverything();
    view_.taken().clear();
    if (mover_.joinable()) {
        mover_.join();
    }
    moved_ = true;
    index_.wroteElsewhere(!moveFailure_);
    // The recovery file was written with the new names meanwhile; a note whose move was refused
    // takes its file's name back here, and the next pass finds it by its record either way.
    for (UnavailableNote& refused : refused_) {
        for (std::size_t i = 0; i < planned_.size(); ++i) {
            if (movingIDs_[i] == refused.id) {
                notes_.assignText(planned_[i].first, &DraftNote::fileName, planned_[i].second->fileName);
            }
        }
        unavailable_.push_back(std::move(refused));
    }
    refused_.clear();
    if (moveFailure_) {
        std::rethrow_exception(std::exchange(moveFailure_, nullptr));
    }
}

void Renames::moveFiles() {
    try {
        for (std::size_t i = 0; i < planned_.size(); ++i) {
            DraftFileRecord& record = *planned_[i].second;
            if (!move(movingIDs_[i], record, refused_)) {
                record.changed = finished_[i];
                continue;
            }
            record.previousFileName.reset();
            record.changed = finished_[i];
        }
        index_.write();
    } catch (...) {
        moveFailure_ = std::current_exception();
    }
}

bool Renames::move(const std::string& id, DraftFileRecord& record, std::vector<UnavailableNote>& refused) {
    try {
        files_.moveWithoutReplacing(folder_ / *record.previousFileName, folder_ / record.fileName);
        return true;
    } catch (const std::system_error& error) {
        if (!refusesName(error)) {
            throw;
        }
        refused.push_back({id, record.fileName,
                           "cannot be renamed to this name: the folder's file system refuses it (" +
                               error.code().message() + ")",
                           false, true});
        record.fileName = *record.previousFileName;
        record.previousFileName.reset();
        return false;
    }
}

} // namespace mirl::sync
