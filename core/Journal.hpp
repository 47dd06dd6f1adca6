#pragma once

#include "core/DraftLibrary.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The journal beside the recovery file: the changes made since the recovery file was last
// written whole, so that a keystroke costs the note it changes and one fdatasync.
//
// The file is a run of records, each framed as
//     "ZMJ1" | u32 length of the payload | u32 CRC-32C of the length's 4 bytes and the payload | payload
// and each payload is
//     u8 kind (the high bit set on the last record of a write) | u64 sequence | body
// with the kinds
//     1 start   body: u64 length and u32 CRC-32C of the recovery file the journal extends; always
//               first, sequence 0, and a write of its own
//     2 note    body: u32 position in the notes | u16 id length | id | the note's JSON object as the
//               recovery file holds it; the note at that position becomes this one, and a position
//               one past the last note adds it there
//     3 fields  body: the library's JSON with no notes: activeID and the other library fields
// All numbers are little-endian. The records of one write share its sequence, which is one more
// than the write before; a write counts only once its last record is whole, so a crash never
// leaves half of one. A journal whose start names another recovery file (the recovery file was
// rewritten and the journal not yet emptied) holds nothing that file lacks.
namespace mirl {

// The recovery file a journal extends.
struct RecoveryFingerprint {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    bool operator==(const RecoveryFingerprint&) const = default;
};
RecoveryFingerprint fingerprintOf(std::span<const std::string_view> pieces);

// One note record.
struct JournalNote {
    std::uint32_t position = 0;
    std::string_view id;
    std::string_view json;
};

// The start record for a journal that extends the recovery file `base`.
std::string journalStart(const RecoveryFingerprint& base);
// Appends to `out` the records of one write: the notes in order, then the fields when given.
// Throws std::length_error for a record too long to frame.
void appendJournalWrite(std::string& out, std::uint64_t sequence, std::span<const JournalNote> notes,
                        std::optional<std::string_view> fields);

// What a journal's bytes hold for a recovery file. Views into the bytes read.
struct JournalRead {
    enum class State {
        // No whole start record: nothing to replay (an empty file, or one cut during its start).
        empty,
        // It extends another recovery file, which this one has replaced: nothing to replay.
        stale,
        // It extends this recovery file: `notes` and `fields` are to be replayed.
        current,
    };
    State state = State::empty;
    // The note records of every whole write, in order.
    std::vector<JournalNote> notes;
    // The fields of the last whole write that had them.
    std::optional<std::string_view> fields;
    std::size_t writes = 0;
    // The sequence of the last whole write (0: none after the start).
    std::uint64_t lastSequence = 0;
    // Bytes from the file's beginning to the end of the last whole write: what follows is a
    // torn or damaged tail.
    std::uint64_t wholeLength = 0;
    // A record failed its check or broke the order, and a whole record follows it somewhere: the
    // journal holds changes that cannot be replayed, and must be kept.
    bool damaged = false;
};
JournalRead readJournal(std::string_view bytes, const RecoveryFingerprint& recovery);

// Replays what `read` holds onto `library` (decoded from the recovery file it extends): the last
// record of each note and the last fields, as the writes left them. Throws
// StoreError::fileReadCorruptFile naming `journalName` when the records do not fit the library
// (a position past the end, another id at a position), or the decode error of a record's JSON;
// `library` is then as it was.
void replayJournal(DraftLibrary& library, const JournalRead& read, const std::string& journalName);

} // namespace mirl
