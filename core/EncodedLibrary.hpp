#pragma once

#include "core/DraftJson.hpp"
#include "core/DraftLibrary.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

// The note library together with its JSON form as last encoded, so that writing it after one
// note changed encodes and copies that note alone.
//
// Which notes changed is known two ways. setNote() (the keystroke) records the one note it
// changes. Every other change goes through edit(), and while an edit is open or after one closed,
// the next encoding compares every note with its copy as last encoded (exactly, field by field)
// instead of trusting the record. So only a run of setNote() calls skips the comparison, and a
// change made any other way cannot be missed: the library is reachable for writing only through
// these two.
class EncodedLibrary {
public:
    EncodedLibrary() = default;
    // A copy holds the same library and no encodings: a detached store writes no recovery file.
    EncodedLibrary(const EncodedLibrary& other) : library_(other.library_) {}
    EncodedLibrary& operator=(const EncodedLibrary&) = delete;
    // A move takes the library; the encodings are made again at the next write.
    EncodedLibrary(EncodedLibrary&& other) noexcept : library_(std::move(other.library_)) { other.forget(); }
    EncodedLibrary& operator=(EncodedLibrary&& other) noexcept;

    const DraftLibrary& get() const { return library_; }

    // Write access to the whole library for as long as it lives; the encodings compare every note
    // from its creation on until the first encoding after it ended.
    class Edit {
    public:
        explicit Edit(EncodedLibrary& owner) : owner_(owner) {
            ++owner_.openEdits_;
            owner_.compareAll_ = true;
        }
        ~Edit() {
            --owner_.openEdits_;
            owner_.compareAll_ = true;
        }
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        DraftLibrary& operator*() const { return owner_.library_; }
        DraftLibrary* operator->() const { return &owner_.library_; }

    private:
        EncodedLibrary& owner_;
    };
    Edit edit() { return Edit(*this); }

    // The note at `position` takes this text, generation and folds; nothing else changes.
    void setNote(std::size_t position, std::string text, std::int64_t generation,
                 std::optional<std::vector<DraftFold>> folds);

    // The library's JSON form, exactly encodeLibrary(get()), as pieces to be written one after the
    // other. They stay valid until the library or its encodings change (any other call here but
    // get()).
    const std::vector<std::string_view>& encode() const;
    // The same as one string.
    std::string json() const;

    // What changed since markDurable(), for a journal to carry.
    struct Changes {
        // Only a rewrite of the whole library can carry it: notes were removed or moved, or no
        // durable state is known (none marked yet, or the encodings were lost).
        bool whole = false;
        // Positions of the notes changed or added since, ascending; noteJSON() has their encodings.
        std::vector<std::size_t> notes;
        // The library's own fields changed: fieldsJSON() has them.
        bool fieldsChanged = false;

        bool none() const { return !whole && notes.empty() && !fieldsChanged; }
    };
    // Encodes as encode() does, and tells what changed since markDurable().
    Changes changesSinceDurable() const;
    // The encoding of the note at `position` as of the last encoding.
    std::string_view noteJSON(std::size_t position) const { return notes_.at(position).json; }
    // The library's fields as of the last encoding: its JSON without notes.
    std::string fieldsJSON() const { return frame_.head + frame_.tail; }
    // The library as last encoded is durable: the changes from here on are counted afresh.
    void markDurable() const;

private:
    struct NoteEncoding {
        DraftNote note;
        std::string json;
    };

    void forget() const;
    // Brings each changed note's encoding up to date; the positions of those that changed.
    void encodeChangedNotes() const;
    // Joins every note's encoding into joined_ anew.
    void join() const;

    DraftLibrary library_;
    int openEdits_ = 0;
    // Whether the next encoding compares every note: set by every edit and whenever the encodings
    // cannot be trusted (none yet, a failed encoding).
    mutable bool compareAll_ = true;
    // Positions given to setNote() since the last encoding.
    mutable std::vector<std::size_t> touched_;
    mutable std::vector<std::size_t> changed_;

    // Each note as it was last encoded, beside its encoding.
    mutable std::vector<NoteEncoding> notes_;
    // Every note's encoding joined by commas, as of the last join(): a note's object starts at
    // starts_[i] and ends before the comma at starts_[i + 1] - 1 (the last one at the end). One
    // note (loose_) may have changed since: its object is then notes_[*loose_].json, and joined_
    // still holds the one it had, which the pieces leave out. `joinedValid_` is false when
    // joined_ is not made from notes_ (none yet, the notes' count changed, a failed encoding).
    mutable std::string joined_;
    mutable std::vector<std::size_t> starts_;
    mutable std::optional<std::size_t> loose_;
    mutable bool joinedValid_ = false;
    mutable LibraryFrame frame_;
    // Positions changed or added since the last markDurable(), in any order, repeats allowed.
    mutable std::vector<std::size_t> sinceDurable_;
    // Whether a change since then moved or removed notes, or no durable state is known.
    mutable bool durableWhole_ = true;
    mutable std::size_t durableCount_ = 0;
    mutable std::string durableFields_;
    mutable std::vector<std::string_view> pieces_;
};

} // namespace mirl
