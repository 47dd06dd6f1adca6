#include "core/EncodedLibrary.hpp"

#include <algorithm>
#include <stdexcept>

namespace mirl {

EncodedLibrary& EncodedLibrary::operator=(EncodedLibrary&& other) noexcept {
    if (this != &other) {
        library_ = std::move(other.library_);
        forget();
        other.forget();
    }
    return *this;
}

void EncodedLibrary::forget() const {
    compareAll_ = true;
    touched_.clear();
    notes_.clear();
    joined_.clear();
    starts_.clear();
    loose_.reset();
    joinedValid_ = false;
    pieces_.clear();
    durableWhole_ = true;
    sinceDurable_.clear();
}

void EncodedLibrary::setNote(std::size_t position, std::string text, std::int64_t generation,
                             std::optional<std::vector<DraftFold>> folds) {
    DraftNote& note = library_.notes.at(position);
    // Recorded first: what follows cannot fail, so no change goes unrecorded.
    touched_.push_back(position);
    note.text = std::move(text);
    note.generation = generation;
    note.folds = std::move(folds);
}

void EncodedLibrary::encodeChangedNotes() const {
    const std::vector<DraftNote>& notes = library_.notes;
    changed_.clear();
    // The record of setNote() is trusted only when nothing else could have changed the library
    // since the last encoding; the notes' count changes only through an edit.
    if (!compareAll_ && openEdits_ == 0 && notes_.size() == notes.size()) {
        for (std::size_t position : touched_)
            if (std::find(changed_.begin(), changed_.end(), position) == changed_.end())
                changed_.push_back(position);
    } else {
        if (notes_.size() != notes.size()) {
            // Fewer notes than before: one was removed, which no journal record can say.
            if (notes.size() < notes_.size())
                durableWhole_ = true;
            notes_.resize(notes.size());
            joinedValid_ = false;
        }
        // Comparing costs a fraction of encoding: the texts are compared as bytes, not escaped.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (notes_[i].json.empty() || !(notes_[i].note == notes[i]))
                changed_.push_back(i);
    }
    for (std::size_t position : changed_) {
        // Another note at a place the durable state already has: the notes moved.
        if (position < durableCount_ &&
            (notes_[position].json.empty() || notes_[position].note.id != notes[position].id))
            durableWhole_ = true;
        sinceDurable_.push_back(position);
        // Emptied first, so that a failure below leaves the note to be encoded again.
        notes_[position].json.clear();
        notes_[position].note = notes[position];
        notes_[position].json = encodeNote(notes[position]);
    }
}

void EncodedLibrary::join() const {
    std::size_t bytes = notes_.size();
    for (const NoteEncoding& note : notes_)
        bytes += note.json.size();
    joined_.clear();
    joined_.reserve(bytes);
    starts_.resize(notes_.size());
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        if (i > 0)
            joined_ += ',';
        starts_[i] = joined_.size();
        joined_ += notes_[i].json;
    }
    loose_.reset();
    joinedValid_ = true;
}

const std::vector<std::string_view>& EncodedLibrary::encode() const {
    try {
        encodeChangedNotes();
        // One note changing again and again (typing) leaves joined_ as it is; a second one joins
        // every note again, once.
        bool rejoin = !joinedValid_;
        for (std::size_t position : changed_) {
            if (rejoin || loose_ == position)
                continue;
            if (loose_)
                rejoin = true;
            else
                loose_ = position;
        }
        if (rejoin)
            join();
        frame_ = encodeFrame(library_);
    } catch (...) {
        forget();
        throw;
    }
    pieces_.clear();
    pieces_.push_back(frame_.head);
    const std::string_view joined = joined_;
    if (loose_) {
        const std::size_t start = starts_[*loose_];
        const std::size_t end = *loose_ + 1 < starts_.size() ? starts_[*loose_ + 1] - 1 : joined.size();
        pieces_.push_back(joined.substr(0, start));
        pieces_.push_back(notes_[*loose_].json);
        pieces_.push_back(joined.substr(end));
    } else {
        pieces_.push_back(joined);
    }
    pieces_.push_back(frame_.tail);
    touched_.clear();
    if (openEdits_ == 0)
        compareAll_ = false;
    return pieces_;
}

std::string EncodedLibrary::json() const {
    const std::vector<std::string_view>& pieces = encode();
    std::size_t bytes = 0;
    for (std::string_view piece : pieces)
        bytes += piece.size();
    std::string out;
    out.reserve(bytes);
    for (std::string_view piece : pieces)
        out += piece;
    return out;
}

EncodedLibrary::Changes EncodedLibrary::changesSinceDurable() const {
    encode();
    Changes changes;
    changes.whole = durableWhole_;
    if (changes.whole)
        return changes;
    changes.notes = sinceDurable_;
    std::sort(changes.notes.begin(), changes.notes.end());
    changes.notes.erase(std::unique(changes.notes.begin(), changes.notes.end()), changes.notes.end());
    const std::size_t fieldsSize = frame_.head.size() + frame_.tail.size();
    changes.fieldsChanged = durableFields_.size() != fieldsSize ||
                            std::string_view(durableFields_).substr(0, frame_.head.size()) != frame_.head ||
                            std::string_view(durableFields_).substr(frame_.head.size()) != frame_.tail;
    return changes;
}

void EncodedLibrary::markDurable() const {
    sinceDurable_.clear();
    durableWhole_ = false;
    durableCount_ = notes_.size();
    durableFields_ = frame_.head + frame_.tail;
}

} // namespace mirl
