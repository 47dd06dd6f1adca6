#include "core/DraftJson.hpp"
#include "core/EncodedLibrary.hpp"

#include <gtest/gtest.h>

namespace mirl::testing {
namespace {

DraftNote note(std::string id, std::string text) {
    DraftNote made;
    made.id = std::move(id);
    made.text = std::move(text);
    return made;
}

// Its record of keystrokes is trusted only once no edit is open: an edit held while the library
// is encoded, and used again after, still has all it changed written; so do copies and moves.
TEST(EncodedLibraryTest, EveryEncodingHoldsTheLibraryWhileAnEditIsHeldAcrossEncodings) {
    EncodedLibrary library;
    {
        auto edit = library.edit();
        edit->notes = {note("a", "alpha"), note("b", "beta"), note("c", "gamma")};
        edit->activeID = "a";
    }
    auto expectFull = [](const EncodedLibrary& encoded) {
        EXPECT_EQ(encoded.json(), encodeLibrary(encoded.get()));
    };
    expectFull(library);
    library.setNote(0, "alpha!", 1, std::nullopt);
    expectFull(library);
    {
        auto edit = library.edit();
        edit->notes[2].text = "first";
        expectFull(library);
        edit->notes[1].closed = true;
        library.setNote(0, "typed", 2, std::nullopt);
        expectFull(library);
        edit->notes[0].text = "typed over";
        edit->activeID = "b";
        library.setNote(2, "typed too", 3, std::nullopt);
        expectFull(library);
        edit->notes[1].text = "after the last encoding";
    }
    expectFull(library);
    library.setNote(1, "b", 4, std::vector<DraftFold>{{0, 1, true}});
    library.setNote(2, "c", 5, std::nullopt);
    expectFull(library);

    EncodedLibrary copy(library);
    expectFull(copy);
    copy.setNote(0, "in the copy", 6, std::nullopt);
    expectFull(copy);
    expectFull(library);
    EncodedLibrary moved(std::move(copy));
    moved.setNote(0, "moved", 7, std::nullopt);
    expectFull(moved);
    library = std::move(moved);
    library.setNote(1, "assigned", 8, std::nullopt);
    expectFull(library);
}

} // namespace
} // namespace mirl::testing
