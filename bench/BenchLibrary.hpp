#pragma once

#include "core/DraftLibrary.hpp"
#include "core/Uuid.hpp"
#include "tests/support/Files.hpp"

#include <string>

namespace mirl::bench {

using mirl::testing::TempFolder;
using mirl::testing::writeFile;

// A note text of about `bytes` bytes: a title line, then mixed Latin and CJK prose with the
// characters the encoder escapes (quotes, slashes, line breaks, tabs).
inline std::string noteText(std::size_t index, std::size_t bytes) {
    std::string text = "Note " + std::to_string(index) + ": plans/ideas\n";
    const std::string phrases[] = {"The quick brown fox jumps over the lazy dog. ", "买牛奶、鸡蛋和面包。",
                                   "path/to/file \"quoted\"\t", "\n- item\n", "ünïcödé café "};
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += phrases[(index + i) % std::size(phrases)];
    return text;
}

// `count` notes of about `bytes` bytes each, with the fields a synced library carries.
inline DraftLibrary library(std::size_t count, std::size_t bytes) {
    DraftLibrary made;
    for (std::size_t i = 0; i < count; ++i) {
        DraftNote note;
        note.id = newUUID();
        note.text = noteText(i, bytes);
        note.syncedText = i % 2 ? std::optional(note.text) : std::nullopt;
        note.generation = static_cast<std::int64_t>(i);
        note.createdDay = "20250301";
        note.fileName = "Note " + std::to_string(i) + "_20250301.txt";
        note.folds = std::vector<DraftFold>{{10, 200, true}};
        made.notes.push_back(std::move(note));
    }
    made.activeID = made.notes.empty() ? "" : made.notes.front().id;
    return made;
}

} // namespace mirl::bench
