#include "core/IndexMerge.hpp"
#include "tests/core/SyncPassParts.hpp"

#include <algorithm>

namespace mirl::testing {
namespace {

RecordStamp at(std::int64_t time, std::uint32_t count = 0, std::string writer = "a") {
    return {time, count, std::move(writer)};
}

DraftFileRecord record(std::string name, std::optional<RecordStamp> changed,
                       std::optional<std::string> previous = std::nullopt,
                       std::optional<bool> deleted = std::nullopt) {
    DraftFileRecord made{std::move(name), "20250301", std::move(previous), deleted};
    made.changed = std::move(changed);
    return made;
}

DraftFileIndex fold(const std::vector<const DraftFileIndex*>& versions) {
    DraftFileIndex merged;
    for (const DraftFileIndex* version : versions) {
        merged = sync::mergedIndexes(merged, *version);
    }
    return merged;
}

// Versions of one index as machines leave them: A renamed a note, B created one and deleted
// another, C wrote before stamps existed, D changed a note at the same stamp as another writer, E
// holds a record with a stamp equal in every part but another content (only a hand edit makes one).
const std::vector<DraftFileIndex>& versions() {
    static const std::vector<DraftFileIndex> made = [] {
        DraftFileIndex a, b, c, d, e;
        a.notes[idA] = record("New_20250301.txt", at(200), "Old_20250301.txt");
        a.notes[idB] = record("Beta_20250301.txt", at(100));
        b.notes[idA] = record("Old_20250301.txt", at(100));
        b.notes[idB] = record("Beta_20250301.txt", at(300, 0, "b"), std::nullopt, true);
        b.notes[idC] = record("Gamma_20250301.txt", at(250, 0, "b"));
        c.notes[idA] = record("Old_20250301.txt", std::nullopt);
        c.notes[idB] = record("Beta_20250301.txt", std::nullopt);
        d.notes[idC] = record("Gamma2_20250301.txt", at(250, 0, "a"));
        d.notes[idA] = record("New_20250301.txt", at(200, 1));
        e.notes[idC] = record("Gamma3_20250301.txt", at(250, 0, "b"));
        return std::vector<DraftFileIndex>{a, b, c, d, e};
    }();
    return made;
}

TEST(IndexMerge, EveryOrderOfMergingTheSameVersionsGivesTheSameIndex) {
    const std::vector<DraftFileIndex>& all = versions();
    // Every subset of the versions, each in every order, folded one by one.
    for (unsigned subset = 1; subset < (1u << all.size()); ++subset) {
        std::vector<const DraftFileIndex*> chosen;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (subset & (1u << i)) {
                chosen.push_back(&all[i]);
            }
        }
        const DraftFileIndex expected = fold(chosen);
        std::sort(chosen.begin(), chosen.end());
        do {
            ASSERT_EQ(fold(chosen), expected) << "subset " << subset;
        } while (std::next_permutation(chosen.begin(), chosen.end()));
        // Merged with itself or with any of its versions again, nothing changes; grouped either
        // way, the same.
        EXPECT_EQ(sync::mergedIndexes(expected, expected), expected);
        for (const DraftFileIndex* version : chosen) {
            EXPECT_EQ(sync::mergedIndexes(expected, *version), expected);
            EXPECT_EQ(sync::mergedIndexes(*version, expected), expected);
        }
        if (chosen.size() == 3) {
            EXPECT_EQ(sync::mergedIndexes(sync::mergedIndexes(*chosen[0], *chosen[1]), *chosen[2]),
                      sync::mergedIndexes(*chosen[0], sync::mergedIndexes(*chosen[1], *chosen[2])));
        }
    }
}

TEST(IndexMerge, EachNotesLatestChangeWinsAndNothingNewerIsDropped) {
    const std::vector<DraftFileIndex>& all = versions();
    const DraftFileIndex merged = fold({&all[0], &all[1], &all[2], &all[3], &all[4]});
    // A's rename (and D's later change of it) beats the unstamped and older records of the note.
    EXPECT_EQ(merged.notes.at(idA), record("New_20250301.txt", at(200, 1)));
    // B's tombstone is B's latest change of the note.
    EXPECT_EQ(merged.notes.at(idB), all[1].notes.at(idB));
    // Equal stamps: the writer decides, then the content.
    EXPECT_EQ(merged.notes.at(idC).fileName, "Gamma_20250301.txt");
    EXPECT_EQ(sync::mergedIndexes(all[0], all[2]).notes.at(idA), all[0].notes.at(idA))
        << "a stamped change is newer than any record written before stamps";
    EXPECT_EQ(sync::mergedIndexes(all[2], all[1]).notes.size(), 3u) << "a new record survives";
}

TEST(IndexMerge, TheClockRunsAheadOfEveryStampItHasSeen) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1000));
    EXPECT_EQ(sync::nextStamp(std::nullopt, now, "w"), at(1000, 0, "w"));
    EXPECT_EQ(sync::nextStamp(at(900, 7), now, "w"), at(1000, 0, "w"));
    // Another machine's clock ahead of this one's, or a change within the same millisecond.
    EXPECT_EQ(sync::nextStamp(at(5000, 2, "b"), now, "w"), at(5000, 3, "w"));
    EXPECT_EQ(sync::nextStamp(at(1000, 0, "w"), now, "w"), at(1000, 1, "w"));
    EXPECT_GT(sync::nextStamp(at(5000, 2, "b"), now, "a"), at(5000, 2, "b"));
}

TEST(IndexMerge, StampsAreReadLeniently_AndOlderReadersIgnoreThem) {
    DraftFileIndex stamped;
    stamped.notes[idA] = record("Alpha_20250301.txt", at(1740830400000, 3, "9f3a"));
    stamped.notes[idB] = record("Beta_20250301.txt", at(5), std::nullopt, true);
    stamped.notes[idB].deletedTexts = std::vector<std::string>{textFingerprint("Beta")};
    const std::string bytes = encodeIndex(stamped);
    EXPECT_NE(bytes.find(R"("changed":"1740830400000-3-9f3a","createdDay")"), std::string::npos) << bytes;
    EXPECT_EQ(decodeIndex(bytes), stamped);
    // A stamp in a form this reader does not know reads as none.
    for (const char* odd : {"12", "x-1-a", "1-2-", "-1-2-a", "1-x-a", "1-2-a"}) {
        const std::string text = R"({"notes":{")" + idA + R"(":{"changed":")" + odd +
                                 R"(","createdDay":"20250301","fileName":"a.txt"}}})";
        EXPECT_EQ(decodeIndex(text).notes.at(idA).changed.has_value(), std::string(odd) == "1-2-a") << odd;
    }
    // What an older reader keeps of a stamped record: the four fields it knows.
    DraftFileIndex older = decodeIndex(bytes);
    for (auto& [id, entry] : older.notes) {
        entry.changed.reset();
        entry.deletedTexts.reset();
    }
    EXPECT_EQ(older.notes.at(idA), (DraftFileRecord{"Alpha_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(textFingerprint("Beta"), textFingerprint(std::string("Beta")));
    EXPECT_NE(textFingerprint("Beta"), textFingerprint("Beta\n"));
}

TEST(IndexMerge, NamesThatCollideAfterAMergeStayWithTheEarlierChange) {
    DraftFileIndex merged;
    merged.notes[idA] = record("Title_20250301.txt", at(300));
    merged.notes[idB] = record("title_20250301.txt", at(200));
    merged.notes[idC] = record("TITLE_20250301.txt", at(200, 0, "z"), "Old_20250301.txt");
    NameKeys keys;
    int stamps = 0;
    const std::vector<std::string> moved = sync::separateCollidingNames(
        merged, keys, [&](const std::string& wanted, const DraftFileRecord&) { return "free-" + wanted; },
        [&] { return at(400, static_cast<std::uint32_t>(stamps++)); });
    EXPECT_EQ(moved, (std::vector<std::string>{idA, idC}));
    EXPECT_EQ(merged.notes.at(idB).fileName, "title_20250301.txt");
    EXPECT_EQ(merged.notes.at(idA), record("free-Title_20250301.txt", at(400, 0)));
    EXPECT_EQ(merged.notes.at(idC), record("free-TITLE_20250301.txt", at(400, 1), "Old_20250301.txt"));
}

} // namespace
} // namespace mirl::testing
