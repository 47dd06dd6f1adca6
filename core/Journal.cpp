#include "core/Journal.hpp"

#include "core/Crc32c.hpp"
#include "core/DraftJson.hpp"
#include "core/StoreError.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace mirl {
namespace {

constexpr std::string_view magic = "ZMJ1";
constexpr std::size_t frameHead = 12;  // magic, length, CRC
constexpr std::size_t payloadHead = 9; // kind, sequence
// Far above any library, far below what a damaged length could claim.
constexpr std::uint64_t longestPayload = std::uint64_t(1) << 31;

enum Kind : std::uint8_t { start = 1, note = 2, fields = 3 };
constexpr std::uint8_t lastOfWrite = 0x80;

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint32_t frameCRC(std::string_view length, std::string_view payload) {
    return crc32c(payload, crc32c(length));
}

// Frames a payload built after `out`'s current end: the frame's head is put in front of it.
void frame(std::string& out, std::size_t payloadAt) {
    const std::uint64_t length = out.size() - payloadAt;
    if (length > longestPayload)
        throw std::length_error("journal record too long");
    std::string head(magic);
    put(head, length, 4);
    put(head, frameCRC(std::string_view(head).substr(4, 4), std::string_view(out).substr(payloadAt)), 4);
    out.insert(payloadAt, head);
}

struct Frame {
    std::size_t end = 0;
    std::string_view payload;
};

// The whole, checked record at `at`, or nullopt.
std::optional<Frame> frameAt(std::string_view bytes, std::size_t at) {
    if (bytes.size() - at < frameHead || bytes.substr(at, 4) != magic)
        return std::nullopt;
    const std::uint64_t length = get(bytes, at + 4, 4);
    if (length > bytes.size() - at - frameHead || length < payloadHead)
        return std::nullopt;
    const std::string_view payload = bytes.substr(at + frameHead, length);
    if (frameCRC(bytes.substr(at + 4, 4), payload) != get(bytes, at + 8, 4))
        return std::nullopt;
    return Frame{at + frameHead + length, payload};
}

// Whether a whole record begins anywhere after `from`: then the bad bytes at `from` are damage
// inside the journal, not the torn end of its last write.
bool wholeRecordAfter(std::string_view bytes, std::size_t from) {
    for (std::size_t at = bytes.find(magic, from); at != std::string_view::npos;
         at = bytes.find(magic, at + 1))
        if (frameAt(bytes, at))
            return true;
    return false;
}

} // namespace

RecoveryFingerprint fingerprintOf(std::span<const std::string_view> pieces) {
    RecoveryFingerprint fingerprint;
    for (std::string_view piece : pieces) {
        fingerprint.size += piece.size();
        fingerprint.crc = crc32c(piece, fingerprint.crc);
    }
    return fingerprint;
}

std::string journalStart(const RecoveryFingerprint& base) {
    std::string out;
    out += static_cast<char>(start | lastOfWrite);
    put(out, 0, 8);
    put(out, base.size, 8);
    put(out, base.crc, 4);
    frame(out, 0);
    return out;
}

void appendJournalWrite(std::string& out, std::uint64_t sequence, std::span<const JournalNote> notes,
                        std::optional<std::string_view> fieldsJSON) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const JournalNote& record = notes[i];
        if (record.id.size() > std::numeric_limits<std::uint16_t>::max())
            throw std::length_error("journal record's id too long");
        const std::size_t at = out.size();
        const bool last = i + 1 == notes.size() && !fieldsJSON;
        out += static_cast<char>(note | (last ? lastOfWrite : 0));
        put(out, sequence, 8);
        put(out, record.position, 4);
        put(out, record.id.size(), 2);
        out += record.id;
        out += record.json;
        frame(out, at);
    }
    if (fieldsJSON) {
        const std::size_t at = out.size();
        out += static_cast<char>(fields | lastOfWrite);
        put(out, sequence, 8);
        out += *fieldsJSON;
        frame(out, at);
    }
}

JournalRead readJournal(std::string_view bytes, const RecoveryFingerprint& recovery) {
    JournalRead read;
    std::vector<JournalNote> writeNotes;
    std::optional<std::string_view> writeFields;
    std::optional<std::uint64_t> writeSequence;
    std::size_t at = 0;
    // A bad record ends the replay there; whether it is damage depends on what follows it.
    auto stop = [&](std::size_t badAt) { read.damaged = wholeRecordAfter(bytes, badAt + 1); };
    while (at < bytes.size()) {
        std::optional<Frame> record = frameAt(bytes, at);
        if (!record) {
            stop(at);
            break;
        }
        const std::string_view payload = record->payload;
        const auto kind = static_cast<std::uint8_t>(payload[0]);
        const std::uint64_t sequence = get(payload, 1, 8);
        const std::string_view body = payload.substr(payloadHead);
        const bool last = (kind & lastOfWrite) != 0;
        const std::uint8_t type = kind & ~lastOfWrite;
        if (read.state == JournalRead::State::empty) {
            // Anything but the start here is not a journal this version wrote.
            if (type != start || sequence != 0 || !last || body.size() != 12) {
                read.damaged = true;
                break;
            }
            const RecoveryFingerprint base{get(body, 0, 8), static_cast<std::uint32_t>(get(body, 8, 4))};
            if (base != recovery) {
                read.state = JournalRead::State::stale;
                return read;
            }
            read.state = JournalRead::State::current;
            read.wholeLength = record->end;
            at = record->end;
            continue;
        }
        const std::uint64_t expected = writeSequence.value_or(read.lastSequence + 1);
        bool fits = sequence == expected;
        if (type == note && body.size() >= 6) {
            const std::size_t idLength = get(body, 4, 2);
            fits = fits && body.size() >= 6 + idLength;
            if (fits)
                writeNotes.push_back({static_cast<std::uint32_t>(get(body, 0, 4)), body.substr(6, idLength),
                                      body.substr(6 + idLength)});
        } else if (type == fields) {
            writeFields = body;
        } else {
            fits = false;
        }
        if (!fits) {
            // A whole record out of its place: the journal cannot be trusted past it.
            read.damaged = true;
            break;
        }
        writeSequence = sequence;
        at = record->end;
        if (last) {
            read.notes.insert(read.notes.end(), writeNotes.begin(), writeNotes.end());
            if (writeFields)
                read.fields = writeFields;
            writeNotes.clear();
            writeFields.reset();
            writeSequence.reset();
            read.lastSequence = sequence;
            read.wholeLength = record->end;
            ++read.writes;
        }
    }
    return read;
}

void replayJournal(DraftLibrary& library, const JournalRead& read, const std::string& journalName) {
    if (read.state != JournalRead::State::current)
        return;
    const std::size_t base = library.notes.size();
    // Each position's id and last record, checked against the library without decoding anything.
    std::vector<std::string_view> addedIDs;
    std::vector<const JournalNote*> last(base, nullptr);
    for (const JournalNote& record : read.notes) {
        const std::size_t count = base + addedIDs.size();
        if (record.position > count)
            throw storeError(StoreError::fileReadCorruptFile,
                             journalName + ": a note past the library's end");
        if (record.position == count) {
            addedIDs.push_back(record.id);
            last.push_back(nullptr);
        }
        const std::string_view id = record.position < base
                                        ? std::string_view(library.notes[record.position].id)
                                        : addedIDs[record.position - base];
        if (id != record.id)
            throw storeError(StoreError::fileReadCorruptFile, journalName + ": another note at its place");
        last[record.position] = &record;
    }
    std::vector<std::pair<std::size_t, DraftNote>> notes;
    std::optional<DraftLibrary> fields;
    try {
        for (std::size_t position = 0; position < last.size(); ++position) {
            if (!last[position])
                continue;
            DraftNote decoded = decodeNote(last[position]->json);
            if (decoded.id != last[position]->id)
                throw storeError(StoreError::fileReadCorruptFile, journalName + ": a note under another id");
            notes.emplace_back(position, std::move(decoded));
        }
        if (read.fields) {
            fields = decodeLibrary(*read.fields);
            if (!fields->notes.empty())
                throw storeError(StoreError::fileReadCorruptFile, journalName + ": notes among the fields");
        }
    } catch (const std::system_error& error) {
        if (error.code().category() != decodeCategory())
            throw;
        throw decodeErrorIn(journalName, error);
    }
    library.notes.resize(last.size());
    for (auto& [position, note] : notes)
        library.notes[position] = std::move(note);
    if (fields) {
        library.activeID = std::move(fields->activeID);
        library.importedVersions = std::move(fields->importedVersions);
        library.syncedFolder = std::move(fields->syncedFolder);
        library.syncedFolderIdentity = std::move(fields->syncedFolderIdentity);
    }
}

} // namespace mirl
