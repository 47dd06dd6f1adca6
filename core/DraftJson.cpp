#include "core/DraftJson.hpp"

#include "core/StoreError.hpp"

namespace mirl {
namespace {

void writeOptional(JsonWriter& out, const char* key, const std::optional<std::string>& value) {
    if (value) {
        out.key(key);
        out.string(*value);
    }
}

// A value of false is still written, so false and absent stay distinct after a round trip.
void writeOptional(JsonWriter& out, const char* key, const std::optional<bool>& value) {
    if (value) {
        out.key(key);
        out.boolean(*value);
    }
}

void writeNote(JsonWriter& out, const DraftNote& note) {
    out.beginObject();
    out.key("closed");
    out.boolean(note.closed);
    writeOptional(out, "createdDay", note.createdDay);
    writeOptional(out, "deleted", note.deleted);
    writeOptional(out, "fileMissing", note.fileMissing);
    writeOptional(out, "fileName", note.fileName);
    if (note.folds) {
        out.key("folds");
        writeFolds(out, *note.folds);
    }
    out.key("generation");
    out.integer(note.generation);
    out.key("id");
    out.string(note.id);
    if (note.sharedText) {
        out.key("sharedText");
        if (note.sharedText == note.syncedText) {
            out.boolean(true);
        } else {
            out.string(*note.sharedText);
        }
    }
    writeOptional(out, "syncedText", note.syncedText);
    out.key("text");
    out.string(note.text);
    out.endObject();
}

// Decoding errors name the place ("notes[3].generation: expected an integer"); the prefix is
// added on the way out, so a successful decode builds no message.
template <typename Decode> auto within(const std::string& place, Decode decode) {
    try {
        return decode();
    } catch (const std::system_error& error) {
        // Other system errors pass through untouched. Nested calls build up the path from the
        // inside: a bad "from" in a fold gains "folds[2]." first and "notes[3]." after that,
        // giving "notes[3].folds[2].from".
        if (error.code() != make_error_code(DecodeError::invalid))
            throw;
        throw decodeError(place + "." + decodeMessage(error));
    }
}

// The object is not const here, unlike in optionalBoolean, so that the string can be taken out of
// it rather than copied.
std::optional<std::string> optionalString(nlohmann::json& object, const char* key) {
    auto* value = optionalMember(object, key);
    return value ? std::optional(stringValue(*value, key)) : std::nullopt;
}

std::optional<bool> optionalBoolean(const nlohmann::json& object, const char* key) {
    auto* value = optionalMember(object, key);
    return value ? std::optional(booleanValue(*value, key)) : std::nullopt;
}

DraftFold decodeFold(const nlohmann::json& value) {
    expectObject(value, "fold");
    return {integerValue(requiredMember(value, "from", "fold"), "from"),
            integerValue(requiredMember(value, "to", "fold"), "to"),
            booleanValue(requiredMember(value, "collapsed", "fold"), "collapsed")};
}

// Takes the strings out of `value`, which the caller drops afterwards, so that a large library
// is not held twice while it loads.
DraftNote decodeNote(nlohmann::json& value) {
    expectObject(value, "note");
    DraftNote note;
    note.id = stringValue(requiredMember(value, "id", "note"), "id");
    note.text = stringValue(requiredMember(value, "text", "note"), "text");
    note.closed = booleanValue(requiredMember(value, "closed", "note"), "closed");
    note.generation = integerValue(requiredMember(value, "generation", "note"), "generation");
    note.syncedText = optionalString(value, "syncedText");
    if (auto* shared = optionalMember(value, "sharedText")) {
        if (shared->is_boolean()) {
            if (!booleanValue(*shared, "sharedText") || !note.syncedText)
                throw decodeError("sharedText: true only beside a syncedText");
            note.sharedText = note.syncedText;
        } else {
            note.sharedText = stringValue(*shared, "sharedText");
        }
    }
    note.createdDay = optionalString(value, "createdDay");
    note.fileName = optionalString(value, "fileName");
    if (auto* folds = optionalMember(value, "folds"))
        note.folds = decodeFolds(*folds);
    note.fileMissing = optionalBoolean(value, "fileMissing");
    note.deleted = optionalBoolean(value, "deleted");
    return note;
}

} // namespace

void writeFolds(JsonWriter& out, const std::vector<DraftFold>& folds) {
    out.beginArray();
    for (const DraftFold& fold : folds) {
        out.beginObject();
        out.key("collapsed");
        out.boolean(fold.collapsed);
        out.key("from");
        out.integer(fold.from);
        out.key("to");
        out.integer(fold.to);
        out.endObject();
    }
    out.endArray();
}

namespace {

// `writeNotes` writes the notes' objects into the open array.
template <typename WriteNotes>
std::string writeLibrary(const DraftLibrary& library, std::size_t notesBytes, WriteNotes writeNotes) {
    JsonWriter out;
    // The 256 bytes are room for the keys and short values around the notes. It is a reservation,
    // not a limit: longer folder paths or ids make the buffer grow.
    out.reserve(256 + notesBytes);
    out.beginObject();
    out.key("activeID");
    out.string(library.activeID);
    out.key("importedVersions");
    out.beginArray();
    for (const std::string& key : library.importedVersions)
        out.string(key);
    out.endArray();
    out.key("notes");
    out.beginArray();
    // The callback decides what fills the array: the encoded notes for a full encoding, or a
    // single marker byte for encodeFrame.
    writeNotes(out);
    out.endArray();
    writeOptional(out, "syncedFolder", library.syncedFolder);
    writeOptional(out, "syncedFolderIdentity", library.syncedFolderIdentity);
    out.endObject();
    return out.take();
}

} // namespace

std::string encodeLibrary(const DraftLibrary& library) {
    // The texts and about 300 bytes of keys, ids, names and folds per note; a few escapes more
    // cost one more growth at most.
    std::size_t estimate = 0;
    for (const DraftNote& note : library.notes)
        estimate += note.text.size() + (note.syncedText ? note.syncedText->size() : 0) + 300;
    for (const std::string& key : library.importedVersions)
        estimate += key.size() + 3;
    // A sixteenth is added for escapes. One note with 16,000 bytes of text and no synced text is
    // estimated at 16,300, and 17,318 are reserved for the notes.
    return writeLibrary(library, estimate + estimate / 16, [&](JsonWriter& out) {
        for (const DraftNote& note : library.notes)
            writeNote(out, note);
    });
}

std::string encodeNote(const DraftNote& note) {
    JsonWriter out;
    const std::size_t estimate = note.text.size() + (note.syncedText ? note.syncedText->size() : 0) + 300;
    out.reserve(estimate + estimate / 16);
    writeNote(out, note);
    return out.take();
}

LibraryFrame encodeFrame(const DraftLibrary& library) {
    // The library's other keys around a marker where the notes go: a control byte, which the
    // writer escapes inside every string, so it stands nowhere else.
    std::string frame = writeLibrary(library, 64, [](JsonWriter& writer) { writer.raw("\x01"); });
    const std::size_t at = frame.find('\x01');
    LibraryFrame parts;
    // The tail is copied out before the frame is cut at the marker; after the resize those bytes
    // would be gone. The marker itself lands in neither part.
    parts.tail.assign(frame, at + 1);
    frame.resize(at);
    parts.head = std::move(frame);
    return parts;
}

// The views must match library.notes in number and order; nothing here compares them, and the
// notes in the library are not read. No view may point into `out`, which is cleared before the
// views are copied.
void encodeLibrary(const DraftLibrary& library, const std::vector<std::string_view>& encodedNotes,
                   std::string& out) {
    const LibraryFrame frame = encodeFrame(library);
    // One byte per note covers the commas: three notes need two, so the sum is at least the final
    // size and the appends below don't reallocate.
    std::size_t bytes = frame.head.size() + frame.tail.size() + encodedNotes.size();
    for (std::string_view note : encodedNotes)
        bytes += note.size();
    out.clear();
    out.reserve(bytes);
    out += frame.head;
    for (std::size_t i = 0; i < encodedNotes.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encodedNotes[i];
    }
    out += frame.tail;
}

// Also serves decodeNote, whose own error prefix then goes in front of the "folds[i]" one.
std::vector<DraftFold> decodeFolds(const nlohmann::json& value) {
    if (!value.is_array())
        throw decodeError("folds: expected an array");
    std::vector<DraftFold> folds;
    folds.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        folds.push_back(within("folds[" + std::to_string(i) + "]", [&] { return decodeFold(value[i]); }));
    return folds;
}

DraftLibrary decodeLibrary(std::string_view bytes) {
    // The tree is kept mutable because decodeNote takes strings out of it. It must not be read
    // again for the members already decoded.
    nlohmann::json root = parseJson(bytes);
    expectObject(root, "library");
    DraftLibrary library;
    library.activeID = stringValue(requiredMember(root, "activeID", "library"), "activeID");
    auto& versions = requiredMember(root, "importedVersions", "library");
    if (!versions.is_array())
        throw decodeError("importedVersions: expected an array");
    // Each key is decoded inside the wrapper, so a wrong type is reported with its index. The
    // library is a local, so a throw at any point discards what was read so far.
    for (std::size_t i = 0; i < versions.size(); ++i)
        library.importedVersions.push_back(within("importedVersions[" + std::to_string(i) + "]",
                                                  [&] { return stringValue(versions[i], "key"); }));
    auto& notes = requiredMember(root, "notes", "library");
    if (!notes.is_array())
        throw decodeError("notes: expected an array");
    library.notes.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        library.notes.push_back(
            within("notes[" + std::to_string(i) + "]", [&] { return decodeNote(notes[i]); }));
    if (auto* folder = optionalMember(root, "syncedFolder"))
        library.syncedFolder = stringValue(*folder, "syncedFolder");
    if (auto* identity = optionalMember(root, "syncedFolderIdentity"))
        library.syncedFolderIdentity = stringValue(*identity, "syncedFolderIdentity");
    return library;
}

DraftNote decodeNote(std::string_view bytes) {
    nlohmann::json root = parseJson(bytes);
    return decodeNote(root);
}

} // namespace mirl
