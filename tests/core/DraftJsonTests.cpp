#include "core/DraftJson.hpp"
#include "core/Json.hpp"
#include "core/StoreError.hpp"

#include <gtest/gtest.h>

namespace mirl {
namespace {

// A note with its optional fields set and text that needs several kinds of escape. fileMissing is
// set to false on purpose, since a present false is written out while an absent value is not. A
// field added to DraftNote has to be set here as well, or the tests built on this note won't cover
// it. The space after \x01 ends the hex escape.
DraftNote fullNote() {
    DraftNote note;
    note.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    note.text = "a/b \"q\" \\ tab\t nl\n cr\r \x01 猫 🐈";
    note.closed = true;
    note.syncedText = "old";
    note.generation = -42;
    note.createdDay = "20250301";
    note.fileName = "a_20250301.txt";
    note.folds = std::vector<DraftFold>{{3, 9, true}, {10, 12, false}};
    note.fileMissing = false;
    note.deleted = true;
    return note;
}

// Keys are in alphabetical order at each level, and slashes are escaped while non-ASCII text stays
// as raw UTF-8. The plain note shows that unset optional fields leave no key behind, whereas
// closed and generation are written even at their defaults. The raw literals join without line
// breaks, so the output is a single line.
TEST(DraftJson, EncodesExactBytes) {
    DraftLibrary library;
    library.activeID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    library.importedVersions = {"A:v/1"};
    library.syncedFolder = "/home/u/Documents/Zenmirl";
    DraftNote plain;
    plain.id = "X";
    plain.text = "";
    library.notes = {fullNote(), plain};

    EXPECT_EQ(
        encodeLibrary(library),
        R"({"activeID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","importedVersions":["A:v\/1"],"notes":[)"
        R"({"closed":true,"createdDay":"20250301","deleted":true,"fileMissing":false,)"
        R"("fileName":"a_20250301.txt","folds":[{"collapsed":true,"from":3,"to":9},)"
        R"({"collapsed":false,"from":10,"to":12}],"generation":-42,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
        R"("syncedText":"old","text":"a\/b \"q\" \\ tab\t nl\n cr\r \u0001 猫 🐈"},)"
        R"({"closed":false,"generation":0,"id":"X","text":""}],)"
        R"("syncedFolder":"\/home\/u\/Documents\/Zenmirl"})");
    EXPECT_EQ(encodeLibrary(DraftLibrary()), R"({"activeID":"","importedVersions":[],"notes":[]})");
}

// The form that takes the notes already encoded writes the same bytes, whatever the other keys
// hold (the control byte it marks the notes' place with included) and however many notes there are.
TEST(DraftJson, NotesEncodedBeforehandGiveTheSameBytes) {
    DraftLibrary full;
    full.activeID = "\x01\"notes\":[\x01";
    full.importedVersions = {"A:\x01", "B:]"};
    full.syncedFolder = "/x\x01";
    full.syncedFolderIdentity = "1:2";
    DraftNote plain;
    plain.id = "X";
    full.notes = {fullNote(), plain, fullNote()};
    DraftLibrary one = full;
    // Three notes, one and none cover the separators: two commas, then no comma, then an empty
    // list.
    one.notes.resize(1);
    for (const DraftLibrary& library : {full, one, DraftLibrary()}) {
        // Owns the encoded bytes. The views passed below point into these strings, so the vector
        // must be complete before they are made and stay alive through the call.
        std::vector<std::string> encoded;
        for (const DraftNote& note : library.notes)
            encoded.push_back(encodeNote(note));
        // Starting with old content shows that the call replaces what the buffer holds instead of
        // adding to it.
        std::string out = "left over from before";
        encodeLibrary(library, std::vector<std::string_view>(encoded.begin(), encoded.end()), out);
        EXPECT_EQ(out, encodeLibrary(library));
    }
}

TEST(DraftJson, RoundTripKeepsEveryFieldAndTellsAbsentFoldsFromEmpty) {
    DraftLibrary library;
    library.activeID = "x";
    library.notes = {fullNote(), fullNote(), fullNote()};
    library.notes[1].folds = std::vector<DraftFold>{};
    library.notes[2].folds.reset();
    library.notes[2].syncedText.reset();
    library.notes[2].deleted.reset();
    // A shared text is written out only where it is not the synced text.
    library.notes[0].sharedText = "shared";
    library.notes[1].sharedText = library.notes[1].syncedText;

    const std::string encoded = encodeLibrary(library);
    EXPECT_NE(encoded.find(R"("sharedText":"shared")"), std::string::npos);
    EXPECT_NE(encoded.find(R"("sharedText":true,"syncedText":"old")"), std::string::npos);
    DraftLibrary decoded = decodeLibrary(encoded);
    EXPECT_EQ(decoded, library);
    EXPECT_TRUE(decoded.notes[1].folds.has_value());
    EXPECT_FALSE(decoded.notes[2].folds.has_value());
}

// The writer tests eight bytes at a time, so every escaped byte is tried at each offset of a word
// and across word boundaries, beside bytes that look close (DEL, '0', lead and trail bytes).
TEST(DraftJson, EscapesEveryByteThatNeedsItAtAnyOffset) {
    // Builds the reference from the library's own dump, quotes included. That leaves slashes bare,
    // so each one is replaced by \/ afterwards; this is sound because none of the escapes it
    // writes contains a slash.
    auto expected = [](const std::string& text) {
        std::string reference = nlohmann::json(text).dump();
        std::string withSlashes;
        for (char c : reference) {
            withSlashes += c == '/' ? std::string("\\/") : std::string(1, c);
        }
        return withSlashes;
    };
    // The NUL needs the count constructor, because a literal would end at it and give an empty
    // string.
    const std::string specials[] = {std::string(1, '\0'),
                                    "\x01",
                                    "\x1f",
                                    " ",
                                    "\"",
                                    "\\",
                                    "/",
                                    "\x7f",
                                    "0",
                                    ".",
                                    "\n",
                                    "\t",
                                    "é",
                                    "猫",
                                    "🐈"};
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at < 19; ++at) {
            // The first copy moves through offsets 0 to 18, which takes in all eight places in a
            // word and crosses two word boundaries. The second copy stays put near the end. With a
            // one-byte special the text is 22 bytes, two full words and a tail of six, and that
            // copy sits at offset 20, in the tail.
            std::string text = std::string(at, 'a') + special + std::string(19 - at, 'b') + special + "c";
            JsonWriter out;
            out.string(text);
            EXPECT_EQ(out.take(), expected(text)) << "at " << at;
        }
    }
}

TEST(DraftJson, NullReadsAsAbsentAndUnknownKeysAreIgnored) {
    DraftLibrary library = decodeLibrary(
        R"({"activeID":"a","importedVersions":[],"syncedFolder":null,"extra":{"x":[1]},"notes":[)"
        R"({"id":"a","text":"t","closed":false,"generation":3.0,"fileMissing":null,"deleted":null,)"
        R"("syncedText":null,"createdDay":null,"fileName":null,"folds":null,"colour":"red"}]})");
    // Stops the test on a wrong count, since the next line would otherwise index past the end.
    ASSERT_EQ(library.notes.size(), 1u);
    const DraftNote& note = library.notes[0];
    EXPECT_EQ(note.generation, 3);
    // Testing an optional asks whether it holds a value, so a stored false would fail here just as
    // a stored true would.
    EXPECT_FALSE(note.fileMissing || note.deleted || note.syncedText || note.createdDay || note.fileName ||
                 note.folds || library.syncedFolder);
    EXPECT_EQ(
        encodeLibrary(library),
        R"({"activeID":"a","importedVersions":[],"notes":[{"closed":false,"generation":3,"id":"a","text":"t"}]})");
}

TEST(DraftJson, RefusesAnythingElseWhole) {
    const std::string note = R"({"id":"a","text":"t","closed":false,"generation":1})";
    const std::string cases[] = {
        R"({"activeID":"a","notes":[]})",
        R"({"importedVersions":[],"notes":[]})",
        R"({"activeID":"a","importedVersions":[]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"text":"t","closed":false,"generation":1}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","closed":false,"generation":1}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","generation":1}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":"1"}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1.5}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":0,"generation":1}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":9223372036854775808}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"folds":[{"from":1,"to":2}]}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"folds":{}}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"deleted":"yes"}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":7,"closed":false,"generation":1}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"sharedText":true}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"syncedText":"s","sharedText":false}]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,"generation":1,"sharedText":5}]})",
        R"({"activeID":"a","importedVersions":[1],"notes":[]})",
        // A key twice in one object: which of the two a reader takes is its own choice.
        R"({"activeID":"a","activeID":"b","importedVersions":[],"notes":[]})",
        R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","text":"u","closed":false,"generation":1}]})",
        R"({"activeID":null,"importedVersions":[],"notes":[]})",
        R"({"activeID":"a","importedVersions":[],"notes":[],"syncedFolder":5})",
        R"({"activeID":"a","importedVersions":[],"notes":[)" + note + "," + R"(7]})",
        R"([])",
        R"({"activeID":"a","importedVersions":[],"notes":[]} trailing)",
        R"({"activeID":"a","importedVersions":[],"notes":[)",
        "{\"activeID\":\"\xff\",\"importedVersions\":[],\"notes\":[]}",
        "",
        std::string(100000, '['),
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& bytes : cases) {
        try {
            decodeLibrary(bytes);
            ADD_FAILURE() << "decoded: " << bytes;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), make_error_code(DecodeError::invalid)) << bytes;
        }
    }
}

TEST(DraftJson, DecodeErrorsNameThePlace) {
    try {
        decodeLibrary(R"({"activeID":"a","importedVersions":[],"notes":[{"id":"a","text":"t","closed":false,)"
                      R"("generation":1,"folds":[{"from":1,"to":"2","collapsed":true}]}]})");
        FAIL();
    } catch (const std::system_error& error) {
        // The message starts with the path to the value, with indexes counted from zero, then says
        // what was expected. The last part, "invalid data", is the text of the error code that
        // std::system_error appends.
        EXPECT_STREQ(error.what(), "notes[0].folds[0].to: expected an integer: invalid data");
    }
}

} // namespace
} // namespace mirl
