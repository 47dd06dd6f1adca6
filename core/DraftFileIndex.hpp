#pragma once

#include "core/FileSystem.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sync folder's hidden index and its naming rules. Private to the store: only DraftStore's
// sync, merge and trash code (and their tests) include this header.
namespace mirl {

// When a record last changed, in an order that every machine agrees on: a hybrid logical clock
// (the wall clock in milliseconds, and a count that orders changes within one millisecond or
// made by a writer whose clock is behind a change it has seen) and the writer that made it.
struct RecordStamp {
    std::int64_t time = 0;
    std::uint32_t count = 0;
    // A few hex digits drawn by each store: only a tie-break, never an identity.
    std::string writer;

    auto operator<=>(const RecordStamp&) const = default;
    bool operator==(const RecordStamp&) const = default;
};

// "TIME-COUNT-WRITER"; nullopt for text that is not one (a newer writer's form is then ignored).
std::string encodeStamp(const RecordStamp& stamp);
std::optional<RecordStamp> decodeStamp(std::string_view text);

// One note's entry in the index.
struct DraftFileRecord {
    // The note file's name, or the name it is to get while a rename is pending.
    std::string fileName;
    // yyyyMMdd; every machine takes its notes' day from here.
    std::string createdDay;
    // Set while a rename is pending: the file may still carry this older name.
    std::optional<std::string> previousFileName;
    // True in a tombstone: the note went to the trash and its name stays reserved.
    std::optional<bool> deleted;
    // When the record last changed; absent in records of writers that kept no stamps, which are
    // older than any stamped change.
    std::optional<RecordStamp> changed = std::nullopt;
    // In a tombstone: fingerprints (textFingerprint) of the texts the deleting machine had of the
    // note, so that a machine holding another text knows its edit was not the one deleted.
    std::optional<std::vector<std::string>> deletedTexts = std::nullopt;

    bool isTombstone() const { return deleted.value_or(false); }
    bool operator==(const DraftFileRecord&) const = default;
};

// The whole index file, keyed by note id. std::map keeps the ids in ascending byte order,
// which is both the encoding order and the order in which a pass visits records.
struct DraftFileIndex {
    std::map<std::string, DraftFileRecord> notes;

    bool operator==(const DraftFileIndex&) const = default;
};

// A stable fingerprint of a note's text, the same on every machine and in every version.
std::string textFingerprint(std::string_view text);

// The index file's name inside the sync folder.
inline constexpr std::string_view indexFileName = ".zenmirl-index.json";

// A note-file name: no leading ".", no "/" or "\" (nor NUL), ends in ".txt" exactly.
bool validName(std::string_view name);

// True when the id parses as a UUID, both names are valid and the day is 8 ASCII digits.
// The tombstone flag is not checked.
bool validRecord(std::string_view id, const DraftFileRecord& record);

// Every record valid and no two fileNames with the same name key.
bool validIndex(const DraftFileIndex& index);

// The form in which names are compared for collisions, a canonical caseless key: NFC of the full
// case folding of NFD, so that names a case-insensitive file system may take for one (ß and ss,
// ς and σ, ǅ and ǆ) get one key.
std::string nameKey(std::string_view name);

// An index written before names were compared caselessly may hold two file names that differ
// only in a way case folding removes (ß and ss). Each such record after the first (in id order)
// gets a pending rename to a free name ("stem_2.txt", ...; not a name key of a record or of one of
// `folderNames`), which the next pass carries out. Names equal under the earlier key stay: such
// an index was never valid.
void separateCaselessNames(DraftFileIndex& index, const std::vector<std::string>& folderNames);

// The name a download placeholder stands for: ".NAME.icloud" gives NAME; anything else nullopt.
std::optional<std::string> placeholderTarget(std::string_view entry);

// The index as bytes: keys in ascending byte order, compact, absent optionals left out.
std::string encodeIndex(const DraftFileIndex& index);

// Reads the index JSON strictly ("notes", "fileName" and "createdDay" required, null optionals
// absent, wrong types refused). Throws the store's decoding error; nothing is partly decoded.
DraftFileIndex decodeIndex(std::string_view bytes);

// The file helpers of the sync folder, used by sync and trash only.

// The first free name for note `id`, starting from `wanted` (which ends in ".txt"): `wanted`
// itself, else its stem + "_2.txt", "_3.txt", ... Names of other records (tombstones included)
// and every entry of the folder are taken, except the note's own fileName and previousFileName;
// a download placeholder reserves the name it stands for. Compares by name key; keeps the letter
// case of `wanted`. Throws the error of listing the folder.
std::string availableName(const std::string& wanted, std::string_view id, const DraftFileIndex& index,
                          const std::filesystem::path& folder, FileSystem& files);

// The index at `indexURL`, or an empty index when no file is there (a link counts as none).
// Throws the read error or the decoding error. Does not check the index.
DraftFileIndex readIndex(const std::filesystem::path& indexURL, FileSystem& files);

// Writes the index atomically, unless the file already holds exactly these bytes (an idle pass
// changes no file). Throws the write error; the old index file then stays whole.
void saveIndex(const DraftFileIndex& index, const std::filesystem::path& indexURL, FileSystem& files);

// The index file as a writer last met it: whether one was there, its stamp and its bytes.
struct IndexFound {
    bool present = false;
    std::optional<FileStamp> stamp;
    std::string bytes;
};

// readIndex, telling also what was at the name.
DraftFileIndex readIndex(const std::filesystem::path& indexURL, FileSystem& files, IndexFound& found);

// Writes `bytes` as the index only over the version a writer last met at its name (`present`,
// `stamp`), or only where none is when it met none (FileSystem::replaceFileIfUnchanged): false,
// with nothing written, when the sync engine put another file there since. On success the two
// describe the file as it is now. An index whose times the clock cannot hold has no stamp to
// compare and is replaced as saveIndex does.
bool writeIndexOver(bool& present, std::optional<FileStamp>& stamp, std::string_view bytes,
                    const std::filesystem::path& indexURL, FileSystem& files);

// saveIndex, but only over the file `found` describes (writeIndexOver); unchanged records write
// nothing.
bool saveIndexOver(IndexFound& found, const DraftFileIndex& index, const std::filesystem::path& indexURL,
                   FileSystem& files);

// A note file's whole content. Throws the read error, or EILSEQ for bytes that are not UTF-8.
std::string readText(const std::filesystem::path& file, FileSystem& files);

} // namespace mirl
