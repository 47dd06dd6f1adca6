#include "core/DraftFileIndex.hpp"

#include "core/Json.hpp"
#include "core/StoreError.hpp"
#include "core/TakenNames.hpp"
#include "core/Unicode.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace mirl {

// A NUL is refused too: the system calls would cut the name there and act on another file.
bool validName(std::string_view name) {
    return !name.starts_with('.') &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.ends_with(".txt");
}

static bool isDay(std::string_view day) {
    return day.size() == 8 &&
           std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validRecord(std::string_view id, const DraftFileRecord& record) {
    return isUUID(id) && validName(record.fileName) &&
           (!record.previousFileName || validName(*record.previousFileName)) && isDay(record.createdDay);
}

bool validIndex(const DraftFileIndex& index) {
    std::set<std::string> keys;
    for (const auto& [id, record] : index.notes) {
        // The insert fails when an earlier record already holds the key, so one set finds
        // duplicates in a single pass. Tombstones take part like other records.
        if (!validRecord(id, record) || !keys.insert(nameKey(record.fileName)).second) {
            return false;
        }
    }
    return true;
}

std::string nameKey(std::string_view name) {
    // NFC comes last because case folding can leave text that is no longer normalised; without it,
    // equal names could keep different bytes.
    return unicode::nfc(unicode::caseFolded(unicode::nfd(name)));
}

void separateCaselessNames(DraftFileIndex& index, const std::vector<std::string>& folderNames) {
    auto earlierKey = [](std::string_view name) { return unicode::lowercased(unicode::nfc(name)); };
    std::set<std::string> taken;
    for (const std::string& name : folderNames) {
        taken.insert(nameKey(name));
    }
    // All names are collected before the first rename is chosen, pending old names included, so a
    // new name can't hit a record that comes later in id order.
    for (const auto& [id, record] : index.notes) {
        taken.insert(nameKey(record.fileName));
        if (record.previousFileName) {
            taken.insert(nameKey(*record.previousFileName));
        }
    }
    std::map<std::string, std::string> firstByKey;
    for (auto& [id, record] : index.notes) {
        // A record with a rename pending is left alone, since a second rename would overwrite the
        // old name its file may still carry. The validity check also guarantees the ".txt" that is
        // cut off below.
        if (!validRecord(id, record) || record.previousFileName) {
            continue;
        }
        // emplace keeps the first name for a key. With "ß.txt" and then "ss.txt", both keys are
        // "ss.txt" but the lowercased forms differ, so the second record becomes "ss_2.txt" with
        // "ss.txt" as its previous name.
        auto [first, inserted] = firstByKey.emplace(nameKey(record.fileName), record.fileName);
        if (inserted || earlierKey(first->second) == earlierKey(record.fileName)) {
            continue;
        }
        const std::string base = record.fileName.substr(0, record.fileName.size() - 4);
        std::string candidate;
        // The condition assigns candidate on each try, so it holds the free name when the loop
        // ends.
        for (int suffix = 2;
             taken.contains(nameKey(candidate = base + "_" + std::to_string(suffix) + ".txt")); ++suffix) {
        }
        taken.insert(nameKey(candidate));
        record.previousFileName = record.fileName;
        record.fileName = candidate;
    }
}

std::optional<std::string> placeholderTarget(std::string_view entry) {
    constexpr std::string_view suffix = ".icloud";
    // The length test refuses "..icloud", which would give an empty name. ".a.txt.icloud" has 13
    // bytes and gives the 5 bytes "a.txt".
    if (entry.size() <= 1 + suffix.size() || !entry.starts_with('.') || !entry.ends_with(suffix)) {
        return std::nullopt;
    }
    return std::string(entry.substr(1, entry.size() - 1 - suffix.size()));
}

std::string encodeIndex(const DraftFileIndex& index) {
    JsonWriter out;
    out.beginObject();
    out.key("notes");
    out.beginObject();
    for (const auto& [id, record] : index.notes) {
        out.key(id);
        out.beginObject();
        if (record.changed) {
            out.key("changed");
            out.string(encodeStamp(*record.changed));
        }
        out.key("createdDay");
        out.string(record.createdDay);
        if (record.deleted) {
            out.key("deleted");
            out.boolean(*record.deleted);
        }
        if (record.deletedTexts) {
            out.key("deletedTexts");
            out.beginArray();
            for (const std::string& text : *record.deletedTexts) {
                out.string(text);
            }
            out.endArray();
        }
        out.key("fileName");
        out.string(record.fileName);
        if (record.previousFileName) {
            out.key("previousFileName");
            out.string(*record.previousFileName);
        }
        out.endObject();
    }
    out.endObject();
    out.endObject();
    return out.take();
}

// The call to read in the return type is not evaluated; it just supplies the type to wrap.
template <typename Read>
static auto optionalValue(const nlohmann::json& object, const char* key, Read read)
    -> std::optional<decltype(read(object, key))> {
    const nlohmann::json* value = optionalMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    return read(*value, key);
}

static DraftFileRecord decodeRecord(const nlohmann::json& value) {
    expectObject(value, "index record");
    auto text = [](const nlohmann::json& member, std::string_view where) {
        return stringValue(member, where);
    };
    auto flag = [](const nlohmann::json& member, std::string_view where) {
        return booleanValue(member, where);
    };
    DraftFileRecord record{text(requiredMember(value, "fileName", "index record"), "fileName"),
                           text(requiredMember(value, "createdDay", "index record"), "createdDay"),
                           optionalValue(value, "previousFileName", text),
                           optionalValue(value, "deleted", flag)};
    // Both added later: a form this reader does not know is read as none, as an older reader
    // ignores both.
    if (const nlohmann::json* changed = optionalMember(value, "changed"); changed && changed->is_string()) {
        record.changed = decodeStamp(changed->get_ref<const std::string&>());
    }
    if (const nlohmann::json* texts = optionalMember(value, "deletedTexts"); texts && texts->is_array()) {
        std::vector<std::string> fingerprints;
        for (const nlohmann::json& item : *texts) {
            if (item.is_string()) {
                fingerprints.push_back(item.get<std::string>());
            }
        }
        record.deletedTexts = std::move(fingerprints);
    }
    return record;
}

std::string encodeStamp(const RecordStamp& stamp) {
    return std::to_string(stamp.time) + "-" + std::to_string(stamp.count) + "-" + stamp.writer;
}

std::optional<RecordStamp> decodeStamp(std::string_view text) {
    RecordStamp stamp;
    const char* end = text.data() + text.size();
    auto [afterTime, timeError] = std::from_chars(text.data(), end, stamp.time);
    if (timeError != std::errc() || afterTime == end || *afterTime != '-') {
        return std::nullopt;
    }
    auto [afterCount, countError] = std::from_chars(afterTime + 1, end, stamp.count);
    if (countError != std::errc() || afterCount == end || *afterCount != '-') {
        return std::nullopt;
    }
    stamp.writer.assign(afterCount + 1, end);
    if (stamp.writer.empty() || stamp.writer.size() > 64 || stamp.time < 0) {
        return std::nullopt;
    }
    return stamp;
}

std::string textFingerprint(std::string_view text) {
    std::string named("text:");
    named.append(text);
    return nameBasedUUID(named);
}

DraftFileIndex decodeIndex(std::string_view bytes) {
    const nlohmann::json root = parseJson(bytes);
    expectObject(root, "index");
    const nlohmann::json& notes = requiredMember(root, "notes", "index");
    expectObject(notes, "index notes");
    DraftFileIndex index;
    for (const auto& [id, value] : notes.items()) {
        index.notes[id] = decodeRecord(value);
    }
    return index;
}

std::string availableName(const std::string& wanted, std::string_view id, const DraftFileIndex& index,
                          const std::filesystem::path& folder, FileSystem& files) {
    NameKeys keys;
    TakenNames taken(index, files.listFolder(folder), keys);
    // The note's own record is passed along so that its present names don't count as taken. An id
    // without a record passes null, and then no name is exempt.
    auto own = index.notes.find(std::string(id));
    return taken.available(wanted, own == index.notes.end() ? nullptr : &own->second);
}

DraftFileIndex readIndex(const std::filesystem::path& indexURL, FileSystem& files) {
    IndexFound found;
    return readIndex(indexURL, files, found);
}

void saveIndex(const DraftFileIndex& index, const std::filesystem::path& indexURL, FileSystem& files) {
    const std::string bytes = encodeIndex(index);
    try {
        if (files.readFile(indexURL) == bytes) {
            return;
        }
    } catch (const std::system_error&) {
        // Whatever cannot be read is not the same file; the write below settles it.
    }
    files.replaceFile(indexURL, bytes);
}

DraftFileIndex readIndex(const std::filesystem::path& indexURL, FileSystem& files, IndexFound& found) {
    found = {};
    if (!files.exists(indexURL)) {
        return {};
    }
    found.bytes = files.readFile(indexURL, LinkRule::skip, &found.stamp);
    found.present = true;
    try {
        return decodeIndex(found.bytes);
    } catch (const std::system_error& error) {
        if (error.code().category() != decodeCategory())
            throw;
        throw decodeErrorIn(indexURL.string(), error);
    }
}

bool writeIndexOver(bool& present, std::optional<FileStamp>& stamp, std::string_view bytes,
                    const std::filesystem::path& indexURL, FileSystem& files) {
    if (present && !stamp) {
        files.replaceFile(indexURL, bytes);
        return true;
    }
    std::optional<FileStamp> written =
        files.replaceFileIfUnchanged(indexURL, bytes, present ? stamp : std::nullopt);
    if (!written) {
        return false;
    }
    present = true;
    stamp = written;
    return true;
}

bool saveIndexOver(IndexFound& found, const DraftFileIndex& index, const std::filesystem::path& indexURL,
                   FileSystem& files) {
    std::string bytes = encodeIndex(index);
    if (found.present && bytes == found.bytes) {
        return true;
    }
    if (!writeIndexOver(found.present, found.stamp, bytes, indexURL, files)) {
        return false;
    }
    found.bytes = std::move(bytes);
    return true;
}

std::string readText(const std::filesystem::path& file, FileSystem& files) {
    std::string bytes = files.readFile(file);
    if (!unicode::isValidUTF8(bytes)) {
        throw systemError(EILSEQ, "not UTF-8: " + file.string());
    }
    return bytes;
}

} // namespace mirl
